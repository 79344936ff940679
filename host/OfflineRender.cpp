/*
 * Runs a whole file through an audio processor offline. renderFile reads each block into a scratch
 * buffer sized for the larger of the processor's input and output channel counts. It moves
 * SteadyPlayHead to the block's first frame, processes the block, and writes the part that lies
 * past the reported latency. The play head is installed for the loop and removed before returning.
 * The loop stops at the first read or write failure, and the message stays in the result.
 */
#include "host/OfflineRender.h"

#include <algorithm>
#include <cmath>

namespace Host
{
namespace
{
class SteadyPlayHead : public juce::AudioPlayHead
{
public:
    SteadyPlayHead(double bpm, double sampleRate) : tempo(bpm), rate(sampleRate) {}

    void moveTo(juce::int64 frame) { position = frame; }

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm(tempo);
        info.setTimeInSamples(position);
        info.setTimeInSeconds(static_cast<double>(position) / rate);
        // Position in quarter notes: 48000 frames at 48 kHz and 120 bpm is 1 s, which is 2 quarter
        // notes.
        info.setPpqPosition(static_cast<double>(position) / rate * tempo / 60.0);
        info.setTimeSignature(TimeSignature{});
        info.setIsPlaying(true);
        return info;
    }

private:
    const double tempo;
    const double rate;
    juce::int64 position = 0;
};

juce::int64 countOverFullScale(const juce::AudioBuffer<float>& block, int numChannels, int start, int length)
{
    juce::int64 count = 0;
    // Counts only channels that both the writer and the block have, over the range that is
    // written.
    for (int channel = 0; channel < std::min(numChannels, block.getNumChannels()); ++channel)
    {
        const float* samples = block.getReadPointer(channel, start);
        count += std::count_if(samples, samples + length, [](float x) { return std::abs(x) > 1.0f; });
    }
    return count;
}
} // namespace

RenderResult renderFile(juce::AudioProcessor& processor, juce::AudioFormatReader& reader,
                        juce::AudioFormatWriter& writer, int blockSize, double tempo, const ProgressCallback& progress)
{
    const int inputChannels = static_cast<int>(reader.numChannels);
    const int channels = std::max(processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
    // The output may have more channels than the input; only the input count must match the file.
    if (processor.getTotalNumInputChannels() != inputChannels)
        return {"the processor's input bus does not match the file's channel count"};

    SteadyPlayHead playHead(tempo, reader.sampleRate);
    processor.setPlayHead(&playHead);
    juce::AudioBuffer<float> buffer(channels, blockSize);
    juce::MidiBuffer midi;
    RenderResult result;

    // The output lines up with the input, as a host that compensates the reported latency would have it:
    // the first frames of the delay are dropped, and silence after the input plays its last frames out.
    const auto latency = static_cast<juce::int64>(std::max(0, processor.getLatencySamples()));
    const juce::int64 total = reader.lengthInSamples;
    for (juce::int64 done = 0; done < total + latency;)
    {
        // With 1000 frames, latency 100 and block 512, the blocks are 512, 512 and 76 frames, and
        // fromFile is 512, 488 and then 0.
        const int frames = static_cast<int>(std::min<juce::int64>(blockSize, total + latency - done));
        const int fromFile = static_cast<int>(std::clamp<juce::int64>(total - done, 0, frames));
        // Clearing zeroes the channels beyond the file's and the frames after its end, so the
        // processor sees silence there.
        buffer.clear();
        if (fromFile > 0 && !reader.read(buffer.getArrayOfWritePointers(), inputChannels, done, fromFile))
        {
            result.error = "reading the input failed at frame " + juce::String(done);
            break;
        }
        // The last block may be short: the processor sees exactly the frames that remain.
        juce::AudioBuffer<float> block(buffer.getArrayOfWritePointers(), channels, frames);
        playHead.moveTo(done);
        processor.processBlock(block, midi);
        // With latency 100, the first block writes frames 100 to 511; later blocks skip none.
        const int skip = static_cast<int>(std::clamp<juce::int64>(latency - done, 0, frames));
        const int keep = frames - skip;
        result.samplesOverFullScale += countOverFullScale(block, static_cast<int>(writer.getNumChannels()), skip, keep);
        if (keep > 0 && !writer.writeFromAudioSampleBuffer(block, skip, keep))
        {
            result.error = "writing the output failed at frame " + juce::String(done);
            break;
        }
        done += frames;
        if (progress)
            progress(std::min(done, total), total);
    }
    // The play head lives in this function's frame, so it is removed from the processor before
    // returning, after a failure too.
    processor.setPlayHead(nullptr);
    return result;
}
} // namespace Host
