#pragma once

#include <functional>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

namespace Host
{
// Called after each block with the frames done and the total.
using ProgressCallback = std::function<void(juce::int64 done, juce::int64 total)>;

struct RenderResult
{
    juce::String error; // empty on success
    // Output samples beyond full scale, which an integer file cannot hold.
    juce::int64 samplesOverFullScale = 0;
};

// Plays the whole reader through a prepared processor, block by block, and writes the output, shifted
// back by the latency the processor reports so that it lines up with the input and is as long.
// The play head reports the given tempo and the position of each block, as a playing host does.
RenderResult renderFile(juce::AudioProcessor& processor, juce::AudioFormatReader& reader,
                        juce::AudioFormatWriter& writer, int blockSize, double tempo, const ProgressCallback& progress);
} // namespace Host
