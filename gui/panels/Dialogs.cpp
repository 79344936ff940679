#include "gui/panels/Dialogs.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace Gui
{
juce::Component& Dialogs::centreFor(juce::Component& owner)
{
    if (auto* window = owner.findParentComponentOfClass<juce::AudioProcessorEditor>())
        return *window;
    return owner;
}

Dialogs Dialogs::alertWindows(juce::Component& owner)
{
    // Without an associated component a window manager may put the box behind the plug-in's window. The
    // owner may not be inside the window yet, so the window is looked up when a box opens.
    const juce::Component::SafePointer<juce::Component> associated(&owner);
    const auto centre = [associated]() -> juce::Component*
    { return associated == nullptr ? nullptr : &centreFor(*associated); };
    Dialogs dialogs;
    dialogs.confirm = [centre](const juce::String& title, const juce::String& message, Answer answer)
    {
        juce::AlertWindow::showOkCancelBox(
            juce::MessageBoxIconType::QuestionIcon, title, message, "Yes", "No", centre(),
            juce::ModalCallbackFunction::create([answer = std::move(answer)](int result) { answer(result != 0); }));
    };
    dialogs.inform = [centre](const juce::String& title, const juce::String& message)
    { juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, title, message, {}, centre()); };
    return dialogs;
}
} // namespace Gui
