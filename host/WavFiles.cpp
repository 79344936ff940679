/*
 * Opens WAV input and checks how much of it is really there. openWavInput sets error and returns
 * null for a missing file, a file the WAV reader cannot parse, a channel count other than one or
 * two, or a sample rate outside 8 kHz to 768 kHz. framesPresent then memory-maps the same file and
 * caps the header's frame count at what the mapping covers.
 */
#include "host/WavFiles.h"

#include <algorithm>

namespace Host
{
std::unique_ptr<juce::AudioFormatReader> openWavInput(const juce::File& file, juce::String& error)
{
    if (!file.existsAsFile())
    {
        error = "input file " + file.getFullPathName().quoted() + " does not exist";
        return nullptr;
    }
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(file.createInputStream().release(), true));
    if (reader == nullptr)
    {
        error = file.getFullPathName().quoted() + " is not a readable WAV file";
        return nullptr;
    }
    if (reader->numChannels < 1 || reader->numChannels > 2)
    {
        error = file.getFullPathName().quoted() + " has " + juce::String(reader->numChannels) +
                " channels; only mono and stereo input is played";
        return nullptr;
    }
    // The test is written as a negated range, so a NaN rate also fails.
    if (!(reader->sampleRate >= 8000.0 && reader->sampleRate <= 768000.0))
    {
        error = file.getFullPathName().quoted() + " has an unusable sample rate of " +
                juce::String(reader->sampleRate) + " Hz";
        return nullptr;
    }
    return reader;
}

juce::int64 framesPresent(const juce::File& file, const juce::AudioFormatReader& reader)
{
    const juce::int64 promised = reader.lengthInSamples;
    juce::WavAudioFormat wav;
    const std::unique_ptr<juce::MemoryMappedAudioFormatReader> mapped(wav.createMemoryMappedReader(file));
    if (mapped == nullptr)
        return promised;
    // Mapping stops at the end of the file: what it covers is what the file holds.
    if (!mapped->mapEntireFile())
        return 0;
    // This never exceeds the header's count, even when more data follows in the file.
    return std::clamp<juce::int64>(mapped->getMappedSection().getEnd(), 0, promised);
}
} // namespace Host
