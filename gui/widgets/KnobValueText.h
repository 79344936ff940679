#pragma once

#include <juce_graphics/juce_graphics.h>

// Fills the two text lines of the main knob: the title as given and the value written the way the
// title's parameter reads ("7.0", "26%", "Off", "58%", "-12.0 dB", "OFF").
void makeDisplayString(const juce::String& title, float value, juce::AttributedString* titleOut,
                       juce::AttributedString* valueOut);

// The main knob's title line for the parameter it edits; empty for a parameter the knob never edits.
juce::String knobTitle(const juce::String& parameterID, bool ampOneSelected);
