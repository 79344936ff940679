#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace Utility
{
struct ParameterHelper
{
    // The 34 host parameters in host order; their identifiers are the keys of saved states and presets.
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
};
} // namespace Utility
