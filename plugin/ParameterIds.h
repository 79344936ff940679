/*
 * Gives every host parameter identifier as an inline constexpr string, so each file that includes
 * the header shares one definition. This way the layout and the lookups by identifier use the same
 * text. A lookup such as getRawParameterValue matches the whole string, spaces and case included,
 * so a literal typed elsewhere instead of these constants would name no parameter.
 */
#pragma once

// The identifiers of the host parameters: the keys of saved states and presets, so never renamed.
namespace ParameterIds
{
inline constexpr const char* inputGain = "input gain";
inline constexpr const char* outputGain = "output gain";
inline constexpr const char* eq2 = "eq2";
inline constexpr const char* eq1 = "eq1";
inline constexpr const char* reverb = "reverb";
inline constexpr const char* chorusMix = "chorus mix";
inline constexpr const char* compressor = "compressor";
inline constexpr const char* delayMix = "delay mix";
inline constexpr const char* delayFeedback = "delay feedback";
inline constexpr const char* delayTiming = "delay timing";
inline constexpr const char* ampGain = "amp gain";
// The identifier "boost gain" differs from the display name "Boost Amp Gain"; only the identifier
// is the stored key.
inline constexpr const char* boostGain = "boost gain";
inline constexpr const char* isAmp1 = "is amp 1";
inline constexpr const char* isEq1 = "is eq 1";
inline constexpr const char* isFx1 = "is fx 1";
inline constexpr const char* ampSmooth = "amp smooth";
inline constexpr const char* irSelection = "ir selection";
inline constexpr const char* customIrSelection = "custom ir selection";
inline constexpr const char* modelId = "model id";
inline constexpr const char* noiseGate = "noise gate";
inline constexpr const char* p1State = "p1 state";
inline constexpr const char* p2State = "p2 state";
inline constexpr const char* p3State = "p3 state";
inline constexpr const char* p4State = "p4 state";
inline constexpr const char* p5State = "p5 state";
inline constexpr const char* gainState = "gain state";
inline constexpr const char* gateState = "gate state";
inline constexpr const char* eqState = "eq state";
inline constexpr const char* irVisibility = "ir visibility";
inline constexpr const char* reverbState = "reverb state";
inline constexpr const char* delayState = "delay state";
inline constexpr const char* fxState = "fx state";
inline constexpr const char* backState = "back state";
// The last of the 34 identifiers, each of which is used once in the layout.
inline constexpr const char* isPreGate = "is pre gate";
} // namespace ParameterIds
