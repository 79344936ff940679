/*
 * Tests for the tone filters and ToneControl. Single PeakFilter, HighPassFilter and
 * HighShelfFilter sections are measured against their target gains with a steady sine. ToneControl
 * is set by two knob targets and run as a pre-cabinet pass, then a post-cabinet pass, over the
 * same channels. It is checked for its ramp time, identical channels, stability at low rates and
 * allocation-free processing.
 */
#include "plugin/effects/ToneControl.h"
#include "plugin/effects/ToneFilters.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

namespace
{
constexpr double kPi = 3.14159265358979323846;

// Steady-state level change in dB of a sine at `frequency` through `section`.
double gainAtDb(const std::function<float(float)>& section, double frequency, double rate)
{
    // The first second is thrown away so the filter's start-up transient has died out; only the
    // next half second is measured.
    const int settle = static_cast<int>(rate); // one second
    const int measure = static_cast<int>(rate / 2);
    double inPower = 0.0, outPower = 0.0;
    for (int i = 0; i < settle + measure; ++i)
    {
        const auto x = static_cast<float>(0.25 * std::sin(2.0 * kPi * frequency * i / rate));
        const float y = section(x);
        if (i >= settle)
        {
            inPower += static_cast<double>(x) * x;
            outPower += static_cast<double>(y) * y;
        }
    }
    // This is a ratio of summed squares, so an output at half the input power reads as about -3.01
    // dB.
    return 10.0 * std::log10(outPower / inPower);
}

TEST(ToneFilters, PeakSectionsReachTheirGainAtTheCentre)
{
    struct Row
    {
        float centre, q, gain;
    };
    const Row rows[] = {
        {142.0f, 1.414f, 6.0f},  {240.0f, 2.3f, -3.4f},    {715.0f, 0.607f, -0.84f}, {420.0f, 0.752f, 6.0f},
        {800.0f, 0.943f, -6.0f}, {2130.0f, 0.937f, 2.17f}, {5620.0f, 1.311f, 3.66f}, {800.0f, 1.707f, 3.75f},
        {145.0f, 0.607f, 1.07f}, {400.0f, 1.414f, 1.45f},  {650.0f, 2.411f, -1.78f},
    };
    // Eleven centre, Q and gain settings, each at two rates, must reach their gain at the centre
    // within 0.05 dB.
    for (const double rate : {44100.0, 48000.0})
        for (const auto& row : rows)
        {
            PeakFilter peak(row.centre, static_cast<float>(rate));
            peak.setQ(row.q);
            peak.setGain(row.gain);
            EXPECT_NEAR(gainAtDb([&](float x) { return peak.process(x, 0); }, row.centre, rate), row.gain, 0.05)
                << row.centre << " Hz at " << rate;
        }
}

TEST(ToneFilters, PeakAtZeroGainIsBitTransparent)
{
    PeakFilter peak(800.0f, 48000.0f);
    peak.setQ(0.943f);
    std::mt19937 random(3);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    for (int i = 0; i < 4096; ++i)
    {
        const float x = noise(random);
        // With the gain left at zero, the section must return each sample exactly, not just close
        // to it.
        ASSERT_EQ(peak.process(x, 1), x);
    }
}

TEST(ToneFilters, HighPassCornersAreThreeDecibelsDown)
{
    for (const auto& [order, cutoff] : {std::pair{2, 20.0f}, {2, 51.0f}, {2, 130.0f}, {1, 40.0f}})
    {
        HighPassFilter highPass(order, cutoff, 48000.0f);
        // -3.01 dB is half power, expected at the cutoff for both orders; the same filter, with
        // its state carried on, must then pass 2000 Hz unchanged within 0.05 dB.
        EXPECT_NEAR(gainAtDb([&](float x) { return highPass.process(x, 0); }, cutoff, 48000.0), -3.01, 0.05)
            << "order " << order << " at " << cutoff;
        EXPECT_NEAR(gainAtDb([&](float x) { return highPass.process(x, 0); }, 2000.0, 48000.0), 0.0, 0.05);
    }
}

TEST(ToneFilters, ShelfLowersTheTopAndMeetsHalfItsGainAtTheCorner)
{
    HighShelfFilter shelf(2500.0f, 48000.0f);
    shelf.setQ(0.707f);
    shelf.setGain(-6.0f);
    // A -6 dB shelf is at half its gain, -3 dB, at the 2500 Hz corner, near -6 dB at 16 kHz well
    // above it, and untouched at 100 Hz.
    EXPECT_NEAR(gainAtDb([&](float x) { return shelf.process(x, 0); }, 2500.0, 48000.0), -3.0, 0.1);
    EXPECT_NEAR(gainAtDb([&](float x) { return shelf.process(x, 0); }, 16000.0, 48000.0), -6.0, 0.2);
    EXPECT_NEAR(gainAtDb([&](float x) { return shelf.process(x, 0); }, 100.0, 48000.0), 0.0, 0.05);
}

TEST(ToneControl, KnobJumpRampsOverNinetySixHundredFrames)
{
    ToneControl tone;
    tone.prepare(48000.0);
    tone.setKnobTargets(6.0f, 0.0f);
    std::vector<float> left(9599, 0.0f), right(9599, 0.0f);
    float* channels[] = {left.data(), right.data()};
    // 9600 frames is 0.2 s at 48 kHz: one frame short, the knobs are still moving, and the next
    // frame ends the ramp.
    tone.processPreCabinet(channels, 2, 9599);
    EXPECT_FALSE(tone.knobsSettled());
    tone.processPreCabinet(channels, 2, 1);
    EXPECT_TRUE(tone.knobsSettled());
}

TEST(ToneControl, ChannelsFollowTheSameSettings)
{
    ToneControl tone;
    tone.prepare(48000.0);
    tone.setKnobTargets(-4.0f, 5.0f);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    std::vector<float> left(20000);
    for (auto& s : left)
        s = noise(random);
    auto right = left;
    float* channels[] = {left.data(), right.data()};
    tone.processPreCabinet(channels, 2, 20000);
    tone.processPostCabinet(channels, 2, 20000);
    // Equal inputs must come out equal, so both channels follow the same settings at every sample.
    EXPECT_EQ(left, right);
}

TEST(ToneControl, StaysStableAtLowHostRates)
{
    for (const double rate : {22050.0, 32000.0, 44100.0})
        for (const float eq2 : {6.0f, 0.0f, -6.0f})
        {
            ToneControl tone;
            tone.prepare(rate);
            tone.setKnobTargets(0.0f, eq2);
            std::mt19937 random(11);
            std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
            // Two seconds of noise within ±0.5 runs at each rate and each eq2 setting; a peak
            // under 4 shows the filters did not blow up.
            std::vector<float> samples(static_cast<size_t>(rate) * 2);
            for (auto& s : samples)
                s = noise(random);
            float* channels[] = {samples.data()};
            tone.processPreCabinet(channels, 1, static_cast<int>(samples.size()));
            tone.processPostCabinet(channels, 1, static_cast<int>(samples.size()));
            float peak = 0.0f;
            for (const float s : samples)
                peak = std::max(peak, std::abs(s));
            EXPECT_LT(peak, 4.0f) << rate << " Hz, eq2 " << eq2;
        }
}

TEST(ToneControl, ProcessingAllocatesNothing)
{
    ToneControl tone;
    tone.prepare(48000.0);
    std::vector<float> left(512, 0.1f), right(512, 0.1f);
    float* channels[] = {left.data(), right.data()};
    kez::test::AllocationCounter counter;
    // The targets are set inside the counter's scope, so applying new targets is counted as well
    // as the two passes.
    tone.setKnobTargets(3.0f, -3.0f);
    tone.processPreCabinet(channels, 2, 512);
    tone.processPostCabinet(channels, 2, 512);
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_EQ(counter.deallocations(), 0u);
}
} // namespace
