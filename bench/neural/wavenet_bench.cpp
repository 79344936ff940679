#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/support/ModelBench.h"
#include "bench/support/PeakRate.h"
#include "bench/support/SampleCounters.h"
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
    static const double peak = []
    {
        double best = 0.0;
        for (int probe = 0; probe < 5; ++probe)
            best = std::max(best, kez::bench::measurePeakMultiplyAddsPerSecond());
        return best;
    }();
    return peak;
}

using kez::bench::kModelSampleRate;

// Both models read the same 12,146 weights.
std::vector<float> network_weights() { return kez::bench::randomWeights(12146, 42, -0.1f, 0.1f); }

std::unique_ptr<neural::DSP> fast_path_model()
{
    neural::wavenet::a2_fast::A2FastConfig config(8);
    return config.create(network_weights(), kModelSampleRate);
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
    return neural::wavenet::parse_config_json(factory_config(), kModelSampleRate)
        .create(network_weights(), kModelSampleRate);
}

// Runs `model` on blocks of the benchmark's argument and reports ns per sample and, for the
// 11,776 multiply-adds of every sample, the fraction of the core's peak rate achieved.
void run_blocks(benchmark::State& state, neural::DSP& model)
{
    const int block = static_cast<int>(state.range(0));
    // Wall-clock time, as the peak probe measures it.
    const double seconds = kez::bench::runModelOnNoise(state, model, block);
    const double samples = kez::bench::processedSamples(state, block);
    state.counters["ns_per_sample"] = seconds * 1e9 / samples;
    state.counters["peak_fraction"] = samples * kMultiplyAddsPerSample / seconds / peak_multiply_adds_per_second();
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
