#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Writes a parameter at once and tells the host. The tree's value objects only follow the parameter
// on a timer, so a write through them that equals their stale copy is dropped and never reaches the
// parameter; the editor therefore writes the parameter itself. A missing parameter is written nowhere.
inline void writeParameter(juce::AudioProcessorValueTreeState& tree, const juce::String& id, float value)
{
    if (auto* parameter = tree.getParameter(id))
        parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}
