#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include <juce_audio_processors/juce_audio_processors.h>

#include "dsp/noise_gate.h"
#include "plugin/AmpStage.h"
#include "plugin/LevelMeter.h"
#include "plugin/effects/ChorusStage.h"
#include "plugin/effects/DelayStage.h"
#include "plugin/effects/KezOpticalCompressor.h"
#include "plugin/effects/ReverbStage.h"
#include "plugin/effects/ToneControl.h"
#include "plugin/effects/TunerProcessor.h"

class CabinetStage;

// The signal path from the raw input to the output meter, with its stages, work buffers, ramps and
// meters. The processor splits each host block into chunks of at most maxBlockSize frames.
class SignalChain
{
public:
    static constexpr int maxBlockSize = 8192;
    // +60 dBFS: an input sample beyond it (or not finite at all) is no signal, and is taken as silence.
    static constexpr float largestPlausibleInput = 1000.0f;

    // One piece of a host block and what the stages hand on to each other within it.
    struct Chunk
    {
        juce::AudioBuffer<float>& buffer;
        int start;
        int numSamples;
        int numInputs;  // input channels present in the buffer
        int numOutputs; // output channels present in the buffer
        std::optional<double> tempo;
        std::array<float*, 2> channels{}; // the first two output channels, from start
        int numStereoChannels = 0;
        bool gateOn = false;
        double* mono = nullptr; // the amplifier's output, after the gate
    };

    SignalChain(juce::AudioProcessorValueTreeState& parameters, CabinetStage& cabinet);

    // Off the audio thread, before the first chunk at this rate.
    void prepare(double sampleRate, int numOutputChannels);
    void setEqBandQs() { toneControl.setBandQs(); }

    // Audio thread.
    void processChunk(Chunk& chunk);
    // An empty block carries no level at all.
    void dropMetersToFloor();

    // Any thread: how long the output rings on after the input falls silent: the cabinet's response, then
    // the delay and the reverb at their current amounts and the tempo of the last block. The delay counts
    // only while it can run: when the host has given a position (its last tempo holds), or before any block
    // when the host has given a play head (at its longest echo, no tempo being known yet).
    double tailSeconds(double rate, bool hostHasPlayHead) const;

    AmpStage& amp() { return ampStage; }
    TunerProcessor& tunerAnalysis() { return tuner; }
    float getInputLevel() const { return inputMeter.getLevel(); }
    float getOutputLevel() const { return outputMeter.getLevel(); }

    // Requests from the editor.
    std::atomic<bool> presetFadeRequested{false};
    std::atomic<bool> tunerEnabled{false};
    std::atomic<bool> tunerShown{false};
    std::atomic<float> tunerReferencePitch{440.0f};

    // Figures of the chain, readable for checks.
    uint32_t getPresetFadeLength() const { return presetFadeLength; }
    int getGainRampLength() const { return gainRampLength; }
    int getTunerMuteRampLength() const { return tunerMuteRampLength; }
    int getMeterRampLength() const { return inputMeter.getRampLength(); }
    const SuperChorus* getChorusUnit() const { return chorus.unit(); }
    int getReverbWritePosition() const { return reverb.preDelaySamples(); }

private:
    void silenceBadInput(Chunk& chunk);
    void analyseTuner(Chunk& chunk);
    void applyInputGain(Chunk& chunk);
    void detectGate(Chunk& chunk);
    void compress(Chunk& chunk);
    void mixToMonoAndMeterInput(Chunk& chunk);
    void runAmp(Chunk& chunk);
    void applyGateGain(Chunk& chunk);
    void writeMonoToChannels(Chunk& chunk);
    void toneBeforeCabinet(Chunk& chunk);
    void convolveCabinet(Chunk& chunk);
    void toneAfterCabinet(Chunk& chunk);
    void addChorus(Chunk& chunk);
    void addDelay(Chunk& chunk);
    void addReverb(Chunk& chunk);
    void applyOutputGain(Chunk& chunk);
    void fadeInAfterPreset(Chunk& chunk);
    void muteForTuner(Chunk& chunk);
    void silenceNonFiniteOutput(Chunk& chunk);
    void meterOutput(Chunk& chunk);

    static float monoSample(const Chunk& chunk, int i);
    static void applyRamp(const Chunk& chunk, juce::LinearSmoothedValue<float>& ramp, int numChannels);

    std::atomic<float>* inputGainValue;
    std::atomic<float>* outputGainValue;
    std::atomic<float>* noiseGateValue;
    std::atomic<float>* eq1Value;
    std::atomic<float>* eq2Value;
    std::atomic<float>* compressorValue;
    std::atomic<float>* chorusMixValue;
    std::atomic<float>* delayMixValue;
    std::atomic<float>* reverbValue;

    double sampleRate = 48000.0;
    // The tempo the last block ran at, the host's latest (none while it has never given a position); the delay
    // runs only with one.
    enum class Transport
    {
        notYetSeen,
        withoutTempo,
        withTempo
    };
    std::atomic<Transport> lastTransport{Transport::notYetSeen};
    std::atomic<double> lastTempo{0.0};

    TunerProcessor tuner;
    juce::LinearSmoothedValue<float> inputGainSmoother{1.0f};
    int gainRampLength = 0;
    dsp::noise_gate::Trigger gateTrigger;
    dsp::noise_gate::Gain gateGain;
    std::unique_ptr<KezOpticalCompressor> compressorUnit = std::make_unique<KezOpticalCompressor>();
    bool compressorActive = false;
    LevelMeter inputMeter;
    AmpStage ampStage;
    ToneControl toneControl;
    CabinetStage& cabinet;
    ChorusStage chorus;
    DelayStage delays;
    ReverbStage reverb;
    juce::LinearSmoothedValue<float> outputGainSmoother{1.0f};
    std::array<uint32_t, 2> presetFadeCounters{};
    uint32_t presetFadeLength = 0;
    juce::LinearSmoothedValue<float> tunerMuteSmoother{1.0f};
    int tunerMuteRampLength = 0;
    LevelMeter outputMeter;

    std::array<double, maxBlockSize> detectorBuffer{};
    std::array<double, maxBlockSize> modelInputBuffer{};
    std::array<double, maxBlockSize> modelOutputBuffer{};
};
