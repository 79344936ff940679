/*
 * Tests for ReverbStage, which processes a left buffer and an optional right buffer in place at a
 * given amount, after prepare sizes its ring and pre-delay to the rate. They check the threshold
 * below which nothing happens, the pre-delay at each rate, where the first reflections land, that
 * block size does not change the output, and that mono processing allocates nothing.
 */
#include "plugin/effects/ReverbStage.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
std::vector<float> noise(size_t n, unsigned seed) { return kez::test::uniformNoise(n, seed, -0.5f, 0.5f); }

// Returns the index of the first non-zero sample at or after from, or -1 if there is none.
int firstNonZero(const std::vector<float>& v, int from)
{
    for (size_t i = static_cast<size_t>(from); i < v.size(); ++i)
        if (v[i] != 0.0f)
            return static_cast<int>(i);
    return -1;
}

TEST(Reverb, AtOrBelowThresholdTheBlockIsUntouched)
{
    ReverbStage stage;
    stage.prepare(48000.0);
    for (const float amount : {0.0f, 0.001f, -1.0f})
    {
        auto left = noise(2048, 1), right = noise(2048, 2);
        const auto leftIn = left, rightIn = right;
        stage.process(left.data(), right.data(), 2048, amount);
        EXPECT_EQ(left, leftIn);
        EXPECT_EQ(right, rightIn);
    }
}

TEST(Reverb, PreDelayFollowsTheRate)
{
    // 1680 samples at 48 kHz is 35 ms; at 44100 Hz, 35 ms is 1543.5 samples and reads as 1543.
    const std::pair<double, int> rows[] = {{44100.0, 1543}, {48000.0, 1680}, {96000.0, 3360}, {384000.0, 13440}};
    for (const auto& [rate, samples] : rows)
    {
        ReverbStage stage;
        stage.prepare(rate);
        // Preparing a second time must give the same sizes as preparing once.
        stage.prepare(rate);
        EXPECT_EQ(stage.preDelaySamples(), samples) << rate;
        EXPECT_GE(stage.ringSize() - samples, 4096) << rate;
    }
}

// An impulse on the left at full reverb: the direct part comes out at 0.4 at once; the first reverberated
// energy arrives after the pre-delay, the side's stage delay and its shortest comb.
TEST(Reverb, FirstReflectionsArriveAtTheirOffsets)
{
    for (const double rate : {48000.0, 384000.0})
    {
        ReverbStage stage;
        stage.prepare(rate);
        const int preDelay = stage.preDelaySamples();
        const size_t n = static_cast<size_t>(preDelay + 6000);
        std::vector<float> left(n, 0.0f), right(n, 0.0f);
        left.at(0) = 1.0f;
        for (size_t start = 0; start < n; start += 512)
        {
            const int count = static_cast<int>(std::min<size_t>(512, n - start));
            stage.process(left.data() + start, right.data() + start, count, 1.0f);
        }
        EXPECT_FLOAT_EQ(left[0], 0.4f);
        // The stage and comb offsets are the same at 48 kHz and at 384 kHz, so only the pre-delay
        // changes with the rate.
        EXPECT_EQ(firstNonZero(left, 1), preDelay + 1563 + 1116) << rate;
        EXPECT_EQ(firstNonZero(right, 0), preDelay + 1655 + 1139) << rate;
    }
}

TEST(Reverb, LongBlocksMatchShortBlocks)
{
    ReverbStage whole, pieces;
    whole.prepare(48000.0);
    pieces.prepare(48000.0);
    auto left = noise(8192 * 2, 3), right = noise(8192 * 2, 4);
    auto leftPieces = left, rightPieces = right;
    for (size_t start = 0; start < left.size(); start += 8192)
        whole.process(left.data() + start, right.data() + start, 8192, 0.8f);
    for (size_t start = 0; start < leftPieces.size(); start += 256)
        pieces.process(leftPieces.data() + start, rightPieces.data() + start, 256, 0.8f);
    EXPECT_EQ(left, leftPieces);
    EXPECT_EQ(right, rightPieces);
}

TEST(Reverb, MonoOutputTouchesOneChannelAndNothingAllocates)
{
    ReverbStage stage;
    stage.prepare(44100.0);
    auto mono = noise(8192, 5);
    kez::test::AllocationCounter counter;
    for (size_t start = 0; start < mono.size(); start += 128)
        stage.process(mono.data() + start, nullptr, 128, 0.5f);
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_EQ(counter.deallocations(), 0u);
    for (const float s : mono)
        ASSERT_TRUE(std::isfinite(s));
}
} // namespace
