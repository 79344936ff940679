/*
 * Delays the input through one ring per channel, each new sample swapped into the slot whose old
 * sample it emits. remember feeds the rings during processed blocks without writing output, and
 * process writes the delayed input into a bypassed block. Both rely on prepare having sized the
 * rings and reset the position.
 */
#include "plugin/BypassDelay.h"

#include <algorithm>

void BypassDelay::prepare(int latencySamples)
{
    // A negative latency counts as none: the rings stay empty and run passes the input straight
    // through.
    length = std::max(0, latencySamples);
    for (auto& ring : rings)
        ring.assign(static_cast<size_t>(length), 0.0f);
    position = 0;
}

void BypassDelay::remember(juce::AudioBuffer<float>& buffer, int numInputs)
{
    // Without a delay there is nothing to carry over into a bypassed block.
    if (length > 0)
        run(buffer, numInputs, maxChannels, false);
}

void BypassDelay::process(juce::AudioBuffer<float>& buffer, int numInputs, int numOutputs)
{
    const int channels = std::min(numOutputs, buffer.getNumChannels());
    // Output channels past the two that the rings cover get silence rather than what the
    // processing left there.
    for (int channel = maxChannels; channel < channels; ++channel)
        buffer.clear(channel, 0, buffer.getNumSamples());
    run(buffer, numInputs, numOutputs, true);
}

void BypassDelay::run(juce::AudioBuffer<float>& buffer, int numInputs, int numOutputs, bool writeOutput)
{
    const int inputs = std::min({numInputs, maxChannels, buffer.getNumChannels()});
    const int outputs = std::min({numOutputs, maxChannels, buffer.getNumChannels()});
    const int numSamples = buffer.getNumSamples();
    // With no input channel the rings keep their contents and only the outputs are silenced.
    if (inputs < 1)
    {
        if (writeOutput)
            for (int channel = 0; channel < outputs; ++channel)
                buffer.clear(channel, 0, numSamples);
        return;
    }
    std::array<float*, maxChannels> channels{};
    for (int channel = 0; channel < std::max(inputs, outputs); ++channel)
        channels[static_cast<size_t>(channel)] = buffer.getWritePointer(channel);

    for (int i = 0; i < numSamples; ++i)
    {
        // Both inputs are read before either output is written: the buffer is shared.
        std::array<float, maxChannels> in{};
        for (int channel = 0; channel < maxChannels; ++channel)
            in[static_cast<size_t>(channel)] = channels[static_cast<size_t>(std::min(channel, inputs - 1))][i];
        for (int channel = 0; channel < maxChannels; ++channel)
        {
            float out = in[static_cast<size_t>(channel)];
            if (length > 0)
            {
                auto& slot = rings[static_cast<size_t>(channel)][static_cast<size_t>(position)];
                // The slot gives out the sample stored length samples earlier and keeps the new
                // one: with length 3, an input at sample 0 comes out at sample 3.
                std::swap(out, slot);
            }
            if (writeOutput && channel < outputs)
                channels[static_cast<size_t>(channel)][i] = out;
        }
        if (length > 0)
            position = position + 1 == length ? 0 : position + 1;
    }
}
