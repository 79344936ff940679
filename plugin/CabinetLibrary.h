#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "dsp/impulse_response.h"
#include "plugin/CabinetStage.h"

// The cabinets: the 18 factory impulse responses and the WAV files of the user's folder, each kept as
// loaded and rendered for the host rate, the two combo boxes the editor shows, and the selection that
// the parameter tree and its state remember. A choice reaches the audio thread through the stage.
class CabinetLibrary
{
public:
    using IRList = std::vector<std::shared_ptr<dsp::ImpulseResponse>>;
    static constexpr int numFactoryIRs = 18;

    CabinetLibrary(juce::AudioProcessorValueTreeState& parameters, const std::atomic<double>& hostSampleRate);

    // Loads factory impulse response index (1 to 18) from the embedded resources, at 48 kHz.
    void loadIR(int index);
    void resampleFactoryIRs(double sampleRate);
    void resampleUserIRs(double sampleRate);
    // Reads the WAV files of the folder of the file at path; returns the names given to customIRBox,
    // "Off" last, or nothing when the folder holds none. A path that is no existing file bypasses the
    // cabinet.
    juce::StringArray loadUserIRsFromDirectory(const juce::String& path);
    // Selects the cabinet that the parameter tree and its state name.
    void restoreIRFromState();
    // Follows a change of "ir selection" while the factory list is the one chosen from last, as a state
    // restore would; a user cabinet chosen last stays.
    void followFactorySelection();
    // Publishes entry index of a host-rate list: a valid index sets the cabinet on, any other turns it off.
    void publishIR(const IRList& list, int index);

    CabinetStage& stage() { return cabinetStage; }

    IRList factoryIRs, factoryIRSources;
    IRList userIRs, userIRSources;
    std::vector<juce::String> userIRFiles;
    juce::StringArray factoryIRNames, userIRNames;
    juce::ComboBox factoryIRBox, customIRBox;
    juce::ComboBox* lastTouchedIRBox = &factoryIRBox;

private:
    void selectFactoryIR();

    juce::AudioProcessorValueTreeState& parameters;
    const std::atomic<double>& hostSampleRate;
    CabinetStage cabinetStage;
};
