#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Gui
{
// The editor's controls answer the mouse only, so none of them takes the keyboard focus. Otherwise a click on
// one that takes none (a knob) hands the focus to the first that does, and Return or Space, a host's transport
// key, fires it. Keys go on to the host instead. A text field that opens for typing (a label being edited)
// still takes the focus when it opens.
void makeMouseOnly(juce::Component& root);

// The same for everything inside a window of its own (the Standalone's), while the window itself keeps the
// focus it takes when shown: a window is active only while it or something in it holds the focus, and only an
// active window enables its title bar's close and minimise buttons. A click on a control leaves the focus with
// the window, which uses no key a control would (Return, Space, arrows), so those keys fire nothing.
void makeMouseOnlyInside(juce::Component& window);
} // namespace Gui
