#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/DirectCabinet.h"
#include "bench/support/TimeInTurns.h"
#include "dsp/impulse_response.h"

namespace
{
constexpr std::size_t kTaps = 8192;

// The cabinet stage as the processor runs it (one channel, a full-length response at the host rate)
// against the direct convolution of the same taps, in calls of the benchmark's argument in frames.
void CabinetAgainstDirect(benchmark::State& state)
{
    const std::vector<float> response = kez::bench::cabinetLikeResponse(kTaps);
    dsp::ImpulseResponse cabinet({response, 48000.0}, 48000.0);
    std::vector<float> taps(response);
    const float scale = static_cast<float>(6042.841976612003 / 48000.0);
    for (float& tap : taps)
        tap *= scale;
    kez::bench::DirectCabinet direct(taps);

    const auto frames = static_cast<unsigned long>(state.range(0));
    std::mt19937 generator(2);
    std::uniform_real_distribution<double> uniform(-0.5, 0.5);
    std::vector<double> input(frames);
    for (double& v : input)
        v = uniform(generator);
    std::vector<double> directOutput(frames);
    double* in[] = {input.data()};

    kez::bench::timeInTurns(
        state, static_cast<double>(frames), "partitioned_ns",
        [&]
        {
            double** out = cabinet.Process(in, 1, frames);
            benchmark::DoNotOptimize(out[0][0]);
        },
        "direct_ns",
        [&]
        {
            direct.process(input.data(), directOutput.data(), frames);
            benchmark::DoNotOptimize(directOutput[0]);
        },
        "partitioned_over_direct");
}
BENCHMARK(CabinetAgainstDirect)->Arg(16)->Arg(32)->Arg(64)->Arg(128)->Arg(512)->Arg(1024);
} // namespace
