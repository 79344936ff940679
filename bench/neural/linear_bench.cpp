#include <benchmark/benchmark.h>

#include <cstddef>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "neural/linear.h"

namespace
{
constexpr double kSampleRate = 48000.0;

std::unique_ptr<neural::DSP> linear_model(const int receptiveField, const std::string& implementation)
{
    const nlohmann::json config{{"receptive_field", receptiveField}, {"bias", true}, {"implementation", implementation}};
    std::mt19937 generator(3);
    std::uniform_real_distribution<float> spread(-0.01f, 0.01f);
    std::vector<float> weights(static_cast<std::size_t>(receptiveField) + 1);
    for (float& value : weights)
        value = spread(generator);
    return neural::linear::create_config(config, kSampleRate)->create(std::move(weights), kSampleRate);
}

// Arguments: receptive field, block size.
void run_linear(benchmark::State& state, const std::string& implementation)
{
    const int block = static_cast<int>(state.range(1));
    const auto model = linear_model(static_cast<int>(state.range(0)), implementation);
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

void LinearDirect(benchmark::State& state)
{
    run_linear(state, "direct");
}
BENCHMARK(LinearDirect)->ArgsProduct({{256, 2048, 8192}, {16, 128, 512}});

void LinearPartitionedFft(benchmark::State& state)
{
    run_linear(state, "partitioned_fft");
}
BENCHMARK(LinearPartitionedFft)->ArgsProduct({{256, 2048, 8192}, {16, 128, 512}});
} // namespace
