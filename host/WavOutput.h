#pragma once

#include <memory>

#include <juce_audio_formats/juce_audio_formats.h>

namespace Host
{
// A stereo WAV file written beside its target under a temporary name, which replaces the target only
// once it is complete: a failed or interrupted render leaves the target as it was.
class WavOutput
{
public:
    static constexpr int integerBitDepth = 24;
    static constexpr int floatBitDepth = 32; // written as IEEE float samples

    // Null, with the reason in error, when the file cannot be started.
    static std::unique_ptr<WavOutput> create(const juce::File& target, double sampleRate, bool floatSamples,
                                             juce::String& error);

    juce::AudioFormatWriter& getWriter() { return *writer; }
    bool writesFloat() const { return floatSamples; }

    // Closes the file and moves it into the target's place; empty on success, else the reason.
    juce::String commit();

private:
    WavOutput(const juce::File& target, const juce::File& temporaryFile, bool floatSamples);

    juce::File target;
    juce::TemporaryFile temporary;
    bool floatSamples;
    std::unique_ptr<juce::AudioFormatWriter> writer;
};
} // namespace Host
