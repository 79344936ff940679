/*
 * Times a one-layer LSTM of hidden size 16 or 32 on blocks of 16, 128 or 512 frames, and reports
 * nanoseconds per sample and the real-time share at 48 kHz.
 */
#include <benchmark/benchmark.h>

#include <cstddef>
#include <memory>

#include <nlohmann/json.hpp>

#include "bench/support/ModelBench.h"
#include "bench/support/SampleCounters.h"
#include "neural/lstm.h"

namespace
{
using kez::bench::kModelSampleRate;

std::unique_ptr<neural::DSP> lstm_model(const int hiddenSize)
{
    const nlohmann::json config{{"num_layers", 1}, {"input_size", 1}, {"hidden_size", hiddenSize}};
    const auto H = static_cast<std::size_t>(hiddenSize);
    // The weight count for H hidden units: for H = 16 it is 1088 + 96 + 16 + 1 = 1201.
    const std::size_t count = 4 * H * (1 + H) + 6 * H + H + 1;
    auto weights = kez::bench::randomWeights(count, 5, -0.2f, 0.2f);
    return neural::lstm::create_config(config, kModelSampleRate)->create(std::move(weights), kModelSampleRate);
}

// Arguments: hidden size, block size.
void LSTMOneLayer(benchmark::State& state)
{
    const int block = static_cast<int>(state.range(1));
    const auto model = lstm_model(static_cast<int>(state.range(0)));
    // Set before the runner, whose first step is a Reset of the model.
    model->SetPrewarmOnReset(false);
    kez::bench::runModelOnNoise(state, *model, block);
    const double samples = kez::bench::processedSamples(state, block);
    kez::bench::reportNsPerSample(state, samples);
    kez::bench::reportRealtimeShare(state, samples, kModelSampleRate);
}
BENCHMARK(LSTMOneLayer)->ArgsProduct({{16, 32}, {16, 128, 512}});
} // namespace
