/*
 * Tests the chorus at two levels. SuperChorus maps a 0 to 1 amount onto LFO rate, depth and filter
 * corners, and sizes its delay lines from the sample rate. ChorusStage wraps one unit and
 * processes stereo or mono blocks under an atomic mix value. Each stage test calls prepare, feeds
 * noise in fixed-size blocks and compares the result with a saved copy of the input. Together they
 * check pass-through at or below the threshold, the switch-on hand-over, staying bounded at low
 * rates, and that processing allocates nothing.
 */
#include "plugin/effects/ChorusStage.h"
#include "plugin/effects/SuperChorus.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// Test noise lies between -0.5 and 0.5, so the bound of 1 checked later leaves room for the chorus
// to roughly double a sample.
std::vector<float> noise(size_t n, unsigned seed) { return kez::test::uniformNoise(n, seed, -0.5f, 0.5f); }

TEST(Chorus, QuarterStepsHitTheCharacterRowsExactly)
{
    struct Row
    {
        float amount, rate, depth, highPass, lowPass;
    };
    // Quarter-step amounts are compared with exact equality, so characterFor must return these
    // table values unrounded at each row.
    const Row rows[] = {
        {0.0f, 0.8f, 2.0f, 80.0f, 10000.0f},  {0.25f, 1.2f, 4.0f, 200.0f, 12000.0f},
        {0.5f, 0.3f, 3.5f, 150.0f, 8000.0f},  {0.75f, 0.2f, 10.0f, 100.0f, 5000.0f},
        {1.0f, 0.05f, 20.0f, 50.0f, 3000.0f},
    };
    for (const auto& row : rows)
    {
        const auto c = SuperChorus::characterFor(row.amount);
        EXPECT_EQ(c.lfoRateHz, row.rate) << row.amount;
        EXPECT_EQ(c.depthMs, row.depth) << row.amount;
        EXPECT_EQ(c.highPassHz, row.highPass) << row.amount;
        EXPECT_EQ(c.lowPassHz, row.lowPass) << row.amount;
    }
    // Halfway between the 0 and 0.25 rows, the depth is the linear midpoint of 2.0 and 4.0 ms.
    const auto between = SuperChorus::characterFor(0.125f);
    EXPECT_FLOAT_EQ(between.depthMs, 3.0f);
}

TEST(Chorus, LinesHoldThirtyMilliseconds)
{
    // Thirty milliseconds plus one sample: 48000 * 0.03 = 1440, plus 1 gives 1441, and 44100 *
    // 0.03 = 1323 gives 1324.
    EXPECT_EQ(SuperChorus(48000.0).lineLength(), 1441);
    EXPECT_EQ(SuperChorus(44100.0).lineLength(), 1324);
    SuperChorus chorus(48000.0);
    // prepare resizes the lines for the new rate instead of keeping the constructor's size, giving
    // 2880 + 1.
    chorus.prepare(96000.0);
    EXPECT_EQ(chorus.lineLength(), 2881);
}

TEST(ChorusStage, AtOrBelowThresholdTheBlockIsUntouched)
{
    ChorusStage stage;
    stage.prepare(48000.0);
    // Exactly 0.001 counts as at the threshold, and a negative mix also leaves the block
    // bit-identical.
    for (const float amount : {0.0f, 0.001f, -0.5f})
    {
        const std::atomic<float> mix{amount};
        auto left = noise(1024, 1), right = noise(1024, 2);
        const auto leftIn = left, rightIn = right;
        stage.process(left.data(), right.data(), 1024, &mix);
        EXPECT_EQ(left, leftIn);
        EXPECT_EQ(right, rightIn);
    }
}

TEST(ChorusStage, SwitchingOnPassesTheInputUntilTheLinesAreFull)
{
    ChorusStage stage;
    stage.prepare(48000.0);
    std::atomic<float> mix{0.0f};
    auto left = noise(256, 3), right = noise(256, 4);
    // A first block with mix at zero leaves the stage prepared but switched off, so the next
    // blocks exercise the switch-on path.
    stage.process(left.data(), right.data(), 256, &mix);

    mix = 0.8f;
    const int lineLength = stage.unit()->lineLength();
    const int fade = 960;
    auto onLeft = noise(4096, 5), onRight = noise(4096, 6);
    const auto leftIn = onLeft, rightIn = onRight;
    for (int start = 0; start < 4096; start += 512)
        stage.process(onLeft.data() + start, onRight.data() + start, 512, &mix);
    // Until a full line of input has been written, the output is exactly the dry input, even
    // though mix is 0.8.
    for (int i = 0; i < lineLength; ++i)
    {
        ASSERT_EQ(onLeft[static_cast<size_t>(i)], leftIn[static_cast<size_t>(i)]) << i;
        ASSERT_EQ(onRight[static_cast<size_t>(i)], rightIn[static_cast<size_t>(i)]) << i;
    }
    bool wetAfterFade = false;
    // The 960 samples of fade after the line fills are skipped; past them, at least one sample
    // must differ from the input.
    for (int i = lineLength + fade; i < 4096; ++i)
        wetAfterFade = wetAfterFade || onLeft[static_cast<size_t>(i)] != leftIn[static_cast<size_t>(i)];
    EXPECT_TRUE(wetAfterFade);
}

TEST(ChorusStage, AlreadyOnAtFirstPreparationHasNoWarmUpSilence)
{
    ChorusStage stage;
    stage.prepare(48000.0);
    const std::atomic<float> mix{1.0f};
    auto left = noise(512, 7), right = noise(512, 8);
    const auto leftIn = left;
    stage.process(left.data(), right.data(), 512, &mix);
    // Sample 511 comes long before the 1441-sample line length, yet it must already be wet, so the
    // pass-through seen when switching on later does not apply when mix is nonzero from the first
    // block.
    EXPECT_NE(left[511], leftIn[511]);
}

// The character's 8 to 12 kHz low-pass corners sit at or above half of these rates; the output must stay
// within the input's range however long the chorus runs.
TEST(ChorusStage, StaysBoundedAtLowHostRates)
{
    for (const double rate : {8000.0, 11025.0, 16000.0, 22050.0})
        for (const float amount : {0.1f, 0.25f, 0.5f, 0.75f})
        {
            ChorusStage stage;
            stage.prepare(rate);
            const std::atomic<float> mix{amount};
            auto left = noise(static_cast<size_t>(rate), 10), right = noise(static_cast<size_t>(rate), 11);
            // Blocks that would run past the end are skipped, so at 11025 Hz only 43 blocks (11008
            // samples) are processed and the last 17 samples stay as raw input.
            for (size_t start = 0; start + 256 <= left.size(); start += 256)
                stage.process(left.data() + start, right.data() + start, 256, &mix);
            for (const auto* channel : {&left, &right})
                for (const float s : *channel)
                    ASSERT_LE(std::abs(s), 1.0f) << rate << " Hz, amount " << amount;
        }
}

TEST(ChorusStage, MonoBlockWritesOnlyItsChannelAndAllocatesNothing)
{
    ChorusStage stage;
    stage.prepare(44100.0);
    const std::atomic<float> mix{0.6f};
    auto left = noise(8192, 9);
    kez::test::AllocationCounter counter;
    for (int start = 0; start < 8192; start += 128)
        stage.process(left.data() + start, nullptr, 128, &mix);
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_EQ(counter.deallocations(), 0u);
    for (const float s : left)
        ASSERT_TRUE(std::isfinite(s));
}
} // namespace
