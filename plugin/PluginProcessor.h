#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "plugin/HostAutomationFollower.h"
#include "plugin/KeepAliveSlot.h"
#include "plugin/ParameterIds.h"
#include "plugin/PresetManager.h"
#include "plugin/RefusedCabinetFile.h"
#include "plugin/ReplacementSequence.h"
#include "plugin/SharedString.h"
#include "plugin/StateRestore.h"

namespace dsp
{
class ImpulseResponse;
}
class AmpStage;
class BypassDelay;
class CabinetLibrary;
struct KezNeuralDsp;
class SignalChain;
class SuperChorus;
class TunerProcessor;

// The host-facing shell: buses, parameters, state, the amp model table, and the names through which the
// editor reaches the signal chain and the cabinets.
class EqAudioProcessor : public juce::AudioProcessor
{
public:
    enum FxMode : int
    {
        delayMode = 0,
        reverbMode = 1,
        chorusMode = 2
    };

    // The name of the one program, which hosts and validators show.
    static constexpr const char* programName = "Default";

    EqAudioProcessor();
    ~EqAudioProcessor() override;

    const juce::String getName() const override { return "Kez Tavix"; }
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    // The input delayed by the reported latency, mono input on both sides: what processing would align to.
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlockBypassed;
    // The cabinet, delay and reverb tails at their current settings.
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int index) override { return index == 0 ? programName : juce::String(); }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    // Amp models
    void setAmp();

    // Cabinets
    void loadIR(int index, double unusedSampleRate);
    void resampleFactoryIRs(double sampleRate);
    void resampleUserIRs(double sampleRate);
    juce::StringArray loadUserIRsFromDirectory(const juce::String& path);
    void restoreIRFromState();
    // Publishes entry index of a host-rate list: a valid index sets the cabinet on, any other turns it off.
    // A file the WAV reader refused is never taken: what plays keeps playing.
    void publishIR(const std::vector<std::shared_ptr<dsp::ImpulseResponse>>& list, int index);
    // Why user file index cannot be the cabinet, in a player's words; empty when it can.
    juce::String userIRProblem(int index) const;
    // The user file that the last re-selection from the state named but could not use (the cabinet is
    // bypassed then); nothing when it named no such file.
    const std::optional<RefusedCabinetFile>& refusedCabinetFile() const;

    void setFxMode(FxMode mode);
    // Message thread: takes the effects mode from the state's "currentFxMode", as a restore or a preset left
    // it; the former value 3 means chorus.
    void adoptFxModeFromState();
    static constexpr int formerChorusMode = 3;
    void setEqBandQs();

    double getHostSampleRate() const { return hostSampleRate.load(); }
    float getInputLevel() const;
    float getOutputLevel() const;

private:
    // Declared before the cabinets, which read it.
    std::atomic<double> hostSampleRate{48000.0};

public:
    juce::AudioProcessorValueTreeState apvts;

private:
    // Declared here, after the tree they read and before the names below that refer into them.
    std::unique_ptr<CabinetLibrary> cabinets;
    std::unique_ptr<SignalChain> chain;
    std::unique_ptr<BypassDelay> bypassDelay;

public:
    // Marks every replacement of the whole state, which the audio thread must not read half-way.
    ReplacementSequence stateReplacements;
    std::unique_ptr<Service::PresetManager> presetManager;

    // Amp model table and selection
    std::vector<std::shared_ptr<KezNeuralDsp>> ampModels;
    std::atomic<int> modelIndex{0};
    AmpStage& ampStage;
    TunerProcessor& tuner;

    // Cabinets, kept by the cabinet library: the host-rate lists, the user files as read, the names, the
    // two boxes and the hand-over to the audio thread
    std::vector<std::shared_ptr<dsp::ImpulseResponse>>& factoryIRs;
    std::vector<std::shared_ptr<dsp::ImpulseResponse>>& userIRs;
    std::vector<std::shared_ptr<dsp::ImpulseResponse>>& userIRSources;
    std::vector<juce::String>& userIRFiles;
    juce::StringArray& factoryIRNames;
    juce::StringArray& userIRNames;
    KeepAliveSlot<dsp::ImpulseResponse>& pendingIR;
    std::atomic<bool>& irOn;
    juce::ComboBox& factoryIRBox;
    juce::ComboBox& customIRBox;
    juce::ComboBox*& lastTouchedIRBox;

    // Flags set by the editor, kept by the signal chain
    std::atomic<bool>& presetFadeRequested;
    std::atomic<bool>& tunerEnabled;
    std::atomic<bool>& tunerShown;
    std::atomic<float>& tunerReferencePitch;

    // State the editor keeps here between openings; a state restore writes it from a host thread.
    std::array<SharedString, 5> presetSlotNames;
    std::atomic<int> fxMode{chorusMode};
    SharedString mainKnobParameterID{ParameterIds::ampGain};
    std::atomic<bool> presetVisible{false};
    std::atomic<int> activePresetSlot{0};
    std::atomic<int> activeSectionButton{0};
    std::atomic<double> uiScale{0.75};
    std::atomic<bool> presetApplied{false};
    std::atomic<bool> editorRestoring{false};
    std::atomic<bool> firstSlotClick{true};
    // Set by a restore whose active slot does not hold the preset that plays (its preset is gone, or the state
    // names another): the editor lights no slot and names the state's own preset until a preset is loaded into a
    // slot.
    std::atomic<bool> activeSlotNotPlaying{false};
    StateRestore::EditorHandOff editorHandOff{*this};
    HostAutomationFollower hostAutomation;

    // Figures of the chain, readable for checks
    uint32_t getPresetFadeLength() const;
    int getGainRampLength() const;
    int getTunerMuteRampLength() const;
    int getMeterRampLength() const;
    bool hasChorusUnit() const;
    const SuperChorus& getChorusUnit() const;
    int getReverbWritePosition() const;
    const dsp::ImpulseResponse* getPlayingCabinet() const;

private:
    static constexpr double defaultTempo = 120.0;
    // Audio thread: the tempo of the host's latest position, which holds until the host gives another.
    std::optional<double> hostTempo();
    // Audio thread only; a new preparation keeps it, since a host that sends its position only when it
    // changes may not send it again.
    std::optional<double> lastHostTempo;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EqAudioProcessor)
};
