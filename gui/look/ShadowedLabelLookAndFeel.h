#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The standard label drawing with a sharp, translucent drop shadow of the glyphs beneath the text.
// At the smallest window the title "COMPRESSOR" is drawn 2 units smaller so that it fits.
class ShadowedLabelLookAndFeel : public juce::LookAndFeel_V4
{
public:
    void drawLabel(juce::Graphics& g, juce::Label& label) override;
    juce::Font getLabelFont(juce::Label& label) override;

    // Written by the main panel on every layout: true at the smallest window scale.
    bool smallWindow = false;
};
