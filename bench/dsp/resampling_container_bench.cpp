#include <algorithm>
#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/SampleCounters.h"
#include "dsp/resampling_container.h"

namespace
{
// The container's own cost: converting to 48 kHz and back around a callback that only copies.
void ResamplingAroundIdentity(benchmark::State& state)
{
    const double rate = static_cast<double>(state.range(0));
    constexpr int kFrames = 512;
    dsp::ResamplingContainer<double, 1, 12> container;
    container.Reset(rate, kFrames);
    std::vector<double> input(kFrames);
    for (int n = 0; n < kFrames; ++n)
        input[static_cast<std::size_t>(n)] = 0.5 * std::sin(0.01 * n);
    std::vector<double> output(kFrames);
    double* in[] = {input.data()};
    double* out[] = {output.data()};
    const dsp::ResamplingContainer<double, 1, 12>::BlockProcessFunc identity = [](double** x, double** y, int n)
    { std::copy(x[0], x[0] + n, y[0]); };

    for (auto _ : state)
    {
        container.ProcessBlock(in, out, kFrames, identity);
        benchmark::DoNotOptimize(output[0]);
    }

    kez::bench::reportNsPerSample(state, kez::bench::processedSamples(state, kFrames));
}
BENCHMARK(ResamplingAroundIdentity)->Arg(44100)->Arg(96000);
} // namespace
