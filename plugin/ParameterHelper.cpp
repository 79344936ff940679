#include "plugin/ParameterHelper.h"

namespace Utility
{
namespace
{
struct FloatSpec
{
    const char* id;
    const char* name;
    float minimum;
    float maximum;
    float step;
    float defaultValue;
};

struct IntSpec
{
    const char* id;
    const char* name;
    int minimum;
    int maximum;
    int defaultValue;
};

struct BoolSpec
{
    const char* id;
    const char* name;
    bool defaultValue;
};

std::unique_ptr<juce::RangedAudioParameter> makeFloat(const FloatSpec& s)
{
    return std::make_unique<juce::AudioParameterFloat>(
        juce::ParameterID{s.id}, s.name, juce::NormalisableRange<float>(s.minimum, s.maximum, s.step), s.defaultValue);
}

std::unique_ptr<juce::RangedAudioParameter> makeInt(const IntSpec& s)
{
    return std::make_unique<juce::AudioParameterInt>(juce::ParameterID{s.id}, s.name, s.minimum, s.maximum,
                                                     s.defaultValue);
}

std::unique_ptr<juce::RangedAudioParameter> makeBool(const BoolSpec& s)
{
    return std::make_unique<juce::AudioParameterBool>(juce::ParameterID{s.id}, s.name, s.defaultValue);
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout ParameterHelper::createParameterLayout()
{
    // The two tone defaults sit just above the step grid on purpose: stored states and presets carry them.
    const float eq2Default = 0.9000001f;
    const float eq1Default = 1.4000001f;

    std::vector<std::unique_ptr<juce::RangedAudioParameter>> parameters;
    parameters.push_back(makeFloat({"input gain", "Input Gain", -20.0f, 20.0f, 0.1f, 0.0f}));
    parameters.push_back(makeFloat({"output gain", "Output Gain", -24.0f, 24.0f, 0.1f, 0.0f}));
    parameters.push_back(makeFloat({"eq2", "eq2", -6.0f, 6.0f, 0.1f, eq2Default}));
    parameters.push_back(makeFloat({"eq1", "eq1", -6.0f, 6.0f, 0.1f, eq1Default}));
    parameters.push_back(makeFloat({"reverb", "Reverb", 0.0f, 1.0f, 0.01f, 0.26f}));
    parameters.push_back(makeFloat({"chorus mix", "Chorus Mix", 0.0f, 1.0f, 0.01f, 0.0f}));
    parameters.push_back(makeFloat({"compressor", "Compressor", 0.0f, 1.0f, 0.01f, 0.0f}));
    parameters.push_back(makeFloat({"delay mix", "Delay Mix", 0.0f, 1.0f, 0.01f, 0.0f}));
    parameters.push_back(makeFloat({"delay feedback", "Delay Feedback", 0.0f, 1.0f, 0.01f, 0.3f}));
    parameters.push_back(makeInt({"delay timing", "Delay Timing", 0, 16, 10}));
    parameters.push_back(makeFloat({"amp gain", "Amp Gain", 1.0f, 10.0f, 0.1f, 7.0f}));
    parameters.push_back(makeFloat({"boost gain", "Boost Amp Gain", 1.0f, 10.0f, 0.5f, 1.0f}));
    parameters.push_back(makeBool({"is amp 1", "is amp 1", true}));
    parameters.push_back(makeBool({"is eq 1", "is eq 1", true}));
    parameters.push_back(makeBool({"is fx 1", "is fx 1", false}));
    parameters.push_back(makeBool({"amp smooth", "Amp Smooth", false}));
    parameters.push_back(makeInt({"ir selection", "IR Selection", 0, 18, 3}));
    parameters.push_back(makeInt({"custom ir selection", "Custom IR Selection", 1, 100, 1}));
    parameters.push_back(makeInt({"model id", "Model Index", 0, 100, 0}));
    parameters.push_back(makeFloat({"noise gate", "Noise Gate", -100.0f, 0.0f, 0.1f, -72.4f}));
    parameters.push_back(makeBool({"p1 state", "P1 State", true}));
    parameters.push_back(makeBool({"p2 state", "P2 State", false}));
    parameters.push_back(makeBool({"p3 state", "P3 State", false}));
    parameters.push_back(makeBool({"p4 state", "P4 State", false}));
    parameters.push_back(makeBool({"p5 state", "P5 State", false}));
    parameters.push_back(makeBool({"gain state", "Gain State", false}));
    parameters.push_back(makeBool({"gate state", "Gate State", false}));
    parameters.push_back(makeBool({"eq state", "EQ State", false}));
    parameters.push_back(makeBool({"ir visibility", "IR Visibility", false}));
    parameters.push_back(makeBool({"reverb state", "Reverb State", false}));
    parameters.push_back(makeBool({"delay state", "Delay State", false}));
    parameters.push_back(makeBool({"fx state", "FX State", false}));
    parameters.push_back(makeBool({"back state", "Back State", false}));
    parameters.push_back(makeBool({"is pre gate", "is pre gate", false}));
    return {parameters.begin(), parameters.end()};
}
} // namespace Utility
