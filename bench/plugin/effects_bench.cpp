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
// Every unit runs at 48 kHz on 128-frame stereo blocks, and the per-sample counter divides by
// these frames.
constexpr double kRate = 48000.0;
constexpr int kBlock = 128;

// A fixed stereo block holding a quiet sine that is the same in both channels. It is never
// refilled, so a unit that writes in place works on its own earlier output from the second
// iteration on.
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
    // Declared after left and right so that both vectors are built when their data pointers are
    // taken, because members are initialised in declaration order.
    float* pointers[2] = {left.data(), right.data()};
};

// Runs `processBlock` on one stereo block per iteration and reports the cost per sample frame, with
// denormals flushed as in the processor's chain.
template <typename ProcessBlock>
void runBlocks(benchmark::State& state, ProcessBlock&& processBlock)
{
    // Flushes denormals on this thread for the whole timed loop, since decaying tails would
    // otherwise slow the units.
    const juce::ScopedNoDenormals noDenormals;
    StereoBlock block;
    for (auto _ : state)
    {
        processBlock(block);
        benchmark::DoNotOptimize(block.left.data());
    }
    // kIsRate divides the frame count by the run time, and kInvert flips the result, so the
    // counter reads as seconds per frame.
    state.counters["ns_per_sample"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBlock,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void Compressor(benchmark::State& state)
{
    KezOpticalCompressor compressor;
    compressor.prepare(kRate, 2);
    runBlocks(state,
              [&](StereoBlock& block)
              {
                  // The amount is set inside the timed call on every block, so the setter's cost
                  // is part of each measurement.
                  compressor.setAmount(0.6f);
                  compressor.process(block.channels(), 2, kBlock);
              });
}

void ToneBothHalves(benchmark::State& state)
{
    ToneControl tone;
    tone.prepare(kRate);
    runBlocks(state,
              [&](StereoBlock& block)
              {
                  // Both knob targets are set each block, and both tone halves run one after the
                  // other on the same buffers.
                  tone.setKnobTargets(3.0f, -2.0f);
                  tone.processPreCabinet(block.channels(), 2, kBlock);
                  tone.processPostCabinet(block.channels(), 2, kBlock);
              });
}

void Chorus(benchmark::State& state)
{
    ChorusStage chorus;
    chorus.prepare(kRate);
    // The chorus takes its mix through a pointer to an atomic, so the benchmark holds a local
    // atomic for it.
    const std::atomic<float> mix{0.6f};
    runBlocks(state, [&](StereoBlock& block) { chorus.process(block.left.data(), block.right.data(), kBlock, &mix); });
}

void TempoDelay(benchmark::State& state)
{
    DelayStage delay;
    delay.prepare(kRate);
    runBlocks(state, [&](StereoBlock& block) { delay.process(block.channels(), 2, kBlock, 0.6f, 120.0); });
}

void Reverb(benchmark::State& state)
{
    ReverbStage reverb;
    reverb.prepare(kRate);
    runBlocks(state, [&](StereoBlock& block) { reverb.process(block.left.data(), block.right.data(), kBlock, 0.5f); });
}

void Tuner(benchmark::State& state)
{
    TunerProcessor tuner;
    tuner.prepare(kRate);
    // The tuner only analyses the block and leaves the buffers untouched.
    runBlocks(state,
              [&](StereoBlock& block) { tuner.analyse(true, 440.0f, block.left.data(), block.right.data(), kBlock); });
}
} // namespace

// The registrations sit after the anonymous namespace, and they still name its functions because
// they are in the same file.
BENCHMARK(Compressor);
BENCHMARK(ToneBothHalves);
BENCHMARK(Chorus);
BENCHMARK(TempoDelay);
BENCHMARK(Reverb);
BENCHMARK(Tuner);
