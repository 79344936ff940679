/*
 * Tests KezOpticalCompressor, whose single amount knob sets threshold, release, knee, mix, drive
 * and tilt together, and whose prepare takes the sample rate and channel count. The getter tests
 * check the knob mapping, the clamping and the rate-dependent low-pass coefficient without
 * processing any audio. The processing tests call prepare, setAmount and reset before process,
 * then inspect the output samples and the make-up gain. gainReductionDb exposes the static
 * soft-knee curve, so it can be checked against the straight line of the ratio. The last test uses
 * an instance that was never prepared, to show that reset and process still allocate nothing.
 */
#include "plugin/effects/KezOpticalCompressor.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
struct SettingsRow
{
    float amount, threshold, release, knee, mix, drive, tilt;
};

TEST(OpticalCompressor, KnobPositionSetsEverySetting)
{
    // Each quarter step moves every setting but tilt by a fixed amount: threshold by -4.5 dB,
    // release by 32.5 ms, knee by 2 dB, mix by 0.0675 and drive by 0.05125. Tilt steps by -0.2,
    // -0.3, -0.3 and -0.4.
    const SettingsRow rows[] = {
        {0.0f, -10.0f, 90.0f, 4.0f, 0.55f, 1.015f, 0.0f},     {0.25f, -14.5f, 122.5f, 6.0f, 0.6175f, 1.06625f, -0.2f},
        {0.5f, -19.0f, 155.0f, 8.0f, 0.685f, 1.1175f, -0.5f}, {0.75f, -23.5f, 187.5f, 10.0f, 0.7525f, 1.16875f, -0.8f},
        {1.0f, -28.0f, 220.0f, 12.0f, 0.82f, 1.22f, -1.2f},
    };
    for (const auto& row : rows)
    {
        // A fresh compressor for each row, so settings from the previous amount cannot leak into
        // the next.
        KezOpticalCompressor compressor;
        compressor.prepare(48000.0, 2);
        compressor.setAmount(row.amount);
        SCOPED_TRACE(row.amount);
        EXPECT_NEAR(compressor.getThresholdDb(), row.threshold, 1e-5);
        EXPECT_NEAR(compressor.getReleaseMs(), row.release, 1e-4);
        EXPECT_NEAR(compressor.getKneeDb(), row.knee, 1e-5);
        EXPECT_NEAR(compressor.getMix(), row.mix, 1e-6);
        EXPECT_NEAR(compressor.getDrive(), row.drive, 1e-6);
        EXPECT_NEAR(compressor.getTiltDb(), row.tilt, 1e-6);
    }
}

TEST(OpticalCompressor, AmountIsClampedAndSurvivesPreparation)
{
    KezOpticalCompressor compressor;
    // Out-of-range amounts clamp to the 0 to 1 range, and an amount set before prepare is kept
    // through it.
    compressor.setAmount(3.0f);
    EXPECT_EQ(compressor.getAmount(), 1.0f);
    compressor.setAmount(-1.0f);
    EXPECT_EQ(compressor.getAmount(), 0.0f);
    compressor.setAmount(0.5f);
    compressor.prepare(44100.0, 2);
    EXPECT_EQ(compressor.getAmount(), 0.5f);
}

TEST(OpticalCompressor, LowPassPoleFollowsTheRate)
{
    // The expected coefficients rise with the rate and are checked to within 1e-4.
    const std::pair<double, float> rows[] = {{44100.0, 0.4767f}, {48000.0, 0.5063f}, {96000.0, 0.7115f}};
    for (const auto& [rate, coefficient] : rows)
    {
        KezOpticalCompressor compressor;
        compressor.prepare(rate, 2);
        EXPECT_NEAR(compressor.getLowPassCoefficient(), coefficient, 1e-4) << rate;
    }
}

