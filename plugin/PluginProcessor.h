#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "dsp/impulse_response.h"
#include "dsp/noise_gate.h"
#include "plugin/AmpStage.h"
#include "plugin/KezNeuralDsp.h"
#include "plugin/LevelMeter.h"
#include "plugin/PendingSlot.h"
#include "plugin/PresetManager.h"
#include "plugin/SharedString.h"
#include "plugin/StateRestore.h"
#include "plugin/effects/ChorusStage.h"
#include "plugin/effects/DelayStage.h"
#include "plugin/effects/KezOpticalCompressor.h"
#include "plugin/effects/ReverbStage.h"
#include "plugin/effects/ToneControl.h"
#include "plugin/effects/TunerProcessor.h"

class EqAudioProcessor : public juce::AudioProcessor
{
public:
    enum FxMode : int
    {
        delayMode = 0,
        reverbMode = 1,
        chorusMode = 2
    };

    static constexpr int maxBlockSize = 8192;
    static constexpr size_t numAmpModels = 38;
    static constexpr size_t numFactoryIRs = 18;

    EqAudioProcessor();
    ~EqAudioProcessor() override;

    const juce::String getName() const override { return "Kez Tavix"; }
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    // Amp models
    void loadModel(int amp, double gain, unsigned long slot);
    void setAmp();

    // Cabinets
    void loadIR(int index, double unusedSampleRate);
    void resampleFactoryIRs(double sampleRate);
    void resampleUserIRs(double sampleRate);
    juce::StringArray loadUserIRsFromDirectory(const juce::String& path);
    void restoreIRFromState();
    // Publishes entry index of a host-rate list: a valid index sets the cabinet on, any other turns it off.
    void publishIR(const std::vector<std::shared_ptr<dsp::ImpulseResponse>>& list, int index);

    void setFxMode(FxMode mode);
    void setEqBandQs() { toneControl.setBandQs(); }

    double getHostSampleRate() const { return hostSampleRate.load(); }
    float getInputLevel() const { return inputMeter.getLevel(); }
    float getOutputLevel() const { return outputMeter.getLevel(); }

private:
    ReverbStage reverb;

public:
    juce::AudioProcessorValueTreeState apvts;
    std::unique_ptr<Service::PresetManager> presetManager;

    // Amp model table and selection
    std::vector<std::shared_ptr<KezNeuralDsp>> ampModels;
    std::atomic<int> modelIndex{0};
    AmpStage ampStage;
    TunerProcessor tuner;

    // Cabinets: each list as loaded and rendered for the host rate
    std::vector<std::shared_ptr<dsp::ImpulseResponse>> factoryIRs, factoryIRSources;
    std::vector<std::shared_ptr<dsp::ImpulseResponse>> userIRs, userIRSources;
    std::vector<juce::String> userIRFiles;
    juce::StringArray factoryIRNames, userIRNames;
    PendingSlot<dsp::ImpulseResponse> pendingIR;
    std::atomic<bool> dropCurrentIR{false};
    std::atomic<bool> irOn{false};
    juce::ComboBox factoryIRBox, customIRBox;
    juce::ComboBox* lastTouchedIRBox = &factoryIRBox;

    // Flags set by the editor
    std::atomic<bool> presetFadeRequested{false};
    std::atomic<bool> tunerEnabled{false};
    std::atomic<bool> tunerShown{false};
    std::atomic<float> tunerReferencePitch{440.0f};

    // State the editor keeps here between openings; a state restore writes it from a host thread.
    std::array<SharedString, 5> presetSlotNames;
    std::atomic<int> fxMode{chorusMode};
    SharedString mainKnobParameterID{"amp gain"};
    std::atomic<bool> presetVisible{false};
    std::atomic<int> activePresetSlot{0};
    std::atomic<int> activeSectionButton{0};
    std::atomic<double> uiScale{0.75};
    std::atomic<bool> presetApplied{false};
    std::atomic<bool> editorRestoring{false};
    std::atomic<bool> firstSlotClick{true};
    StateRestore::EditorScaleHandOff editorScaleHandOff{*this};

    // Figures of the chain, readable for checks
    uint32_t getPresetFadeLength() const { return presetFadeLength; }
    int getGainRampLength() const { return gainRampLength; }
    int getTunerMuteRampLength() const { return tunerMuteRampLength; }
    int getMeterRampLength() const { return inputMeter.getRampLength(); }
    bool hasChorusUnit() const { return chorus.unit() != nullptr; }
    const SuperChorus& getChorusUnit() const { return *chorus.unit(); }
    int getReverbWritePosition() const { return reverb.preDelaySamples(); }

private:
    void processChunk(juce::AudioBuffer<float>& buffer, int start, int numSamples, std::optional<double> tempo);
    float monoSample(const juce::AudioBuffer<float>& buffer, int channel0Index, int i) const;
    void applyGain(juce::AudioBuffer<float>& buffer, int start, int n, juce::LinearSmoothedValue<float>& ramp,
                   int numChannels);
    bool runGateDetector(const juce::AudioBuffer<float>& buffer, int start, int n);
    void fillModelInput(const juce::AudioBuffer<float>& buffer, int start, int n);
    void runCompressor(juce::AudioBuffer<float>& buffer, int start, int n, int numChannels);
    void runCabinet(juce::AudioBuffer<float>& buffer, int start, int n);
    void applyPresetFade(juce::AudioBuffer<float>& buffer, int start, int n);
    void updateOutputMeter(const juce::AudioBuffer<float>& buffer, int start, int n);

    std::optional<double> hostTempo() const;

    std::atomic<double> hostSampleRate{48000.0};

    dsp::noise_gate::Trigger gateTrigger;
    dsp::noise_gate::Gain gateGain;

    std::array<double, maxBlockSize> detectorBuffer{};
    std::array<double, maxBlockSize> modelInputBuffer{};
    std::array<double, maxBlockSize> modelOutputBuffer{};
    std::array<double, maxBlockSize> cabinetInput{};
    std::shared_ptr<dsp::ImpulseResponse> currentIR;

    juce::LinearSmoothedValue<float> inputGainSmoother{1.0f};
    juce::LinearSmoothedValue<float> outputGainSmoother{1.0f};
    juce::LinearSmoothedValue<float> tunerMuteSmoother{1.0f};
    int gainRampLength = 0;
    int tunerMuteRampLength = 0;
    LevelMeter inputMeter, outputMeter;
    std::array<uint32_t, 2> presetFadeCounters{};
    uint32_t presetFadeLength = 0;

    std::atomic<float>* inputGainValue = nullptr;
    std::atomic<float>* outputGainValue = nullptr;
    std::atomic<float>* noiseGateValue = nullptr;
    std::atomic<float>* eq1Value = nullptr;
    std::atomic<float>* eq2Value = nullptr;
    std::atomic<float>* compressorValue = nullptr;
    std::atomic<float>* chorusMixValue = nullptr;
    std::atomic<float>* delayMixValue = nullptr;
    std::atomic<float>* reverbValue = nullptr;

    ToneControl toneControl;
    std::unique_ptr<KezOpticalCompressor> compressorUnit;
    bool compressorActive = false;
    ChorusStage chorus;
    DelayStage delays;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EqAudioProcessor)
};
