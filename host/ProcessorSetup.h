#pragma once

#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>

#include "host/HostOptions.h"

class EqAudioProcessor;

namespace Host
{
// Each step returns an empty string on success, else the reason it failed.

// Creates the processor through the plug-in's factory function, as a host does.
std::unique_ptr<juce::AudioProcessor> createProcessor();

// Mono input plays mono in and stereo out, stereo input stereo in and stereo out.
juce::String applyBusLayout(juce::AudioProcessor& processor, int inputChannels);

juce::String restoreState(juce::AudioProcessor& processor, const juce::File& stateFile);

// Loads a preset and re-selects the cabinet from it, as the preset panel does.
juce::String loadPreset(EqAudioProcessor& processor, const juce::String& presetName);

// Sets the parameter whose id is setting.id to setting.value, given in the parameter's own units.
juce::String applySetting(juce::AudioProcessor& processor, const ParameterSetting& setting);
} // namespace Host
