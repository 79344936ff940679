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

    int preDelaySamples() const { return preDelay; }
    int ringSize() const { return static_cast<int>(rings.left.size()); }

private:
    SchroederReverb reverb;
    ReverbRings rings;
    int preDelay = 0;
};
