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

    // With the delay and the reverb off, the cabinet still rings on for its response's length.
    auto dry = preparedProcessor(rate, blockSize);
    setParameter(dry->apvts, "noise gate", -60.0f);
    setParameter(dry->apvts, "reverb", 0.0f);
    setParameter(dry->apvts, "delay mix", 0.0f);
    ASSERT_TRUE(dry->irOn.load());
    const double cabinetRing = measureTail(*dry, rate, blockSize, 1.0);
    ASSERT_GT(cabinetRing, 0.01);
    EXPECT_GE(dry->getTailLengthSeconds(), cabinetRing);
    EXPECT_LE(dry->getTailLengthSeconds(), 0.5);
    setParameter(dry->apvts, "ir selection", 18.0f); // "Off"
    measureTail(*dry, rate, blockSize, 0.1);
    EXPECT_EQ(dry->getTailLengthSeconds(), 0.0) << "a cabinet that is off rings for nothing";
}

// The delay runs once the host's play head has given a position, and holds it while the host gives none; its
// echoes count only then. Before any block a play head promises one, at the longest echo the delay holds (3 s a
// repeat).
TEST(HostAnswers, TailCountsTheDelayOnlyWhenItCanRun)
{
    enum class Host
    {
        noPlayHead,
        positionInEveryBlock,
        positionInTheFirstBlockOnly,
        playHeadWithoutAPosition
    };
    struct Case
    {
        const char* what;
        Host host;
        int blocks;
        bool delayCounts;
    };
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    for (const Case c :
         {Case{"before any block, with a play head", Host::positionInEveryBlock, 0, true},
          Case{"before any block, without a play head", Host::noPlayHead, 0, false},
          Case{"after blocks with a play head", Host::positionInEveryBlock, 4, true},
          Case{"after a position in the first block only", Host::positionInTheFirstBlockOnly, 4, true},
          Case{"after blocks with a play head that gives no position", Host::playHeadWithoutAPosition, 4, false},
          Case{"after blocks without a play head", Host::noPlayHead, 4, false}})
    {
        auto processor = preparedProcessor(rate, blockSize);
        TempoPlayHead everyBlock(120.0);
        kez::test::IntermittentPlayHead firstBlockOnly{kez::test::FixedPlayHead::atTempo(120.0), 0};
        kez::test::FixedPlayHead noPosition{std::nullopt};
        if (c.host == Host::positionInEveryBlock)
            processor->setPlayHead(&everyBlock);
        else if (c.host == Host::positionInTheFirstBlockOnly)
            processor->setPlayHead(&firstBlockOnly);
        else if (c.host == Host::playHeadWithoutAPosition)
            processor->setPlayHead(&noPosition);
        setParameter(processor->apvts, "reverb", 0.0f);
        setParameter(processor->apvts, "delay mix", 1.0f);
        juce::AudioBuffer<float> block(2, blockSize);
        juce::MidiBuffer midi;
        for (int b = 0; b < c.blocks; ++b)
        {
            firstBlockOnly.startBlock(b);
            block.clear();
            processor->processBlock(block, midi);
        }
        const double tail = processor->getTailLengthSeconds();
        if (c.delayCounts)
            EXPECT_GE(tail, c.blocks == 0 ? 3.0 * 20 : 2.0) << c.what;
        else
            EXPECT_LT(tail, 0.5) << c.what << ": the cabinet alone";
        processor->setPlayHead(nullptr);
    }
}

