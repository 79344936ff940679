/*
 * Tests for DelayStage's tempo-synced echo. The static settingsFor maps the amount knob to a note
 * multiplier, a mix and a feedback. delayLengthFor turns a tempo and a multiplier into samples,
 * capped by the ring that prepare sizes. process applies both in place, with each channel going
 * through its own unit.
 */
#include "plugin/effects/DelayStage.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

namespace
{
TEST(DelayStage, KnobBandsIncludeTheirUpperBoundary)
{
    struct Row
    {
        float amount, note, mix, feedback;
    };
    const Row rows[] = {
        {0.1f, 0.125f, 0.09f, 0.08f},     {0.2f, 0.125f, 0.18f, 0.16f},   {0.25f, 0.25f, 0.2f, 0.2f},
        {0.4f, 0.25f, 0.26f, 0.2857143f}, {0.5f, 0.5f, 0.3f, 0.3428571f}, {0.6f, 0.5f, 0.32f, 0.4f},
        {0.8f, 0.75f, 0.36f, 0.6f},       {1.0f, 1.5f, 0.4f, 0.75f},
    };
    for (const auto& row : rows)
    {
        const auto s = DelayStage::settingsFor(row.amount);
        EXPECT_EQ(s.noteMultiplier, row.note) << row.amount;
        EXPECT_NEAR(s.mix, row.mix, 1e-6) << row.amount;
        EXPECT_NEAR(s.feedback, row.feedback, 1e-6) << row.amount;
    }
}

TEST(DelayStage, EchoLengthsFollowTheTempo)
{
    DelayStage stage;
    stage.prepare(48000.0);
    // At 120 BPM a beat is 0.5 s, which is 24000 samples at 48 kHz, so a multiplier of 0.125 gives
    // 3000 and 1.5 gives 36000.
    EXPECT_EQ(stage.delayLengthFor(120.0, 0.125f), 3000);
    EXPECT_EQ(stage.delayLengthFor(120.0, 0.25f), 6000);
    EXPECT_EQ(stage.delayLengthFor(120.0, 0.5f), 12000);
    EXPECT_EQ(stage.delayLengthFor(120.0, 0.75f), 18000);
    EXPECT_EQ(stage.delayLengthFor(120.0, 1.5f), 36000);
    // At 10 BPM, 1.5 beats is 9 s, or 432000 samples, which is more than the 3 s ring of 144000.
    EXPECT_EQ(stage.delayLengthFor(10.0, 1.5f), 144000); // held at the ring
    EXPECT_EQ(stage.delayLengthFor(1.0e9, 0.125f), 0);   // no echo fits
}

TEST(DelayStage, FirstEchoArrivesExactlyAtTheDelayLength)
{
    DelayStage stage;
    stage.prepare(48000.0);
    std::vector<float> left(16000, 0.0f), right(16000, 0.0f);
    left[0] = 1.0f;
    float* channels[] = {left.data(), right.data()};
    // Amount 0.5 picks the half-beat multiplier and a mix of 0.3, so at 120 BPM the echo is 12000
    // samples away, inside this 16000-sample block.
    stage.process(channels, 2, 16000, 0.5f, 120.0);
    const float mix = 0.3f;
    EXPECT_FLOAT_EQ(left[0], 1.0f - mix);
    for (int i = 1; i < 12000; ++i)
        ASSERT_EQ(left[static_cast<size_t>(i)], 0.0f) << i;
    EXPECT_NEAR(left[12000], mix * 0.98055655f * 0.48029739f, 1e-6);
    for (const float s : right)
        ASSERT_EQ(s, 0.0f);
}

TEST(DelayStage, IdleWithoutTempoOrBelowThresholdAndFrozen)
{
    DelayStage stage;
    stage.prepare(48000.0);
    std::vector<float> block(3000, 0.0f);
    block[0] = 1.0f;
    float* channels[] = {block.data()};
    stage.process(channels, 1, 3000, 0.1f, 120.0); // the impulse enters a 3000-sample echo

    // Each case must leave the block bitwise untouched: no tempo, a tempo of zero, a negative
    // tempo, or an amount of 0.001.
    for (const auto& [amount, tempo] :
         {std::pair<float, std::optional<double>>{0.1f, std::nullopt}, {0.1f, 0.0}, {0.1f, -20.0}, {0.001f, 120.0}})
    {
        std::vector<float> idle(4000, 0.25f);
        const auto before = idle;
        float* idleChannels[] = {idle.data()};
        stage.process(idleChannels, 1, 4000, amount, tempo);
        EXPECT_EQ(idle, before);
    }

    std::vector<float> resumed(1, 0.0f);
    float* resumedChannels[] = {resumed.data()};
    // The impulse entered at sample 0 of a 3000-sample block, so the echo due at sample 3000 is
    // the very next sample produced; a positive value shows the idle calls neither advanced nor
    // cleared the ring.
    stage.process(resumedChannels, 1, 1, 0.1f, 120.0);
    EXPECT_GT(resumed[0], 0.0f); // the frozen echo continues where it stopped
}

TEST(DelayStage, MonoRunsOnlyTheFirstUnitAndNothingAllocates)
{
    DelayStage stage;
    stage.prepare(44100.0);
    EXPECT_EQ(stage.unit(0).getRingLength(), 132300);
    std::vector<float> block(512, 0.1f);
    float* channels[] = {block.data()};
    kez::test::AllocationCounter counter;
    stage.process(channels, 1, 512, 0.7f, 90.0);
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_EQ(counter.deallocations(), 0u);
    // With one channel only unit 0 receives the amount's settings, so its feedback differs from
    // that of unit 1, which was never run.
    EXPECT_NE(stage.unit(0).getFeedback(), stage.unit(1).getFeedback());
}

TEST(DelayStage, RatePreparationResizesTheRing)
{
    DelayStage stage;
    stage.prepare(96000.0);
    EXPECT_EQ(stage.unit(0).getRingLength(), 288000);
    EXPECT_EQ(stage.unit(1).getRingLength(), 288000);
    std::vector<float> left(64, 0.5f), right(64, 0.5f);
    float* channels[] = {left.data(), right.data()};
    stage.process(channels, 2, 64, 1.0f, 5.0); // 5 BPM asks for far more than 3 s: held at the ring
    // The first sample is only the dry part, scaled by 1 minus the 0.4 mix that amount 1.0
    // selects.
    EXPECT_FLOAT_EQ(left[0], 0.5f * (1.0f - 0.4f));
}
} // namespace
