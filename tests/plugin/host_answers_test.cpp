#include <algorithm>
#include <cmath>
#include <vector>

#include "plugin/AmpStage.h"
#include "plugin/PluginProcessor.h"
#include "tests/plugin/PluginTestSupport.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/Signals.h"

namespace
{
using kez::test::setParameter;

// A host's transport, playing at one tempo.
class TempoPlayHead : public juce::AudioPlayHead
{
public:
    explicit TempoPlayHead(double bpm) : tempo(bpm) {}
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm(tempo);
        info.setIsPlaying(true);
        return info;
    }

private:
    double tempo;
};

std::unique_ptr<EqAudioProcessor> preparedProcessor(double rate, int blockSize, int inputChannels = 2)
{
    auto processor = std::make_unique<EqAudioProcessor>();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(inputChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
    layout.outputBuses.add(juce::AudioChannelSet::stereo());
    EXPECT_TRUE(processor->setBusesLayout(layout));
    processor->setRateAndBufferSizeDetails(rate, blockSize);
    processor->prepareToPlay(rate, blockSize);
    return processor;
}

TEST(HostAnswers, ReportsTheFixedLatencyOfTheResampledAmpPath)
{
    struct Case
    {
        double rate;
        int latency;
    };
    auto processor = std::make_unique<EqAudioProcessor>();
    for (const Case c : {Case{44100.0, 29}, Case{48000.0, 0}, Case{96000.0, 45}, Case{44100.0, 29}})
    {
        processor->prepareToPlay(c.rate, 512);
        EXPECT_EQ(processor->getLatencySamples(), c.latency) << c.rate;
    }
}

// Noise is played through the processor, then bypass takes over: every bypassed sample must be the input
// exactly the reported latency earlier, the mono input on both sides, with no gap at the switch.
TEST(HostAnswers, BypassDelaysTheInputByTheLatencyOnBothSides)
{
    struct Case
    {
        double rate;
        int inputChannels;
    };
    constexpr int blockSize = 256;
    constexpr int processedBlocks = 3;
    constexpr int bypassedBlocks = 3;
    for (const Case c : {Case{48000.0, 2}, Case{48000.0, 1}, Case{44100.0, 1}, Case{96000.0, 2}})
    {
        auto processor = preparedProcessor(c.rate, blockSize, c.inputChannels);
        const int latency = processor->getLatencySamples();
        const int total = blockSize * (processedBlocks + bypassedBlocks);
        const auto left = kez::test::uniformNoise<float>(static_cast<size_t>(total), 1, -0.5f, 0.5f);
        const auto right = kez::test::uniformNoise<float>(static_cast<size_t>(total), 2, -0.5f, 0.5f);
        const auto& sourceOfRight = c.inputChannels == 1 ? left : right;

        juce::AudioBuffer<float> block(2, blockSize);
        juce::MidiBuffer midi;
        std::vector<float> outLeft, outRight;
        size_t allocations = 0;
        for (int b = 0; b < processedBlocks + bypassedBlocks; ++b)
        {
            const auto offset = static_cast<size_t>(b * blockSize);
            block.copyFrom(0, 0, left.data() + offset, blockSize);
            block.copyFrom(1, 0, right.data() + offset, blockSize); // a mono layout leaves this unused
            if (b < processedBlocks)
            {
                processor->processBlock(block, midi);
                continue;
            }
            const kez::test::AllocationCounter counter;
            processor->processBlockBypassed(block, midi);
            allocations += counter.count();
            outLeft.insert(outLeft.end(), block.getReadPointer(0), block.getReadPointer(0) + blockSize);
            outRight.insert(outRight.end(), block.getReadPointer(1), block.getReadPointer(1) + blockSize);
        }
        EXPECT_EQ(allocations, 0u);
        const size_t start = static_cast<size_t>(processedBlocks * blockSize);
        for (size_t i = 0; i < outLeft.size(); ++i)
        {
            const size_t source = start + i - static_cast<size_t>(latency);
            ASSERT_EQ(outLeft[i], left[source]) << c.rate << " Hz, " << c.inputChannels << " in, sample " << i;
            ASSERT_EQ(outRight[i], sourceOfRight[source])
                << c.rate << " Hz, " << c.inputChannels << " in, sample " << i;
        }
    }
}

// Seconds from the end of a short tone burst to the last output sample within 60 dB of the loudest.
double measureTail(EqAudioProcessor& processor, double rate, int blockSize, double listenSeconds)
{
    constexpr double burstSeconds = 0.1;
    const auto burst = static_cast<long>(burstSeconds * rate);
    const auto length = static_cast<long>((burstSeconds + listenSeconds) * rate);
    juce::AudioBuffer<float> block(2, blockSize);
    juce::MidiBuffer midi;
    std::vector<float> out;
    out.reserve(static_cast<size_t>(length));
    for (long start = 0; start < length; start += blockSize)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const long n = start + i;
            const float x = n < burst ? 0.3f * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * n / rate)) : 0.0f;
            block.setSample(0, i, x);
            block.setSample(1, i, x);
        }
        processor.processBlock(block, midi);
        for (int i = 0; i < blockSize; ++i)
            out.push_back(std::max(std::abs(block.getSample(0, i)), std::abs(block.getSample(1, i))));
    }
    const float peak = *std::max_element(out.begin(), out.end());
    const auto last = std::find_if(out.rbegin(), out.rend(), [peak](float y) { return y > 1.0e-3f * peak; });
    const auto lastIndex = static_cast<long>(std::distance(last, out.rend())) - 1;
    return static_cast<double>(lastIndex - burst) / rate;
}

