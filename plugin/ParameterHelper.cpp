/*
 * Builds the host parameter layout from small spec records. Each spec struct carries an
 * identifier, a display name and either a range or a default, and a matching factory turns it into
 * the JUCE parameter object. createParameterLayout pushes the parameters in a fixed order, which
 * becomes the host's parameter order, and builds the layout from that list. Float ranges snap to
 * their step, integer ranges include both limits, and bools carry only a default.
 */
#include "plugin/ParameterHelper.h"

#include "plugin/ParameterIds.h"

namespace Utility
{
namespace
{
// One float parameter: the range runs from minimum to maximum and snaps to multiples of step
// counted from minimum.
struct FloatSpec
{
    const char* id;
    const char* name;
    float minimum;
    float maximum;
    float step;
    float defaultValue;
};

// An integer parameter whose range includes both limits.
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

// Adds the parameters in the order the host lists them. Moving a line changes that order, while
// the identifiers keep saved values attached to the right parameter.
juce::AudioProcessorValueTreeState::ParameterLayout ParameterHelper::createParameterLayout()
{
    // The two tone defaults sit just above the step grid on purpose: stored states and presets carry them.
    const float eq2Default = 0.9000001f;
    const float eq1Default = 1.4000001f;

    std::vector<std::unique_ptr<juce::RangedAudioParameter>> parameters;
    parameters.push_back(makeFloat({ParameterIds::inputGain, "Input Gain", -20.0f, 20.0f, 0.1f, 0.0f}));
    parameters.push_back(makeFloat({ParameterIds::outputGain, "Output Gain", -24.0f, 24.0f, 0.1f, 0.0f}));
    parameters.push_back(makeFloat({ParameterIds::eq2, "eq2", -6.0f, 6.0f, 0.1f, eq2Default}));
    parameters.push_back(makeFloat({ParameterIds::eq1, "eq1", -6.0f, 6.0f, 0.1f, eq1Default}));
    parameters.push_back(makeFloat({ParameterIds::reverb, "Reverb", 0.0f, 1.0f, 0.01f, 0.26f}));
    parameters.push_back(makeFloat({ParameterIds::chorusMix, "Chorus Mix", 0.0f, 1.0f, 0.01f, 0.0f}));
    parameters.push_back(makeFloat({ParameterIds::compressor, "Compressor", 0.0f, 1.0f, 0.01f, 0.0f}));
    parameters.push_back(makeFloat({ParameterIds::delayMix, "Delay Mix", 0.0f, 1.0f, 0.01f, 0.0f}));
    parameters.push_back(makeFloat({ParameterIds::delayFeedback, "Delay Feedback", 0.0f, 1.0f, 0.01f, 0.3f}));
    // 0 to 16 gives 17 timing steps, and the default 10 is the eleventh of them.
    parameters.push_back(makeInt({ParameterIds::delayTiming, "Delay Timing", 0, 16, 10}));
    parameters.push_back(makeFloat({ParameterIds::ampGain, "Amp Gain", 1.0f, 10.0f, 0.1f, 7.0f}));
    // A step of 0.5 over 1 to 10 leaves 19 legal values: 1, 1.5, ..., 10.
    parameters.push_back(makeFloat({ParameterIds::boostGain, "Boost Amp Gain", 1.0f, 10.0f, 0.5f, 1.0f}));
    parameters.push_back(makeBool({ParameterIds::isAmp1, "is amp 1", true}));
    parameters.push_back(makeBool({ParameterIds::isEq1, "is eq 1", true}));
    parameters.push_back(makeBool({ParameterIds::isFx1, "is fx 1", false}));
    parameters.push_back(makeBool({ParameterIds::ampSmooth, "Amp Smooth", false}));
    // The integer range 0 to 18 gives 19 selectable values, with a default of 3.
    parameters.push_back(makeInt({ParameterIds::irSelection, "IR Selection", 0, 18, 3}));
    // This range starts at 1, unlike IR Selection, so the default 1 is also its lowest value.
    parameters.push_back(makeInt({ParameterIds::customIrSelection, "Custom IR Selection", 1, 100, 1}));
    // The display name "Model Index" differs from the identifier "model id", and only the
    // identifier links saved states to this parameter.
    parameters.push_back(makeInt({ParameterIds::modelId, "Model Index", 0, 100, 0}));
    // The default -72.4 lies on the 0.1 grid counted from -100, 276 steps up.
    parameters.push_back(makeFloat({ParameterIds::noiseGate, "Noise Gate", -100.0f, 0.0f, 0.1f, -72.4f}));
    parameters.push_back(makeBool({ParameterIds::p1State, "P1 State", true}));
    parameters.push_back(makeBool({ParameterIds::p2State, "P2 State", false}));
    parameters.push_back(makeBool({ParameterIds::p3State, "P3 State", false}));
    parameters.push_back(makeBool({ParameterIds::p4State, "P4 State", false}));
    parameters.push_back(makeBool({ParameterIds::p5State, "P5 State", false}));
    parameters.push_back(makeBool({ParameterIds::gainState, "Gain State", false}));
    parameters.push_back(makeBool({ParameterIds::gateState, "Gate State", false}));
    parameters.push_back(makeBool({ParameterIds::eqState, "EQ State", false}));
    parameters.push_back(makeBool({ParameterIds::irVisibility, "IR Visibility", false}));
    parameters.push_back(makeBool({ParameterIds::reverbState, "Reverb State", false}));
    parameters.push_back(makeBool({ParameterIds::delayState, "Delay State", false}));
    parameters.push_back(makeBool({ParameterIds::fxState, "FX State", false}));
    parameters.push_back(makeBool({ParameterIds::backState, "Back State", false}));
    parameters.push_back(makeBool({ParameterIds::isPreGate, "is pre gate", false}));
    // Builds the layout from the vector's elements in push order.
    return {parameters.begin(), parameters.end()};
}
} // namespace Utility
