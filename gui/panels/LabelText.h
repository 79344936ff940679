#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Gui
{
// Sets the text of one of the main knob's lines that a panel may have been given, telling no listener.
inline void setLabel(juce::Label* label, const juce::String& text)
{
    if (label != nullptr)
        label->setText(text, juce::dontSendNotification);
}
} // namespace Gui
