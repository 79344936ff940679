/*
 * Renders a decaying 110 Hz test tone through the full chain with every stage on, once clean and
 * once for each set of NaN, infinite or huge input samples injected at 5 s, and compares the
 * renders. Each call to render builds and prepares a fresh processor, so every render starts from
 * the same state and differs only in the injected samples. Every block also checks that both
 * meters and the tuner reading stay finite. The poisoned output must contain no non-finite sample
 * and must match the clean render to within 1e-6 from 5.2 s on.
 */
#include <cmath>
#include <limits>
#include <vector>

#include "plugin/PluginProcessor.h"
#include "plugin/effects/TunerProcessor.h"
#include "tests/plugin/PluginTestSupport.h"

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
// 240000 frames; the input is forced to zero for 8 frames on either side of it, which is where the
// bad samples go.
constexpr int badAt = 5 * 48000;        // the bad samples arrive at 5 s
// 249600 frames, leaving the chain 9600 frames (0.2 s) after the bad samples before the renders
// must agree again.
constexpr int recoveredAt = 52 * 4800;  // 5.2 s
// 268800 frames, exactly 525 blocks of 512, so no block is partial.
constexpr int renderLength = 56 * 4800; // 5.6 s

struct BadSample
{
    // offset counts from badAt and must stay within -8..7 to land inside the silent gap.
    int channel, offset;
    float value;
};

// A plucked-string-like test signal through the whole chain with every stage on (compressor, gate,
// chorus, delay, reverb, tuner); the bad samples replace silent input samples, so that a chain that
// takes them as silence gives exactly the clean render.
std::vector<float> render(const std::vector<BadSample>& badSamples)
{
    auto playHead = kez::test::FixedPlayHead::atTempo(120.0);
    EqAudioProcessor processor;
    processor.setPlayConfigDetails(2, 2, rate, blockSize);
    kez::test::turnEveryStageOn(processor.apvts);
    processor.setPlayHead(&playHead);
    processor.tunerEnabled = true;
    processor.prepareToPlay(rate, blockSize);

    std::vector<float> out;
    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    for (int start = 0; start < renderLength; start += blockSize)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const int n = start + i;
            // n % 24000 restarts the decay every half second like a new pluck, while the sine
            // phase keeps running from n.
            const double secondsIntoNote = static_cast<double>(n % 24000) / rate;
            const bool gap = n >= badAt - 8 && n < badAt + 8;
            const auto x = gap ? 0.0f
                               : static_cast<float>(0.3 * std::exp(-4.0 * secondsIntoNote) *
                                                    std::sin(juce::MathConstants<double>::twoPi * 110.0 * n / rate));
            buffer.setSample(0, i, x);
            buffer.setSample(1, i, x);
        }
        for (const auto& bad : badSamples)
            if (badAt + bad.offset >= start && badAt + bad.offset < start + blockSize)
                buffer.setSample(bad.channel, badAt + bad.offset - start, bad.value);
        processor.processBlock(buffer, midi);
        // out holds each block as 512 left samples followed by 512 right samples, a layout the
        // comparison loop has to unpick.
        for (int channel = 0; channel < 2; ++channel)
            out.insert(out.end(), buffer.getReadPointer(channel), buffer.getReadPointer(channel) + blockSize);
        EXPECT_TRUE(std::isfinite(processor.getInputLevel()) && std::isfinite(processor.getOutputLevel())) << start;
        const auto reading = processor.tuner.reading();
        EXPECT_TRUE(std::isfinite(reading.frequencyHz) && std::isfinite(reading.cents) && std::isfinite(reading.rms))
            << start;
    }
    return out;
}

TEST(ProcessorBadInput, NonFiniteAndHugeSamplesLeaveTheOutputFiniteAndAsIfSilent)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float infinity = std::numeric_limits<float>::infinity();
    const auto clean = render({});
    struct Case
    {
        const char* what;
        std::vector<BadSample> samples;
    };
    const Case cases[] = {
        {"a NaN, an infinity and 1e30 in both channels",
         {{0, 0, nan}, {1, 0, nan}, {0, 2, infinity}, {1, 2, infinity}, {0, 4, 1e30f}, {1, 4, 1e30f}}},
        {"negative infinity and -1e30 in the left channel, NaN in the right",
         {{0, 1, -infinity}, {0, 3, -1e30f}, {1, 5, nan}}},
    };
    for (const auto& c : cases)
    {
        const auto poisoned = render(c.samples);
        ASSERT_EQ(poisoned.size(), clean.size());
        int nonFinite = 0;
        double largestLateDifference = 0.0;
        for (size_t k = 0; k < poisoned.size(); ++k)
        {
            if (!std::isfinite(poisoned[k]))
                ++nonFinite;
            else if (static_cast<int>(k / (2 * blockSize) * blockSize + k % blockSize) >= recoveredAt)
                largestLateDifference =
                    std::max(largestLateDifference, static_cast<double>(std::abs(poisoned[k] - clean[k])));
        }
        EXPECT_EQ(nonFinite, 0) << c.what;
        EXPECT_LE(largestLateDifference, 1e-6) << c.what;
    }
}
} // namespace
