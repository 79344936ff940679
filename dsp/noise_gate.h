#pragma once

#include <unordered_set>
#include <vector>

#include "dsp/channel_buffers.h"
#include "dsp/dsp.h"

namespace dsp::noise_gate
{
class Gain;

struct GateSettings
{
    double timeConstant = 0.05; // seconds, of the level detector
    double threshold = -60.0;   // dB; below it the gate closes
    double ratio = 1.5;         // dB of reduction per squared dB below the threshold
    double openTime = 0.002;    // seconds for the reduction to rise from its maximum to 0
    double holdTime = 0.05;     // seconds below the threshold before an open gate closes again
    double closeTime = 0.05;    // seconds for the reduction to fall from 0 to its maximum
};

// The gate's detector: computes a gain reduction in dB for every channel and sample, hands it to
// every registered gain stage and passes its input through unchanged.
class Trigger : public DSP
{
public:
    enum class State : int
    {
        tracking = 0,
        open = 1
    };

    Trigger();

    double** Process(double** inputs, unsigned long numChannels, unsigned long numFrames) override;

    void SetSettings(const GateSettings& settings) { mSettings = settings; }
    void SetSampleRate(double sampleRate) { mSampleRate = sampleRate; }

    // Not owned; registered once before any processing. Adding a stage twice keeps one entry.
    void AddListener(Gain* gain);

protected:
    void _PrepareBuffers(unsigned long numChannels, unsigned long numFrames) override;

private:
    double _MaxGainReduction() const;

    GateSettings mSettings;
    std::vector<State> mState;
    std::vector<double> mLevel;
    ChannelBuffers mGainReduction;
    std::vector<double> mLastGainReduction;
    double mSampleRate = 0.0;
    std::vector<double> mTimeHeld;
    std::unordered_set<Gain*> mListeners;
};

// The gate's gain stage: scales its input by the reduction its trigger computed last.
class Gain : public DSP
{
public:
    Gain();

    // Throws std::runtime_error when the shape differs from the trigger's last call.
    double** Process(double** inputs, unsigned long numChannels, unsigned long numFrames) override;

private:
    friend class Trigger;

    ChannelBuffers mGainReduction;
};
} // namespace dsp::noise_gate
