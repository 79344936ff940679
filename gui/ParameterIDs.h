#pragma once

#include <juce_core/juce_core.h>

// The parameter ids and state properties the editor reads and writes.
namespace ParameterIDs
{
inline constexpr const char* inputGain = "input gain";
inline constexpr const char* outputGain = "output gain";
inline constexpr const char* ampGain = "amp gain";
inline constexpr const char* isAmp1 = "is amp 1";
inline constexpr const char* isPreGate = "is pre gate";
inline constexpr const char* isEq1 = "is eq 1";
inline constexpr const char* noiseGate = "noise gate";
inline constexpr const char* compressor = "compressor";
inline constexpr const char* eq1 = "eq1";
inline constexpr const char* eq2 = "eq2";
inline constexpr const char* irSelection = "ir selection";
inline constexpr const char* delayMix = "delay mix";
inline constexpr const char* reverb = "reverb";
inline constexpr const char* chorusMix = "chorus mix";
inline constexpr const char* presetSelection = "preset selection";

// Knobs whose double-click puts back 0 rather than the parameter's default.
inline const juce::StringArray resetToZero{compressor, reverb, delayMix, chorusMix, eq1, eq2, inputGain, outputGain};
} // namespace ParameterIDs

namespace StateProperties
{
inline const juce::Identifier size{"size"};
inline const juce::Identifier lastBottomButton{"lastBottomButton"};
inline const juce::Identifier lastPresetButton{"lastPresetButton"};
} // namespace StateProperties
