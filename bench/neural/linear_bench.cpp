/*
 * Times the linear model in two implementations over every pairing of three receptive fields and
 * three block sizes, and reports nanoseconds per sample and the real-time share at 48 kHz. Each
 * benchmark builds its model from a JSON config and fixed-seed weights, then hands it to the
 * shared noise runner.
 */
#include <benchmark/benchmark.h>

#include <cstddef>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "bench/support/ModelBench.h"
#include "bench/support/SampleCounters.h"
#include "neural/linear.h"

namespace
{
using kez::bench::kModelSampleRate;

std::unique_ptr<neural::DSP> linear_model(const int receptiveField, const std::string& implementation)
{
    const nlohmann::json config{
        {"receptive_field", receptiveField}, {"bias", true}, {"implementation", implementation}};
    // One weight per tap plus one for the bias, so a receptive field of 256 takes 257 weights, all
    // in [-0.01, 0.01) from seed 3.
    auto weights = kez::bench::randomWeights(static_cast<std::size_t>(receptiveField) + 1, 3, -0.01f, 0.01f);
    return neural::linear::create_config(config, kModelSampleRate)->create(std::move(weights), kModelSampleRate);
}

// Arguments: receptive field, block size.
void run_linear(benchmark::State& state, const std::string& implementation)
{
    // The second argument is the block size and the first the receptive field, following the
    // ArgsProduct order below.
    const int block = static_cast<int>(state.range(1));
    const auto model = linear_model(static_cast<int>(state.range(0)), implementation);
    kez::bench::runModelOnNoise(state, *model, block);
    const double samples = kez::bench::processedSamples(state, block);
    kez::bench::reportNsPerSample(state, samples);
    kez::bench::reportRealtimeShare(state, samples, kModelSampleRate);
}

void LinearDirect(benchmark::State& state) { run_linear(state, "direct"); }
BENCHMARK(LinearDirect)->ArgsProduct({{256, 2048, 8192}, {16, 128, 512}});

void LinearPartitionedFft(benchmark::State& state) { run_linear(state, "partitioned_fft"); }
BENCHMARK(LinearPartitionedFft)->ArgsProduct({{256, 2048, 8192}, {16, 128, 512}});
} // namespace
