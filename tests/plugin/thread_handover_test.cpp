#include <atomic>
#include <cmath>
#include <thread>

#include "plugin/effects/TunerProcessor.h"
#include "tests/plugin/state_presets_support.h"

namespace juce
{
// JUCE's own step of its message loop; the test thread plays the message thread with it.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
// Every hand-over at once, as a host drives the plug-in: the audio thread plays blocks while a host
// thread restores and saves state and the message thread selects models and cabinets, toggles the tuner
// and reads the meters and tuner readings. Run under ThreadSanitizer, this shows each hand-over free of
// data races; in any build the output stays finite and no thread waits for ever.
class ThreadHandOverTest : public kez::test::SharedProcessorTest
{
};

juce::MemoryBlock stateWith(EqAudioProcessor& processor, float ampGain, bool amp1, float irSelection)
{
    auto tree = processor.apvts.copyState();
    for (auto child : tree)
    {
        const auto id = child.getProperty("id").toString();
        if (id == ParameterIds::ampGain)
            child.setProperty("value", ampGain, nullptr);
        else if (id == ParameterIds::isAmp1)
            child.setProperty("value", amp1 ? 1 : 0, nullptr);
        else if (id == ParameterIds::irSelection)
            child.setProperty("value", irSelection, nullptr);
    }
    tree.setProperty("size", amp1 ? 0.5 : 1.0, nullptr);
    return kez::test::blockOf(tree);
}

TEST_F(ThreadHandOverTest, AudioHostAndMessageThreadsShareTheProcessor)
{
    constexpr int blockSize = 256;
    constexpr int numRestores = 12;
    processor->prepareToPlay(48000.0, blockSize);
    const juce::MemoryBlock states[] = {stateWith(*processor, 2.5f, true, 3.0f),
                                        stateWith(*processor, 7.0f, false, 11.0f)};

    std::atomic<bool> hostDone{false};
    std::atomic<bool> nonFinite{false};
    std::atomic<int> blocksPlayed{0};
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, blockSize);
            juce::MidiBuffer midi;
            for (int n = 0; !hostDone.load() || n < 64; ++n)
            {
                for (int channel = 0; channel < 2; ++channel)
                    for (int i = 0; i < blockSize; ++i)
                        buffer.setSample(channel, i, 0.3f * std::sin(0.05f * static_cast<float>(n * blockSize + i)));
                processor->processBlock(buffer, midi);
                for (int channel = 0; channel < 2; ++channel)
                    for (int i = 0; i < blockSize; ++i)
                        if (!std::isfinite(buffer.getSample(channel, i)))
                            nonFinite = true;
                ++blocksPlayed;
            }
        });
    std::thread host(
        [&]
        {
            juce::MemoryBlock saved;
            for (int i = 0; i < numRestores; ++i)
            {
                kez::test::restore(*processor, states[i % 2]);
                processor->getStateInformation(saved);
            }
            hostDone = true;
        });

    for (int tick = 0; !hostDone.load(); ++tick)
    {
        kez::test::setParameter(processor->apvts, ParameterIds::ampGain, 1.0f + 0.5f * static_cast<float>(tick % 19));
        processor->setAmp();
        processor->publishIR(processor->factoryIRs, tick % (static_cast<int>(processor->factoryIRs.size()) + 1));
        processor->tunerEnabled = tick % 3 != 0;
        processor->tunerReferencePitch = 440.0f + static_cast<float>(tick % 5);
        processor->presetFadeRequested = tick % 7 == 0;
        EXPECT_LE(processor->getInputLevel(), 100.0f);
        EXPECT_LE(processor->getOutputLevel(), 100.0f);
        const auto reading = processor->tuner.reading();
        EXPECT_TRUE(std::isfinite(reading.cents));
        juce::dispatchNextMessageOnSystemQueue(true);
    }
    host.join();
    audio.join();

    processor->tunerEnabled = false;
    EXPECT_FALSE(nonFinite.load());
    EXPECT_GE(blocksPlayed.load(), 64);
    // The last restore holds: its amp selection is what a save writes.
    EXPECT_EQ(kez::test::parameterValue(processor->apvts, ParameterIds::isAmp1) > 0.5f, (numRestores - 1) % 2 == 0);
}
} // namespace
