#include <atomic>
#include <functional>
#include <set>
#include <thread>

#include "tests/plugin/state_presets_support.h"

namespace juce
{
// JUCE's own step of its message loop; the test thread plays the message thread with it.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
class ScaleRecordingEditor : public juce::AudioProcessorEditor, public StateRestore::EditorRestoreTarget
{
public:
    explicit ScaleRecordingEditor(juce::AudioProcessor& owner) : juce::AudioProcessorEditor(owner) {}

    void applyWindowScale(double scale) override
    {
        appliedScale = scale;
        onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
        setSize(static_cast<int>(980 * scale), static_cast<int>(980 * scale));
    }

    void showState() override {}

    std::atomic<double> appliedScale{0.0};
    std::atomic<bool> onMessageThread{false};
};

class ProcessorWithRecordingEditor : public EqAudioProcessor
{
public:
    juce::AudioProcessorEditor* createEditor() override { return new ScaleRecordingEditor(*this); }
};

void runMessagesUntil(const std::function<bool()>& done)
{
    for (int i = 0; i < 20000 && !done(); ++i)
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(StateOnAHostThread, RestoreHandsTheEditorItsScaleOnTheMessageThread)
{
    ProcessorWithRecordingEditor processor;
    const std::unique_ptr<juce::AudioProcessorEditor> editor{processor.createEditorIfNeeded()};
    auto* recorder = dynamic_cast<ScaleRecordingEditor*>(editor.get());
    ASSERT_NE(recorder, nullptr);

    auto tree = processor.apvts.copyState();
    tree.setProperty("size", 0.5, nullptr);
    tree.setProperty("lastBottomButton", 2, nullptr);
    const auto block = kez::test::blockOf(tree);

    std::atomic<bool> finished{false};
    juce::MemoryBlock saved;
    std::thread host(
        [&]
        {
            kez::test::restore(processor, block);
            processor.getStateInformation(saved);
            finished = true;
        });
    runMessagesUntil([&] { return finished.load() && recorder->appliedScale.load() != 0.0; });
    host.join();

    EXPECT_EQ(recorder->appliedScale.load(), 0.5);
    EXPECT_TRUE(recorder->onMessageThread.load());
    EXPECT_EQ(editor->getWidth(), 490);
    EXPECT_EQ(processor.activeSectionButton.load(), 2);
    EXPECT_EQ(saved, kez::test::stateOf(processor));

    // On the message thread the editor follows at once.
    tree.setProperty("size", 1.0, nullptr);
    kez::test::restore(processor, kez::test::blockOf(tree));
    EXPECT_EQ(editor->getWidth(), 980);
}
// A state with its amp values set: the model they name in the amp model table.
juce::ValueTree withAmp(juce::ValueTree tree, bool amp1, float gain)
{
    tree.getChildWithProperty("id", ParameterIds::isAmp1).setProperty("value", amp1 ? 1.0f : 0.0f, nullptr);
    tree.getChildWithProperty("id", ParameterIds::ampGain).setProperty("value", gain, nullptr);
    return tree;
}

// Restores and preset loads that change both amp values race a running audio thread: each writes the two
// values one after the other, telling the host in between, yet the audio thread must only ever choose the
// model of the state before or after, never one of the old amp at the new gain or the other way round.
TEST(StateOnAHostThread, ReplacementsRacingTheAudioThreadOnlyChooseTheModelsTheyName)
{
    EqAudioProcessor processor;
    processor.prepareToPlay(48000.0, 32);
    const auto first = withAmp(processor.apvts.copyState(), true, 3.0f);   // amp 1 at 3.0: entry 4
    const auto second = withAmp(processor.apvts.copyState(), false, 8.0f); // amp 2 at 8.0: entry 33
    const std::set<int> named{4, 33};
    const auto firstBlock = kez::test::blockOf(first);
    const auto secondBlock = kez::test::blockOf(second);
    kez::test::restore(processor, firstBlock);
    ASSERT_TRUE(processor.presetManager->savePreset("Race First"));
    kez::test::restore(processor, secondBlock);
    ASSERT_TRUE(processor.presetManager->savePreset("Race Second"));

    struct Case
    {
        const char* what;
        std::function<void(bool)> replace;
    };
    const Case cases[] = {
        {"restores", [&](bool toFirst) { kez::test::restore(processor, toFirst ? firstBlock : secondBlock); }},
        {"preset loads",
         [&](bool toFirst) { processor.presetManager->loadPreset(toFirst ? "Race First" : "Race Second"); }},
    };
    for (const Case& c : cases)
    {
        std::atomic<bool> playing{true};
        std::atomic<int> strayChoices{0};
        std::thread audio(
            [&]
            {
                juce::AudioBuffer<float> block(2, 32);
                juce::MidiBuffer midi;
                while (playing.load())
                {
                    block.clear();
                    processor.processBlock(block, midi);
                    if (named.count(processor.modelIndex.load()) == 0)
                        ++strayChoices;
                }
            });
        for (int round = 0; round < 200; ++round)
            c.replace(round % 2 == 0);
        playing = false;
        audio.join();
        EXPECT_EQ(strayChoices.load(), 0) << c.what;
    }
    kez::test::removeUserPresets();
}
} // namespace
