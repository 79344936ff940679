#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <vector>

#include "plugin/PluginProcessor.h"
#include "tests/plugin/PluginTestSupport.h"

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// What the host does before each block, given the processor and the block's index.
using BetweenBlocks = std::function<void(EqAudioProcessor&, int)>;

struct Render
{
    float delayMix = 1.0f;
    int burstBlock = 0;
    BetweenBlocks beforeBlock;
};

// A 512-frame tone burst through the whole chain with the delay at the amount given (at full knob a dotted
// quarter) and the other time-based effects off, in silence: returns the left channel.
std::vector<float> renderBurst(juce::AudioPlayHead* playHead, const Render& render = {})
{
    constexpr int numBlocks = 140; // about 1.5 s
    EqAudioProcessor processor;
    processor.setPlayConfigDetails(2, 2, rate, blockSize);
    for (const auto& [id, value] : {std::pair{"delay mix", render.delayMix}, std::pair{"chorus mix", 0.0f},
                                    std::pair{"reverb", 0.0f}, std::pair{"noise gate", -100.0f}})
        kez::test::setParameter(processor.apvts, id, value);
    processor.setPlayHead(playHead);
    processor.prepareToPlay(rate, blockSize);

    std::vector<float> left;
    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    for (int b = 0; b < numBlocks; ++b)
    {
        if (render.beforeBlock)
            render.beforeBlock(processor, b);
        for (int i = 0; i < blockSize; ++i)
        {
            const float x = b == render.burstBlock ? 0.3f * static_cast<float>(std::sin(0.06 * i)) : 0.0f;
            buffer.setSample(0, i, x);
            buffer.setSample(1, i, x);
        }
        processor.processBlock(buffer, midi);
        left.insert(left.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + blockSize);
    }
    return left;
}

// Energy of the render in the span where the first echo of the burst lands for a delay of `delay`
// frames (the burst plus the cabinet's tail).
double echoEnergy(const std::vector<float>& left, int delay)
{
    double sum = 0.0;
    for (int i = delay; i < delay + 4096 && i < static_cast<int>(left.size()); ++i)
        sum += static_cast<double>(left[static_cast<size_t>(i)]) * left[static_cast<size_t>(i)];
    return sum;
}

TEST(ProcessorTempo, APositionWithoutATempoDelaysAt120BpmAndOnlyAMissingPositionBypasses)
{
    const juce::AudioPlayHead::PositionInfo withoutTempo;
    auto positionAt90 = kez::test::FixedPlayHead::atTempo(90.0);
    kez::test::FixedPlayHead noPosition{std::nullopt}, positionWithoutTempo{withoutTempo};

    // A dotted quarter at 48 kHz: 36000 frames at 120 BPM, 48000 at 90 BPM.
    constexpr int at120Bpm = 36000, at90Bpm = 48000;
    struct Case
    {
        const char* host;
        juce::AudioPlayHead* playHead;
        bool echoAt120, echoAt90;
    };
    const Case cases[] = {
        {"no play head", nullptr, false, false},
        {"a play head without a position", &noPosition, false, false},
        {"a position without a tempo", &positionWithoutTempo, true, false},
        {"a position at 90 BPM", &positionAt90, false, true},
    };
    const double burstEnergy = echoEnergy(renderBurst(nullptr), 0);
    ASSERT_GT(burstEnergy, 1e-3);
    for (const auto& c : cases)
    {
        const auto left = renderBurst(c.playHead);
        // An echo carries a large share of the burst; without one only a vanishing tail is left.
        EXPECT_EQ(echoEnergy(left, at120Bpm) > 0.01 * burstEnergy, c.echoAt120) << c.host;
        EXPECT_EQ(echoEnergy(left, at90Bpm) > 0.01 * burstEnergy, c.echoAt90) << c.host;
    }
}

// LV2 hosts send a position only when the transport changes, or about once a beat. The last one holds until
// the next, also over a new preparation: the echoes play in every block exactly as under a host that gives
// its position in each.
TEST(ProcessorTempo, TheLastPositionHoldsUntilTheHostGivesAnother)
{
    // At 0.45 the echo is an eighth: 16000 frames at 90 BPM. The burst comes after a new preparation.
    constexpr float delayMix = 0.45f;
    constexpr int burstBlock = 2, burstStart = burstBlock * blockSize, echoDelay = 16000;
    struct Case
    {
        const char* host;
        int period;
        bool preparedAgain;
    };
    const Case cases[] = {
        {"a position in the first block only", 0, false},
        {"a position every 4th block", 4, false},
        {"a position every 7th block", 7, false},
        {"a position in the first block only, then prepared again", 0, true},
    };
    for (const auto& c : cases)
    {
        const auto prepareAgain = [&c](EqAudioProcessor& processor, int block)
        {
            if (c.preparedAgain && block == 1)
            {
                processor.prepareToPlay(rate, blockSize);
                processor.reset();
            }
        };
        auto everyBlock = kez::test::FixedPlayHead::atTempo(90.0);
        kez::test::IntermittentPlayHead sparse{kez::test::FixedPlayHead::atTempo(90.0), c.period};
        const auto reference = renderBurst(&everyBlock, {delayMix, burstBlock, prepareAgain});
        const auto left = renderBurst(&sparse, {delayMix, burstBlock,
                                                [&](EqAudioProcessor& processor, int block)
                                                {
                                                    sparse.startBlock(block);
                                                    prepareAgain(processor, block);
                                                }});

        // The reference really echoes: its first repeat carries a large share of the burst.
        ASSERT_GT(echoEnergy(reference, burstStart + echoDelay), 0.01 * echoEnergy(reference, burstStart)) << c.host;
        const auto differsAt =
            std::distance(left.begin(), std::mismatch(left.begin(), left.end(), reference.begin()).first);
        EXPECT_EQ(differsAt, static_cast<long>(left.size()))
            << c.host << ": first differs in block " << differsAt / blockSize;
    }
}
} // namespace
