#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include "plugin/KezNeuralDsp.h"
#include "plugin/ModelFile.h"

namespace kez::test
{
// The processor owns GUI objects (the cabinet lists), so every test runs with JUCE's message thread set up.
inline void ensureJuceIsInitialised()
{
    static const juce::ScopedJuceInitialiser_GUI initialiser;
}

// A one-tap model file whose single weight scales the signal; the weight is written as the caller gives it.
inline std::string scalingModelFile(const std::string& weightText)
{
    return R"({"version": "0.7.0", "architecture": "Linear", "config": {"receptive_field": 1, "bias": false},)"
           R"( "weights": [)" + weightText + R"(], "sample_rate": 48000})";
}

inline std::shared_ptr<KezNeuralDsp> scalingModel(const std::string& weightText)
{
    const auto text = scalingModelFile(weightText);
    return Utility::createModelFromFile(text.data(), static_cast<int>(text.size()));
}

inline float parameterValue(juce::AudioProcessorValueTreeState& tree, const char* id)
{
    return tree.getRawParameterValue(id)->load();
}

inline void setParameter(juce::AudioProcessorValueTreeState& tree, const char* id, float value)
{
    auto* parameter = tree.getParameter(id);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}
} // namespace kez::test
