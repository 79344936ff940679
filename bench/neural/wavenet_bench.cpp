#include <benchmark/benchmark.h>

#include <cstddef>
#include <memory>
#include <random>
#include <vector>

#include "bench/support/PeakRate.h"
#include "neural/wavenet_a2_fast.h"

namespace
{
// Multiply-adds per sample of the 8-channel network: 179 N x N matrix columns, 23 mixins,
// the 16-tap head and the rechannel.
constexpr double kMultiplyAddsPerSample = 11776.0;

double peak_multiply_adds_per_second()
{
    static const double peak = kez::bench::measurePeakMultiplyAddsPerSecond();
    return peak;
}

std::vector<float> random_weights(const std::size_t count)
{
    std::mt19937 generator(42);
    std::uniform_real_distribution<float> spread(-0.1f, 0.1f);
    std::vector<float> weights(count);
    for (float& value : weights)
        value = spread(generator);
    return weights;
}

std::unique_ptr<neural::DSP> fast_path_model()
{
    neural::wavenet::a2_fast::A2FastConfig config(8);
    return config.create(random_weights(12146), 48000.0);
}

// Runs `model` on blocks of the benchmark's argument and reports ns per sample and, for the
// 11,776 multiply-adds of every sample, the fraction of the core's peak rate achieved.
void run_blocks(benchmark::State& state, neural::DSP& model)
{
    const int block = static_cast<int>(state.range(0));
    model.Reset(48000.0, block);
    std::mt19937 generator(7);
    std::uniform_real_distribution<double> spread(-0.5, 0.5);
    std::vector<double> input(static_cast<std::size_t>(block));
    for (double& value : input)
        value = spread(generator);
    std::vector<double> output(input.size());
    double* in[] = {input.data()};
    double* out[] = {output.data()};
    for (auto _ : state)
    {
        model.process(in, out, block);
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    const double samples = static_cast<double>(state.iterations()) * block;
    state.counters["ns_per_sample"] =
        benchmark::Counter(samples * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["peak_fraction"] = benchmark::Counter(
        samples * kMultiplyAddsPerSample / peak_multiply_adds_per_second(), benchmark::Counter::kIsRate);
}

void FastPath8Channels(benchmark::State& state)
{
    peak_multiply_adds_per_second();
    const auto model = fast_path_model();
    run_blocks(state, *model);
}
BENCHMARK(FastPath8Channels)->Arg(16)->Arg(64)->Arg(128)->Arg(512);

void PeakMultiplyAddRate(benchmark::State& state)
{
    for (auto _ : state)
        state.counters["multiply_adds_per_ns"] = peak_multiply_adds_per_second() * 1e-9;
}
BENCHMARK(PeakMultiplyAddRate)->Iterations(1);
} // namespace
