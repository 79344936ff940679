#pragma once

#include "plugin/effects/SuperChorus.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>

// The chain's chorus stage: turns "chorus mix" into the chorus character and a smoothed wet mix.
// prepare() from prepareToPlay (creates the chorus the first time); process() once per block.
class ChorusStage
{
public:
    void prepare(double sampleRate);
    void process(float* left, float* right, int numSamples, const std::atomic<float>* chorusMix);
    // Audio thread: the lines and filters start from silence at the next processed block.
    void reset();

    const SuperChorus* unit() const { return chorus.get(); }

private:
    std::unique_ptr<SuperChorus> chorus;
    float amountMemory = 0.0f;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> mixSmoother;
};