TEST(HostAnswers, TailCoversWhatTheDelayAndReverbRingOnFor)
{
    struct Case
    {
        float reverb, delayMix;
        double tempo, listenSeconds;
    };
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    for (const Case c : {Case{0.5f, 0.0f, 120.0, 7.0}, Case{0.0f, 1.0f, 240.0, 14.0}, Case{0.3f, 0.5f, 90.0, 10.0}})
    {
        auto processor = preparedProcessor(rate, blockSize);
        TempoPlayHead playHead(c.tempo);
        processor->setPlayHead(&playHead);
        // The gate closes after the burst, so nothing but the effects rings on.
        setParameter(processor->apvts, "noise gate", -60.0f);
        setParameter(processor->apvts, "reverb", c.reverb);
        setParameter(processor->apvts, "delay mix", c.delayMix);
        const double measured = measureTail(*processor, rate, blockSize, c.listenSeconds);
        const double reported = processor->getTailLengthSeconds();
        EXPECT_GE(reported, measured) << c.reverb << " reverb, " << c.delayMix << " delay";
        // Each effect's decay is counted from its own level, below the loudest sound: the report is longer.
        EXPECT_LE(reported, 3.0 * measured) << c.reverb << " reverb, " << c.delayMix << " delay";
        processor->setPlayHead(nullptr);
    }

    auto dry = preparedProcessor(rate, blockSize);
    setParameter(dry->apvts, "reverb", 0.0f);
    setParameter(dry->apvts, "delay mix", 0.0f);
    EXPECT_EQ(dry->getTailLengthSeconds(), 0.0);
    // Before any block brings a tempo, the delay is taken at the longest echo it can hold: 3 s a repeat.
    setParameter(dry->apvts, "delay mix", 1.0f);
    EXPECT_GE(dry->getTailLengthSeconds(), 3.0 * 20);
}

// What the host sets reaches the amp model and the factory cabinet once the message thread looks, as
// the editor's own controls do; a user cabinet chosen last is kept, as a restored session keeps it.
TEST(HostAnswers, HostChangesOfAmpAndCabinetReachTheSelection)
{
    auto processor = preparedProcessor(48000.0, 512);
    auto& p = *processor;
    setParameter(p.apvts, "amp smooth", 0.0f);
    p.apvts.state.setProperty("lastTouchedDropdown", true, nullptr);

    setParameter(p.apvts, "is amp 1", 1.0f);
    setParameter(p.apvts, "amp gain", 3.0f);
    p.hostAutomation.followChanges();
    EXPECT_EQ(p.modelIndex.load(), 4);
    EXPECT_TRUE(p.ampStage.hasPendingModel());
    EXPECT_EQ(kez::test::parameterValue(p.apvts, "amp smooth"), 1.0f) << "a whole step fades as the knob would";

    setParameter(p.apvts, "is amp 1", 0.0f);
    p.hostAutomation.followChanges();
    EXPECT_EQ(p.modelIndex.load(), 19 + 4);

    setParameter(p.apvts, "ir selection", 18.0f);
    p.hostAutomation.followChanges();
    EXPECT_FALSE(p.irOn.load());
    setParameter(p.apvts, "ir selection", 5.0f);
    p.hostAutomation.followChanges();
    EXPECT_TRUE(p.irOn.load());
    EXPECT_EQ(p.factoryIRBox.getSelectedId(), 6);
    std::shared_ptr<dsp::ImpulseResponse> published;
    ASSERT_TRUE(p.pendingIR.take(published));
    EXPECT_EQ(published, p.factoryIRs[5]);

    p.apvts.state.setProperty("lastTouchedDropdown", false, nullptr);
    setParameter(p.apvts, "ir selection", 9.0f);
    p.hostAutomation.followChanges();
    EXPECT_FALSE(p.pendingIR.holdsPublication());
    EXPECT_EQ(p.factoryIRBox.getSelectedId(), 6);
}
} // namespace
