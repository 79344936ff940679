#pragma once

#include <memory>

#include <juce_audio_formats/juce_audio_formats.h>

namespace Host
{
static constexpr int outputBitDepth = 24;

// A reader for a mono or stereo WAV file; on failure, null with the reason in error.
std::unique_ptr<juce::AudioFormatReader> openWavInput(const juce::File& file, juce::String& error);

// A stereo 24-bit WAV writer that replaces the file; on failure, null with the reason in error.
std::unique_ptr<juce::AudioFormatWriter> createWavOutput(const juce::File& file, double sampleRate,
                                                         juce::String& error);
} // namespace Host
