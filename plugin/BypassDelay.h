#pragma once

#include <array>
#include <vector>

#include <juce_audio_basics/juce_audio_basics.h>

// The dry path of a bypassed plug-in: the input delayed by the latency that the processing reports,
// a mono input on both output channels, so that switching bypass neither shifts nor narrows the audio.
class BypassDelay
{
public:
    static constexpr int maxChannels = 2;

    // Off the audio thread; allocates the rings and silences them.
    void prepare(int latencySamples);
    int getLatency() const { return length; }

    // Audio thread: keeps the input of a processed block, so that bypass continues it without a gap.
    void remember(juce::AudioBuffer<float>& buffer, int numInputs);
    // Audio thread: replaces the block's output channels by the delayed input.
    void process(juce::AudioBuffer<float>& buffer, int numInputs, int numOutputs);

private:
    void run(juce::AudioBuffer<float>& buffer, int numInputs, int numOutputs, bool writeOutput);

    std::array<std::vector<float>, maxChannels> rings;
    int length = 0;
    int position = 0;
};
