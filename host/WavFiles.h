#pragma once

#include <memory>

#include <juce_audio_formats/juce_audio_formats.h>

namespace Host
{
// A reader for a mono or stereo WAV file; on failure, null with the reason in error.
std::unique_ptr<juce::AudioFormatReader> openWavInput(const juce::File& file, juce::String& error);

// The frames the file really holds, which a truncated file has fewer of than its header promises
// (the reader would fill the rest with silence).
juce::int64 framesPresent(const juce::File& file, const juce::AudioFormatReader& reader);
} // namespace Host
