// Cost of each effect unit per sample at 48 kHz, stereo, 128-sample blocks.
#include "plugin/effects/ChorusStage.h"
#include "plugin/effects/DelayStage.h"
#include "plugin/effects/KezOpticalCompressor.h"
#include "plugin/effects/ReverbStage.h"
#include "plugin/effects/ToneControl.h"
#include "plugin/effects/TunerProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 128;

struct StereoBlock
{
    StereoBlock() : left(kBlock), right(kBlock)
    {
        for (int i = 0; i < kBlock; ++i)
        {
            left[static_cast<size_t>(i)] = 0.3f * std::sin(0.05f * static_cast<float>(i));
            right[static_cast<size_t>(i)] = left[static_cast<size_t>(i)];
        }
    }
    float* const* channels() { return pointers; }
    std::vector<float> left, right;
    float* pointers[2] = { left.data(), right.data() };
};

void reportPerSample(benchmark::State& state)
{
    state.counters["ns_per_sample"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBlock,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void Compressor(benchmark::State& state)
{
    KezOpticalCompressor compressor;
    compressor.prepare(kRate, 2);
    compressor.setAmount(0.6f);
    StereoBlock block;
    for (auto _ : state)
    {
        compressor.setAmount(0.6f);
        compressor.process(block.channels(), 2, kBlock);
        benchmark::DoNotOptimize(block.left.data());
    }
    reportPerSample(state);
}

void ToneBothHalves(benchmark::State& state)
{
    ToneControl tone;
    tone.prepare(kRate);
    tone.setKnobTargets(3.0f, -2.0f);
    StereoBlock block;
    for (auto _ : state)
    {
        tone.setKnobTargets(3.0f, -2.0f);
        tone.processPreCabinet(block.channels(), 2, kBlock);
        tone.processPostCabinet(block.channels(), 2, kBlock);
        benchmark::DoNotOptimize(block.left.data());
    }
    reportPerSample(state);
}

void Chorus(benchmark::State& state)
{
    ChorusStage chorus;
    chorus.prepare(kRate);
    const std::atomic<float> mix { 0.6f };
    StereoBlock block;
    for (auto _ : state)
    {
        chorus.process(block.left.data(), block.right.data(), kBlock, &mix);
        benchmark::DoNotOptimize(block.left.data());
    }
    reportPerSample(state);
}

void TempoDelay(benchmark::State& state)
{
    DelayStage delay;
    delay.prepare(kRate);
    StereoBlock block;
    for (auto _ : state)
    {
        delay.process(block.channels(), 2, kBlock, 0.6f, 120.0);
        benchmark::DoNotOptimize(block.left.data());
    }
    reportPerSample(state);
}

void Reverb(benchmark::State& state)
{
    ReverbStage reverb;
    reverb.prepare(kRate);
    StereoBlock block;
    for (auto _ : state)
    {
        reverb.process(block.left.data(), block.right.data(), kBlock, 0.5f);
        benchmark::DoNotOptimize(block.left.data());
    }
    reportPerSample(state);
}

void Tuner(benchmark::State& state)
{
    TunerProcessor tuner;
    tuner.prepare(kRate);
    StereoBlock block;
    for (auto _ : state)
    {
        tuner.analyse(true, 440.0f, block.left.data(), block.right.data(), kBlock);
        benchmark::DoNotOptimize(block.left.data());
    }
    reportPerSample(state);
}
} // namespace

BENCHMARK(Compressor);
BENCHMARK(ToneBothHalves);
BENCHMARK(Chorus);
BENCHMARK(TempoDelay);
BENCHMARK(Reverb);
BENCHMARK(Tuner);
