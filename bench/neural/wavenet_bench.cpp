#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <memory>
#include <random>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/support/PeakRate.h"
#include "neural/wavenet_a2_fast.h"
#include "neural/wavenet_config.h"

namespace
{
// Multiply-adds per sample of the 8-channel network: 179 N x N matrix columns, 23 mixins,
// the 16-tap head and the rechannel.
constexpr double kMultiplyAddsPerSample = 11776.0;

// The best of a few probes: a probe that another process interrupts reads low.
double peak_multiply_adds_per_second()
{
    static const double peak = [] {
        double best = 0.0;
        for (int probe = 0; probe < 5; ++probe)
            best = std::max(best, kez::bench::measurePeakMultiplyAddsPerSecond());
        return best;
    }();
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

// The factory submodel's configuration, which the general WaveNet reads like any other.
nlohmann::json factory_config()
{
    using nlohmann::json;
    namespace a2 = neural::wavenet::a2_fast;
    json activations = json::array();
    for (int l = 0; l < a2::kNumLayers; ++l)
        activations.push_back({{"type", "LeakyReLU"}, {"negative_slope", 0.01}});
    const json array = {{"input_size", 1},
                        {"condition_size", 1},
                        {"channels", 8},
                        {"bottleneck", 8},
                        {"kernel_sizes", a2::kKernelSizes},
                        {"dilations", a2::kDilations},
                        {"activation", activations},
                        {"layer1x1", {{"active", true}, {"groups", 1}}},
                        {"head", {{"out_channels", 1}, {"kernel_size", 16}, {"bias", true}}}};
    return {{"layers", json::array({array})}, {"head", nullptr}, {"head_scale", 1.0}};
}

std::unique_ptr<neural::DSP> general_model()
{
    return neural::wavenet::parse_config_json(factory_config(), 48000.0).create(random_weights(12146), 48000.0);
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
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        model.process(in, out, block);
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    // Wall-clock time, as the peak probe measures it.
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    const double samples = static_cast<double>(state.iterations()) * block;
    state.counters["ns_per_sample"] = elapsed.count() * 1e9 / samples;
    state.counters["peak_fraction"] =
        samples * kMultiplyAddsPerSample / elapsed.count() / peak_multiply_adds_per_second();
}

void FastPath8Channels(benchmark::State& state)
{
    peak_multiply_adds_per_second();
    const auto model = fast_path_model();
    run_blocks(state, *model);
}
BENCHMARK(FastPath8Channels)->Arg(16)->Arg(64)->Arg(128)->Arg(512);

void GeneralWaveNet8Channels(benchmark::State& state)
{
    peak_multiply_adds_per_second();
    const auto model = general_model();
    run_blocks(state, *model);
}
BENCHMARK(GeneralWaveNet8Channels)->Arg(16)->Arg(64)->Arg(128)->Arg(512);

void PeakMultiplyAddRate(benchmark::State& state)
{
    for (auto _ : state)
        state.counters["multiply_adds_per_ns"] = peak_multiply_adds_per_second() * 1e-9;
}
BENCHMARK(PeakMultiplyAddRate)->Iterations(1);
} // namespace