// What the host sets reaches the amp model and the factory cabinet in the block it arrives in, with no
// message loop; a user cabinet chosen last is kept, as a restored session keeps it.
TEST(HostAnswers, HostChangesOfAmpAndCabinetApplyAtTheirBlock)
{
    auto processor = preparedProcessor(48000.0, 512);
    auto& p = *processor;
    juce::AudioBuffer<float> block(2, 512);
    juce::MidiBuffer midi;
    // Every block that applies a change allocates and frees nothing.
    const auto play = [&]
    {
        block.clear();
        const kez::test::AllocationCounter counter;
        p.processBlock(block, midi);
        EXPECT_EQ(counter.count(), 0u);
        EXPECT_EQ(counter.deallocations(), 0u);
    };
    play();
    setParameter(p.apvts, "amp smooth", 0.0f);
    p.apvts.state.setProperty("lastTouchedDropdown", true, nullptr);

    setParameter(p.apvts, "is amp 1", 1.0f);
    play();
    // A whole step away from what plays now, so that the model changes.
    const float gain = kez::test::parameterValue(p.apvts, "amp gain") > 5.0f ? 3.0f : 8.0f;
    const auto index = static_cast<size_t>((gain - 1.0f) * 2.0f);
    setParameter(p.apvts, "amp gain", gain);
    play();
    EXPECT_EQ(p.modelIndex.load(), static_cast<int>(index));
    EXPECT_EQ(p.ampStage.getCurrentModel(), p.ampModels[index]);
    // The audio thread sets the parameter itself; the host hears of it from the message thread.
    EXPECT_EQ(p.apvts.getParameter("amp smooth")->getValue(), 1.0f) << "a whole step fades as the knob would";
    // A change during a fade waits for it to end; once it has, the next change applies at its block.
    for (int settle = 0; settle < 100 && p.ampStage.getPreviousModel() != p.ampStage.getCurrentModel(); ++settle)
        play();

    setParameter(p.apvts, "is amp 1", 0.0f);
    play();
    EXPECT_EQ(p.modelIndex.load(), static_cast<int>(19 + index));
    EXPECT_EQ(p.ampStage.getCurrentModel(), p.ampModels[19 + index]);

    setParameter(p.apvts, "ir selection", 18.0f);
    play();
    EXPECT_FALSE(p.irOn.load());
    setParameter(p.apvts, "ir selection", 5.0f);
    play();
    EXPECT_TRUE(p.irOn.load());
    EXPECT_EQ(p.getPlayingCabinet(), p.factoryIRs[5].get());

    p.apvts.state.setProperty("lastTouchedDropdown", false, nullptr);
    setParameter(p.apvts, "ir selection", 9.0f);
    play();
    EXPECT_EQ(p.getPlayingCabinet(), p.factoryIRs[5].get());
    EXPECT_FALSE(p.pendingIR.holdsPublication());
}

// A render with host automation of the amp gain and the cabinet: each change is heard in the block it
// arrives in, and two renders of the same automation are the same to the bit.
TEST(HostAnswers, AutomationIsHeardAtItsBlockAndRendersRepeat)
{
    constexpr int blockSize = 256;
    constexpr int numBlocks = 40;
    constexpr int gainBlock = 10;
    constexpr int cabinetBlock = 20;
    const auto render = [](bool automate)
    {
        auto processor = preparedProcessor(48000.0, blockSize);
        const float cabinet = std::fmod(kez::test::parameterValue(processor->apvts, "ir selection") + 5.0f, 18.0f);
        juce::AudioBuffer<float> block(2, blockSize);
        juce::MidiBuffer midi;
        std::vector<float> out;
        for (int b = 0; b < numBlocks; ++b)
        {
            if (automate && b == gainBlock)
                setParameter(processor->apvts, "amp gain", 2.0f);
            if (automate && b == cabinetBlock)
                setParameter(processor->apvts, "ir selection", cabinet);
            for (int i = 0; i < blockSize; ++i)
            {
                const auto x = static_cast<float>(0.25 * std::sin(2.0 * M_PI * 110.0 * (b * blockSize + i) / 48000.0));
                block.setSample(0, i, x);
                block.setSample(1, i, x);
            }
            processor->processBlock(block, midi);
            out.insert(out.end(), block.getReadPointer(0), block.getReadPointer(0) + blockSize);
        }
        return out;
    };
    const auto first = render(true);
    const auto second = render(true);
    const auto plain = render(false);
    EXPECT_EQ(first, second) << "two renders of the same automation";
    const auto largestDifference = [&](int fromBlock, int toBlock)
    {
        float largest = 0.0f;
        for (auto i = static_cast<size_t>(fromBlock * blockSize); i < static_cast<size_t>(toBlock * blockSize); ++i)
            largest = std::max(largest, std::abs(first[i] - plain[i]));
        return largest;
    };
    EXPECT_EQ(largestDifference(0, gainBlock), 0.0f);
    EXPECT_GT(largestDifference(gainBlock, gainBlock + 1), 1.0e-4f) << "the gain is heard in its block";
    const auto untilCabinet = largestDifference(cabinetBlock - 1, cabinetBlock);
    EXPECT_GT(largestDifference(cabinetBlock, cabinetBlock + 1), 10.0f * untilCabinet + 1.0e-3f)
        << "the cabinet is heard in its block";
}
} // namespace
