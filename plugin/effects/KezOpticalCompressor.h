#pragma once

#include <vector>

// The "compressor" stage: one knob position sets threshold, release, knee, mix, saturation and tilt
// at once; an automatic make-up gain keeps the output as loud as the input.
// The chain calls prepare() from prepareToPlay, and per active block setAmount() then process();
// reset() at the first active block after a bypass.
class KezOpticalCompressor
{
public:
    KezOpticalCompressor();

    void prepare(double sampleRate, int numChannels);
    void setAmount(float a);
    void reset();
    void process(float* const* channels, int numChannels, int numSamples);

    float getAmount() const { return amount; }
    float getThresholdDb() const { return thresholdDb; }
    float getReleaseMs() const { return releaseMs; }
    float getKneeDb() const { return kneeDb; }
    float getMix() const { return mix; }
    float getTiltDb() const { return tiltDb; }
    float getDrive() const;
    float getLowPassCoefficient() const { return lowPassCoefficient; }
    float getMakeUpGain() const { return makeUpGain; }

    // Gain reduction in dB of the soft-knee gain computer for a detector level in dB.
    float gainReductionDb(float levelDb) const;

private:
    template <int FixedChannels>
    void runBlock(float* const* channels, int numChannels, int numSamples);

    double sampleRate = 48000.0;
    int channelCount = 2;
    float amount = 0.0f;
    float thresholdDb = -18.0f;
    float ratio = 3.0f;
    float attackMs = 25.0f;
    float releaseMs = 90.0f;
    float kneeDb = 4.0f;
    float mix = 0.55f;
    float attackCoefficient = 0.0f;
    float releaseCoefficient = 0.0f;
    std::vector<float> envelopes;
    std::vector<float> lowPassStates;
    float tiltDb = 0.0f;
    float lowPassCoefficient = 0.0f;
    float inputPower = 0.0f;
    float outputPower = 0.0f;
    float makeUpGain = 1.0f;
    float powerCoefficient = 0.0f;
    float makeUpCoefficient = 0.0f;
    // One chunk of detector levels and of mixed samples per channel, sized with the channel count.
    std::vector<float> envelopeChunk;
    std::vector<float> mixedChunk;
};
