#include "gui/panels/Dialogs.h"

namespace Gui
{
Dialogs Dialogs::alertWindows()
{
    Dialogs dialogs;
    dialogs.confirm = [](const juce::String& title, const juce::String& message, Answer answer)
    {
        juce::AlertWindow::showOkCancelBox(
            juce::MessageBoxIconType::QuestionIcon, title, message, "Yes", "No", nullptr,
            juce::ModalCallbackFunction::create([answer = std::move(answer)](int result) { answer(result != 0); }));
    };
    dialogs.inform = [](const juce::String& title, const juce::String& message)
    { juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, title, message); };
    return dialogs;
}
} // namespace Gui
