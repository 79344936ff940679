#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Writes a parameter at once and tells the host. The tree's value objects only follow the parameter
// on a timer, so a write through them that equals their stale copy is dropped and never reaches the
// parameter; the editor therefore writes the parameter itself. A missing parameter is written nowhere,
// and an unchanged one is left alone so the host hears of no change outside a gesture.
inline void writeParameter(juce::AudioProcessorValueTreeState& tree, const juce::String& id, float value)
{
    auto* parameter = tree.getParameter(id);
    if (parameter == nullptr)
        return;
    const float normalised = parameter->convertTo0to1(value);
    if (!juce::approximatelyEqual(parameter->getValue(), normalised))
        parameter->setValueNotifyingHost(normalised);
}
