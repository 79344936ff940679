#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

// Names and colours shared by the processor, the preset manager and the editor.
namespace Constants
{
// The factory presets in their fixed order; entry i is embedded as the resource "_<i + 1>_preset".
extern const juce::StringArray factoryPresets;
constexpr int NUM_FACTORY_PRESETS = 31;

extern const juce::Colour lightColour;
extern const juce::Colour darkBackgroundColour;
} // namespace Constants
