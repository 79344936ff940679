#include "host/WavFiles.h"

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
    if (!(reader->sampleRate >= 8000.0 && reader->sampleRate <= 768000.0))
    {
        error = file.getFullPathName().quoted() + " has an unusable sample rate of " +
                juce::String(reader->sampleRate) + " Hz";
        return nullptr;
    }
    return reader;
}

std::unique_ptr<juce::AudioFormatWriter> createWavOutput(const juce::File& file, double sampleRate, juce::String& error)
{
    const auto folder = file.getParentDirectory();
    if (!folder.isDirectory())
    {
        error = "output folder " + folder.getFullPathName().quoted() + " does not exist";
        return nullptr;
    }
    // A file stream appends to an existing file; the output replaces it instead.
    auto stream = std::make_unique<juce::FileOutputStream>(file);
    if (!stream->openedOk() || !stream->setPosition(0) || stream->truncate().failed())
    {
        error = "cannot write " + file.getFullPathName().quoted();
        return nullptr;
    }
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream.get(), sampleRate, 2, outputBitDepth, {}, 0));
    if (writer == nullptr)
    {
        error = "cannot create a WAV writer for " + file.getFullPathName().quoted();
        return nullptr;
    }
    stream.release(); // the writer owns the stream now
    return writer;
}
} // namespace Host
