/*
 * Writes the render into a stereo WAV file under a temporary name beside the target, and moves it
 * into place on commit. create checks that the folder exists, that the target is not a folder and
 * that its name fits the file system. It then picks an unused temporary name short enough for that
 * limit and hands a stream on it to a WAV writer of 24-bit integer or 32-bit float samples. commit
 * must come after the last write, because destroying the writer is what finishes the file before
 * it replaces the target.
 */
#include "host/WavOutput.h"

#include "host/TemporaryName.h"

namespace Host
{
WavOutput::WavOutput(const juce::File& targetFile, const juce::File& temporaryFile, bool floatOutput)
    : target(targetFile), temporary(targetFile, temporaryFile), floatSamples(floatOutput)
{
}

std::unique_ptr<WavOutput> WavOutput::create(const juce::File& target, double sampleRate, bool floatSamples,
                                             juce::String& error)
{
    const auto folder = target.getParentDirectory();
    if (!folder.isDirectory())
    {
        error = "output folder " + folder.getFullPathName().quoted() + " does not exist";
        return nullptr;
    }
    if (target.isDirectory())
    {
        error = target.getFullPathName().quoted() + " is a folder";
        return nullptr;
    }
    const int nameLimit = fileNameLimit(folder);
    if (const auto nameBytes = static_cast<int>(target.getFileName().getNumBytesAsUTF8()); nameBytes > nameLimit)
    {
        error = "the name of the output " + target.getFullPathName().quoted() + " is " + juce::String(nameBytes) +
                " bytes long; the file system allows at most " + juce::String(nameLimit) + " bytes in a name";
        return nullptr;
    }
    // JUCE's own temporary name is 13 bytes longer than the target's, too long for a name near the limit.
    juce::Random random;
    std::unique_ptr<WavOutput> output(
        new WavOutput(target, temporaryFileBeside(target, nameLimit, random), floatSamples));
    // The TemporaryFile holds the chosen name, and this stream is what creates the file under it.
    auto stream = std::make_unique<juce::FileOutputStream>(output->temporary.getFile());
    if (!stream->openedOk())
    {
        error = "cannot write in the folder " + folder.getFullPathName().quoted();
        return nullptr;
    }
    juce::WavAudioFormat wav;
    output->writer.reset(
        wav.createWriterFor(stream.get(), sampleRate, 2, floatSamples ? floatBitDepth : integerBitDepth, {}, 0));
    if (output->writer == nullptr)
    {
        error = "cannot create a WAV writer for " + target.getFullPathName().quoted();
        return nullptr;
    }
    // Ownership passes to the writer only once the writer exists; until then the unique_ptr closes
    // the stream on each early return.
    stream.release(); // the writer owns the stream now
    return output;
}

juce::String WavOutput::commit()
{
    // The writer completes the header and closes the file when it goes.
    writer.reset();
    if (!temporary.overwriteTargetFileWithTemporary())
        return "cannot replace " + target.getFullPathName().quoted() + " with the finished output";
    return {};
}
} // namespace Host
