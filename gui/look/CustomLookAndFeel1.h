#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The look of the main panel's hidden text buttons and cabinet lists; the panel sets its colours.
class CustomLookAndFeel1 : public juce::LookAndFeel_V4
{
};
