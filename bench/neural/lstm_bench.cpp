#include <benchmark/benchmark.h>

#include <cstddef>
#include <memory>
#include <random>
#include <vector>

#include <nlohmann/json.hpp>

#include "neural/lstm.h"

namespace
{
constexpr double kSampleRate = 48000.0;

std::unique_ptr<neural::DSP> lstm_model(const int hiddenSize)
{
    const nlohmann::json config{{"num_layers", 1}, {"input_size", 1}, {"hidden_size", hiddenSize}};
    const auto H = static_cast<std::size_t>(hiddenSize);
    const std::size_t count = 4 * H * (1 + H) + 6 * H + H + 1;
    std::mt19937 generator(5);
    std::uniform_real_distribution<float> spread(-0.2f, 0.2f);
    std::vector<float> weights(count);
    for (float& value : weights)
        value = spread(generator);
    return neural::lstm::create_config(config, kSampleRate)->create(std::move(weights), kSampleRate);
}

// Arguments: hidden size, block size.
void LSTMOneLayer(benchmark::State& state)
{
    const int block = static_cast<int>(state.range(1));
    const auto model = lstm_model(static_cast<int>(state.range(0)));
    model->SetPrewarmOnReset(false);
    model->Reset(kSampleRate, block);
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
        model->process(in, out, block);
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    const double samples = static_cast<double>(state.iterations()) * block;
    state.counters["ns_per_sample"] =
        benchmark::Counter(samples * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Share of one core that running in real time at 48 kHz would take.
    state.counters["realtime_share"] =
        benchmark::Counter(samples / kSampleRate, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(LSTMOneLayer)->ArgsProduct({{16, 32}, {16, 128, 512}});
} // namespace
