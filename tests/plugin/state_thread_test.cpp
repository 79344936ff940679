#include <atomic>
#include <thread>

#include "tests/plugin/state_presets_support.h"

namespace juce
{
// JUCE's own step of its message loop; the test thread plays the message thread with it.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
class ScaleRecordingEditor : public juce::AudioProcessorEditor, public StateRestore::WindowScaleTarget
{
public:
    explicit ScaleRecordingEditor(juce::AudioProcessor& owner) : juce::AudioProcessorEditor(owner) {}

    void applyWindowScale(double scale) override
    {
        appliedScale = scale;
        onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
        setSize(static_cast<int>(980 * scale), static_cast<int>(980 * scale));
    }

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
} // namespace
