#include <benchmark/benchmark.h>

#include <cstddef>
#include <memory>

#include "bench/support/ModelBench.h"
#include "bench/support/PeakRate.h"
#include "bench/support/SampleCounters.h"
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
    // Positive: valid batch-norm variances.
    auto weights = kez::bench::randomWeights(count, 42, 0.01f, 0.1f);
    return neural::convnet::create_config(config, kez::bench::kModelSampleRate)
        ->create(std::move(weights), kez::bench::kModelSampleRate);
}

void run_convnet(benchmark::State& state, const char* activation)
{
    peak_rate();
    const auto model = convnet_model(activation);
    const int block = static_cast<int>(state.range(0));
    kez::bench::runModelOnNoise(state, *model, block);
    const double samples = kez::bench::processedSamples(state, block);
    kez::bench::reportNsPerSample(state, samples);
    kez::bench::reportPeakFraction(state, "peak_fraction", samples * kConvNetMultiplyAddsPerSample, peak_rate());
}

void ConvNet16ChannelsTanh(benchmark::State& state) { run_convnet(state, "Tanh"); }
BENCHMARK(ConvNet16ChannelsTanh)->Arg(16)->Arg(128)->Arg(512);

void ConvNet16ChannelsFasttanh(benchmark::State& state) { run_convnet(state, "Fasttanh"); }
BENCHMARK(ConvNet16ChannelsFasttanh)->Arg(16)->Arg(128)->Arg(512);
} // namespace
