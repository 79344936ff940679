#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Gui
{
// The editor's controls answer the mouse only, so none of them takes the keyboard focus. Otherwise a click on
// one that takes none (a knob) hands the focus to the first that does, and Return or Space, a host's transport
// key, fires it. Keys go on to the host instead. A text field that opens for typing (a label being edited)
// still takes the focus when it opens.
void makeMouseOnly(juce::Component& root);
} // namespace Gui
