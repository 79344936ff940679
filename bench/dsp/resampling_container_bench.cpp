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

// What a model switch costs the audio thread besides the models themselves: the incoming model's container
// takes the outgoing one's place in the stream (argument 1), against clearing it by a same-rate Reset
// (argument 0).
void ContainerHandOver(benchmark::State& state)
{
    const bool continueStream = state.range(0) == 1;
    constexpr double kRate = 44100.0;
    constexpr int kFrames = 64;
    dsp::ResamplingContainer<double, 1, 12> outgoing;
    dsp::ResamplingContainer<double, 1, 12> incoming;
    outgoing.Reset(kRate, kFrames);
    incoming.Reset(kRate, kFrames);
    std::vector<double> input(kFrames);
    for (int n = 0; n < kFrames; ++n)
        input[static_cast<std::size_t>(n)] = 0.5 * std::sin(0.01 * n);
    std::vector<double> output(kFrames);
    double* in[] = {input.data()};
    double* out[] = {output.data()};
    const dsp::ResamplingContainer<double, 1, 12>::BlockProcessFunc identity = [](double** x, double** y, int n)
    { std::copy(x[0], x[0] + n, y[0]); };
    for (int block = 0; block < 100; ++block)
        outgoing.ProcessBlock(in, out, kFrames, identity);

    for (auto _ : state)
    {
        if (continueStream)
            incoming.ContinueStreamOf(outgoing);
        else
            incoming.Reset(kRate, kFrames);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(ContainerHandOver)->Arg(0)->Arg(1);
} // namespace
