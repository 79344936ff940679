/*
 * Clears keyboard-focus wanting across a component subtree by mutual recursion;
 * makeMouseOnlyInside leaves its top component untouched.
 */
#include "gui/MouseOnlyControls.h"

namespace Gui
{
void makeMouseOnly(juce::Component& root)
{
    root.setWantsKeyboardFocus(false);
    makeMouseOnlyInside(root);
}

void makeMouseOnlyInside(juce::Component& window)
{
    for (auto* child : window.getChildren())
        makeMouseOnly(*child);
}
} // namespace Gui
