#include <typeinfo>

#include "tests/gui/GuiTestSupport.h"

namespace
{
using kez::test::EditorTest;

// Every component of a tree, the root included, whatever it shows.
void collect(juce::Component& root, juce::Array<juce::Component*>& all)
{
    all.add(&root);
    for (auto* child : root.getChildren())
        collect(*child, all);
}

// A component that takes the keyboard focus would take it from a click on a knob too, and then fire on
// Return or Space: no part of the window may want it, in any section and with the tuner open.
TEST_F(EditorTest, NoPartOfTheWindowTakesTheKeyboardFocus)
{
    auto& window = openEditor();
    window.tuner.toggle();
    ASSERT_TRUE(window.tuner.panel.isVisible());

    juce::Array<juce::Component*> all;
    collect(window, all);
    ASSERT_GT(all.size(), 30);
    for (auto* component : all)
        EXPECT_FALSE(component->getWantsKeyboardFocus()) << typeid(*component).name() << " '" << component->getName()
                                                         << "' at " << component->getBounds().toString();
}
} // namespace
