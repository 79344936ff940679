#pragma once

#include "plugin/effects/SchroederReverb.h"

// The chain's reverb stage: "reverb" sets the wet amount (and with it the dry attenuation); the wet
// signal reaches the output through rings 35 ms behind. prepare() from prepareToPlay; process() once
// per block.
class ReverbStage
{
public:
    ReverbStage();

    void prepare(double sampleRate);
    // right is null for a mono output layout.
    void process(float* left, float* right, int numSamples, float amount);
    // Audio thread: silences the combs, the stages, the high-pass and the output rings.
    void reset();

    // Samples until the reverb of a sound has fallen 60 dB at this rate and amount, the 35 ms of the
    // rings included; 0 while the stage is bypassed by its amount.
    int tailSamples(float amount, double sampleRate) const;

    int preDelaySamples() const { return preDelay; }
    int ringSize() const { return static_cast<int>(rings.left.size()); }

private:
    SchroederReverb reverb;
    ReverbRings rings;
    int preDelay = 0;
};
