#include <benchmark/benchmark.h>

#include <cstddef>
#include <memory>
#include <random>
#include <vector>

#include "bench/support/PeakRate.h"
#include "neural/convnet.h"

namespace
{
// 16 channels, dilations 1, 2, 4, ..., 256 with batch normalisation, one input and one output.
// Multiply-adds per sample: 32 in the first block, 512 in each of the eight others, 16 in the head.
constexpr double kConvNetMultiplyAddsPerSample = 32.0 + 8 * 512.0 + 16.0;

double peak_rate()
{
    static const double peak = kez::bench::measurePeakMultiplyAddsPerSecond();
    return peak;
}

std::unique_ptr<neural::DSP> convnet_model(const char* activation)
{
    const nlohmann::json config{{"channels", 16},
                                {"dilations", {1, 2, 4, 8, 16, 32, 64, 128, 256}},
                                {"batchnorm", true},
                                {"activation", activation}};
    // Per block: convolution, then mean, variance, weight, bias (16 each) and epsilon; then the head.
    const std::size_t count = (32 + 65) + 8 * (512 + 65) + 17;
    std::mt19937 generator(42);
    std::uniform_real_distribution<float> spread(0.01f, 0.1f); // positive: valid batch-norm variances
    std::vector<float> weights(count);
    for (float& value : weights)
        value = spread(generator);
    return neural::convnet::create_config(config, 48000.0)->create(std::move(weights), 48000.0);
}

void run_convnet(benchmark::State& state, const char* activation)
{
    peak_rate();
    const auto model = convnet_model(activation);
    const int block = static_cast<int>(state.range(0));
    model->Reset(48000.0, block);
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
    state.counters["peak_fraction"] =
        benchmark::Counter(samples * kConvNetMultiplyAddsPerSample / peak_rate(), benchmark::Counter::kIsRate);
}

void ConvNet16ChannelsTanh(benchmark::State& state)
{
    run_convnet(state, "Tanh");
}
BENCHMARK(ConvNet16ChannelsTanh)->Arg(16)->Arg(128)->Arg(512);

void ConvNet16ChannelsFasttanh(benchmark::State& state)
{
    run_convnet(state, "Fasttanh");
}
BENCHMARK(ConvNet16ChannelsFasttanh)->Arg(16)->Arg(128)->Arg(512);
} // namespace
