#pragma once

#include <juce_core/juce_core.h>

#include "plugin/ParameterIds.h"

// Keys the editor uses beyond the host parameters.
namespace EditorKeys
{
// The preset slots' second identifier: it names no parameter, so writing it reaches nothing.
inline constexpr const char* presetSelection = "preset selection";

// Knobs whose double-click puts back 0 rather than the parameter's default.
inline const juce::StringArray resetToZero{ParameterIds::compressor, ParameterIds::reverb,    ParameterIds::delayMix,
                                           ParameterIds::chorusMix,  ParameterIds::eq1,       ParameterIds::eq2,
                                           ParameterIds::inputGain,  ParameterIds::outputGain};
} // namespace EditorKeys

namespace StateProperties
{
inline const juce::Identifier size{"size"};
inline const juce::Identifier lastBottomButton{"lastBottomButton"};
inline const juce::Identifier lastPresetButton{"lastPresetButton"};
} // namespace StateProperties
