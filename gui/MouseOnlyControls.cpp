#include "gui/MouseOnlyControls.h"

namespace Gui
{
void makeMouseOnly(juce::Component& root)
{
    root.setWantsKeyboardFocus(false);
    for (auto* child : root.getChildren())
        makeMouseOnly(*child);
}
} // namespace Gui
