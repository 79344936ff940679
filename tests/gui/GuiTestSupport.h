#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "gui/PluginEditor.h"
#include "plugin/PluginProcessor.h"
#include "plugin/StateBlock.h"

namespace juce
{
// JUCE's own step of its message loop; the test thread plays the message thread with it.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace kez::test
{
// One processor per test and, on demand, its editor made active the way a host opens it.
class EditorTest : public ::testing::Test
{
public:
    // Plays the message thread until done() holds, or for at most about 20 s.
    static void runMessagesUntil(const std::function<bool()>& done)
    {
        for (int i = 0; i < 20000 && !done(); ++i)
            if (!juce::dispatchNextMessageOnSystemQueue(true))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    static void runMessagesFor(int milliseconds)
    {
        const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(milliseconds);
        runMessagesUntil([end] { return juce::Time::getMillisecondCounter() >= end; });
    }

protected:
    void SetUp() override { processor = std::make_unique<EqAudioProcessor>(); }

    void TearDown() override
    {
        closeEditor();
        processor.reset();
    }

    EqAudioProcessorEditor& openEditor()
    {
        closeEditor();
        editor.reset(dynamic_cast<EqAudioProcessorEditor*>(processor->createEditorIfNeeded()));
        return *editor;
    }

    void closeEditor()
    {
        if (editor != nullptr)
            processor->editorBeingDeleted(editor.get());
        editor.reset();
    }

    juce::AudioProcessorValueTreeState& tree() { return processor->apvts; }
    float parameter(const char* id) { return tree().getRawParameterValue(id)->load(); }
    void setParameter(const char* id, float value)
    {
        auto* p = tree().getParameter(id);
        p->setValueNotifyingHost(p->convertTo0to1(value));
    }

    std::unique_ptr<EqAudioProcessor> processor;
    std::unique_ptr<EqAudioProcessorEditor> editor;
};

// Counts what the processor tells a host: parameter changes and the gestures around them.
struct HostCounter : juce::AudioProcessorListener
{
    explicit HostCounter(juce::AudioProcessor& processorToWatch) : processor(processorToWatch)
    {
        processor.addListener(this);
    }
    ~HostCounter() override { processor.removeListener(this); }
    HostCounter(const HostCounter&) = delete;
    HostCounter& operator=(const HostCounter&) = delete;

    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override { ++changes; }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int) override { ++gestureBegins; }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int) override { ++gestureEnds; }

    juce::AudioProcessor& processor;
    int changes = 0;
    int gestureBegins = 0;
    int gestureEnds = 0;
};

// A mouse event at a position of a component, with the given modifier keys and buttons, at a time.
inline juce::MouseEvent mouseEventAt(juce::Component& component, juce::Point<float> position, juce::ModifierKeys keys,
                                     juce::Time when, int numberOfClicks)
{
    return {juce::Desktop::getInstance().getMainMouseSource(),
            position,
            keys,
            juce::MouseInputSource::defaultPressure,
            juce::MouseInputSource::defaultOrientation,
            juce::MouseInputSource::defaultRotation,
            juce::MouseInputSource::defaultTiltX,
            juce::MouseInputSource::defaultTiltY,
            &component,
            &component,
            when,
            position,
            when,
            numberOfClicks,
            false};
}

// A press of the main mouse button at a position of a component, with the given modifier keys.
inline juce::MouseEvent pressAt(juce::Component& component, juce::Point<float> position, juce::ModifierKeys keys)
{
    return mouseEventAt(component, position, keys.withFlags(juce::ModifierKeys::leftButtonModifier),
                        juce::Time::getCurrentTime(), 1);
}

// The mouse over a position of a component with no button held, as a wheel turn comes.
inline juce::MouseEvent hoverAt(juce::Component& component, juce::Point<float> position,
                                juce::Time when = juce::Time::getCurrentTime())
{
    return mouseEventAt(component, position, {}, when, 0);
}

// The colour of one pixel of a component drawn on its own.
inline juce::Colour pixelOf(juce::Component& component, int x, int y)
{
    return component.createComponentSnapshot(component.getLocalBounds(), false, 1.0f).getPixelAt(x, y);
}

// A short mono impulse response: a decaying click.
inline void writeMonoWav(const juce::File& file)
{
    juce::AudioBuffer<float> samples(1, 64);
    for (int i = 0; i < samples.getNumSamples(); ++i)
        samples.setSample(0, i, 0.5f * std::pow(0.8f, static_cast<float>(i)));
    auto stream = file.createOutputStream();
    ASSERT_NE(stream, nullptr);
    std::unique_ptr<juce::AudioFormatWriter> writer{
        juce::WavAudioFormat().createWriterFor(stream.release(), 48000.0, 1, 16, {}, 0)};
    ASSERT_NE(writer, nullptr);
    ASSERT_TRUE(writer->writeFromAudioSampleBuffer(samples, 0, samples.getNumSamples()));
}

// The state tree of a state block, as a host keeps it.
inline juce::ValueTree treeOf(const juce::MemoryBlock& block)
{
    const auto xml = StateBlock::read(block.getData(), static_cast<int>(block.getSize()));
    return xml == nullptr ? juce::ValueTree() : juce::ValueTree::fromXml(*xml);
}

// A state's properties and parameter values, a line each and sorted; a value to four decimals, since a knob
// of an open window may give its parameter back rounded in the last float bit.
inline juce::String stateText(const juce::ValueTree& state)
{
    juce::StringArray lines;
    for (int i = 0; i < state.getNumProperties(); ++i)
        lines.add(state.getPropertyName(i).toString() + " = " + state[state.getPropertyName(i)].toString());
    for (const auto& child : state)
        lines.add("PARAM " + child["id"].toString() + " = " +
                  (child.hasProperty("value") ? juce::String(child["value"].toString().getDoubleValue(), 4) : "none"));
    lines.sort(false);
    return lines.joinIntoString("\n");
}
} // namespace kez::test