TEST(OpticalCompressor, SoftKneeMeetsTheStraightLine)
{
    KezOpticalCompressor compressor;
    compressor.prepare(48000.0, 2);
    compressor.setAmount(0.5f); // threshold -19 dB, knee 8 dB
    const float threshold = compressor.getThresholdDb();
    const float halfKnee = compressor.getKneeDb() / 2.0f;
    // Below the knee's bottom edge, -23 dB here, there is no reduction at all.
    EXPECT_EQ(compressor.gainReductionDb(threshold - halfKnee), 0.0f);
    // At the top edge, -15 dB, the curve must join the 3:1 line: a 4 dB overshoot times (1 - 1/3)
    // gives about 2.67 dB of reduction.
    EXPECT_NEAR(compressor.gainReductionDb(threshold + halfKnee), (1.0f - 1.0f / 3.0f) * halfKnee, 1e-5);
    // Far above the knee the curve stays on that line: 20 dB over the threshold gives about 13.33
    // dB of reduction.
    EXPECT_NEAR(compressor.gainReductionDb(threshold + 20.0f), (1.0f - 1.0f / 3.0f) * 20.0f, 1e-4);
    // At the threshold itself the soft knee already reduces the gain, where a hard knee would give
    // zero.
    EXPECT_GT(compressor.gainReductionDb(threshold), 0.0f);
}

// The sine is computed for a fixed 48 kHz rate, which matches the rate every test using it
// prepares with.
std::vector<float> sine(int n, float amplitude)
{
    std::vector<float> s(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        s[static_cast<size_t>(i)] =
            amplitude * std::sin(2.0f * 3.14159265f * 220.0f * static_cast<float>(i) / 48000.0f);
    return s;
}

TEST(OpticalCompressor, SilenceStaysSilentAndKeepsTheMakeUpGain)
{
    KezOpticalCompressor compressor;
    compressor.prepare(48000.0, 2);
    compressor.setAmount(1.0f);
    compressor.reset();
    std::vector<float> left(4800, 0.0f), right(4800, 0.0f);
    float* channels[] = {left.data(), right.data()};
    compressor.process(channels, 2, 4800);
    for (float s : left)
        ASSERT_EQ(s, 0.0f);
    // With no signal, the make-up gain stays at exactly 1 instead of moving away from unity.
    EXPECT_EQ(compressor.getMakeUpGain(), 1.0f);
}

TEST(OpticalCompressor, MakeUpGainHoldsLoudnessWithinItsClamp)
{
    KezOpticalCompressor compressor;
    compressor.prepare(48000.0, 1);
    compressor.setAmount(1.0f);
    compressor.reset();
    auto signal = sine(48000 * 3, 0.8f);
    float* channels[] = {signal.data()};
    compressor.process(channels, 1, static_cast<int>(signal.size()));
    // After three seconds of a 0.8-amplitude sine at full amount, the make-up gain must land
    // inside its 0.5 to 4 clamp.
    EXPECT_GE(compressor.getMakeUpGain(), 0.5f);
    EXPECT_LE(compressor.getMakeUpGain(), 4.0f);
    double inPower = 0.0, outPower = 0.0;
    const auto reference = sine(48000 * 3, 0.8f);
    // Only the last second is measured, so attack and release settling is left out; output power
    // must match input power within 1 dB.
    for (size_t i = signal.size() - 48000; i < signal.size(); ++i)
    {
        inPower += reference[i] * reference[i];
        outPower += signal[i] * signal[i];
    }
    EXPECT_NEAR(10.0 * std::log10(outPower / inPower), 0.0, 1.0);
}

TEST(OpticalCompressor, MonoBlockTouchesOnlyTheFirstChannel)
{
    KezOpticalCompressor stereoSetting;
    stereoSetting.prepare(48000.0, 2);
    stereoSetting.setAmount(0.7f);
    stereoSetting.reset();
    KezOpticalCompressor monoSetting;
    monoSetting.prepare(48000.0, 1);
    monoSetting.setAmount(0.7f);
    monoSetting.reset();

    auto a = sine(2000, 0.5f);
    auto b = a;
    float* first[] = {a.data()};
    float* second[] = {b.data()};
    // Both instances get the same one-channel block, and only their prepared channel count
    // differs.
    stereoSetting.process(first, 1, 2000);
    monoSetting.process(second, 1, 2000);
    EXPECT_EQ(a, b); // averages divide by the channels actually processed
}

TEST(OpticalCompressor, ResetAndProcessAllocateNothing)
{
    KezOpticalCompressor neverPrepared;
    std::vector<float> left(512, 0.25f), right(512, 0.25f);
    float* channels[] = {left.data(), right.data()};
    // The counter starts after the buffers exist, so only setAmount, reset and process on the
    // unprepared instance are counted.
    kez::test::AllocationCounter counter;
    neverPrepared.setAmount(0.5f);
    neverPrepared.reset();
    neverPrepared.process(channels, 2, 512);
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_EQ(counter.deallocations(), 0u);
}
} // namespace
