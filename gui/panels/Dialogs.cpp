#include "gui/panels/Dialogs.h"

namespace Gui
{
Dialogs Dialogs::alertWindows(juce::Component& owner)
{
    // Without an associated component a window manager may put the box behind the plug-in's window.
    const juce::Component::SafePointer<juce::Component> associated(&owner);
    Dialogs dialogs;
    dialogs.confirm = [associated](const juce::String& title, const juce::String& message, Answer answer)
    {
        juce::AlertWindow::showOkCancelBox(
            juce::MessageBoxIconType::QuestionIcon, title, message, "Yes", "No", associated.getComponent(),
            juce::ModalCallbackFunction::create([answer = std::move(answer)](int result) { answer(result != 0); }));
    };
    dialogs.inform = [associated](const juce::String& title, const juce::String& message)
    {
        juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, title, message, {},
                                               associated.getComponent());
    };
    return dialogs;
}
} // namespace Gui
