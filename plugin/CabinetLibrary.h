#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "dsp/impulse_response.h"
#include "plugin/CabinetStage.h"
#include "plugin/RefusedCabinetFile.h"

// The cabinets: the 18 factory impulse responses and the WAV files of the user's folder, each kept as
// loaded and rendered for the host rate, the two combo boxes the editor shows, and the selection that
// the parameter tree and its state remember. A choice reaches the audio thread through the stage.
class CabinetLibrary : private juce::ValueTree::Listener
{
public:
    using IRList = std::vector<std::shared_ptr<dsp::ImpulseResponse>>;
    static constexpr int numFactoryIRs = 18;

    CabinetLibrary(juce::AudioProcessorValueTreeState& parameters, const std::atomic<double>& hostSampleRate);
    ~CabinetLibrary() override;

    // Loads factory impulse response index (1 to 18) from the embedded resources, as read (at 48 kHz) and
    // rendered for the rate the factory list is at.
    void loadIR(int index);
    void resampleFactoryIRs(double sampleRate);
    void resampleUserIRs(double sampleRate);
    // Reads the WAV files of the folder of the file at path; returns the names given to customIRBox,
    // "Off" last, or nothing when the folder holds none. A path that is no existing file bypasses the
    // cabinet.
    juce::StringArray loadUserIRsFromDirectory(const juce::String& path);
    // Selects the cabinet that the parameter tree and its state name. The user list becomes the folder of the
    // user file the state names, and empty when it names none that exists, whatever the list held before.
    void restoreIRFromState();
    // Audio thread: plays factory entry selection (or turns the cabinet off, as publishIR does) while the
    // factory list is the one chosen from last; a user cabinet chosen last stays, as a restored session
    // keeps it.
    void followHostSelection(float selection);
    // Publishes entry index of a host-rate list: a valid index sets the cabinet on, any other turns it off.
    // An entry that cannot play (a file the WAV reader refused, samples without a usable rate, a response
    // that would play silence) is never taken: what plays keeps playing.
    void publishIR(const IRList& list, int index);

    // Why user file index cannot be the cabinet at the rate userIRs are rendered for, in a player's words;
    // empty when it can.
    juce::String userIRProblem(int index) const;

    // The user file that the last re-selection from the state named but could not use, which left the
    // cabinet bypassed; nothing when it named no such file.
    const std::optional<RefusedCabinetFile>& refusedStateFile() const { return refusedFile; }

    CabinetStage& stage() { return cabinetStage; }

    IRList factoryIRs, factoryIRSources;
    IRList userIRs, userIRSources;
    std::vector<juce::String> userIRFiles;
    juce::StringArray factoryIRNames, userIRNames;
    juce::ComboBox factoryIRBox, customIRBox;
    juce::ComboBox* lastTouchedIRBox = &factoryIRBox;

private:
    void forgetUserIRs();
    void selectFactoryIR();
    void selectUserIRFromState(const juce::String& path, bool off);
    // The state's "lastTouchedDropdown", mirrored for the audio thread whenever it is written or the
    // whole state is replaced (a restore, a preset).
    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected(juce::ValueTree& tree) override;
    void mirrorChosenList();

    juce::AudioProcessorValueTreeState& parameters;
    const std::atomic<double>& hostSampleRate;
    CabinetStage cabinetStage;
    std::atomic<bool> factoryListChosen{true};
    std::optional<RefusedCabinetFile> refusedFile;
    // The rate factoryIRs are rendered for: rendering them again for it would only replace entries that
    // the audio thread may be reading.
    double factoryRate = 48000.0;
};
