#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/PeakRate.h"
#include "bench/support/SampleCounters.h"
#include "dsp/impulse_response.h"

namespace
{
constexpr double kTaps = 8192.0;

double PeakMultiplyAddsPerSecond()
{
    static const double peak = kez::bench::measurePeakMultiplyAddsPerSecond();
    return peak;
}

// The cabinet stage as the processor runs it: one channel, a full-length response at the host rate.
void CabinetConvolution(benchmark::State& state)
{
    std::mt19937 generator(1);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    dsp::ImpulseResponse::IRData data;
    data.sampleRate = 48000.0;
    data.samples.resize(10000);
    for (float& v : data.samples)
        v = uniform(generator);
    dsp::ImpulseResponse ir(data, 48000.0);

    const auto frames = static_cast<unsigned long>(state.range(0));
    std::vector<double> input(frames);
    for (double& v : input)
        v = uniform(generator);
    double* in[] = {input.data()};

    for (auto _ : state)
    {
        double** out = ir.Process(in, 1, frames);
        benchmark::DoNotOptimize(out[0][0]);
    }

    const double samples = kez::bench::processedSamples(state, static_cast<double>(frames));
    kez::bench::reportNsPerSample(state, samples);
    kez::bench::reportPeakFraction(state, "fraction_of_peak", samples * kTaps, PeakMultiplyAddsPerSecond());
}
BENCHMARK(CabinetConvolution)->Arg(64)->Arg(128)->Arg(512);
} // namespace
