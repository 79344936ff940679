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

juce::int64 countOverFullScale(const juce::AudioBuffer<float>& block, int numChannels)
{
    juce::int64 count = 0;
    for (int channel = 0; channel < std::min(numChannels, block.getNumChannels()); ++channel)
    {
        const float* samples = block.getReadPointer(channel);
        count += std::count_if(samples, samples + block.getNumSamples(), [](float x) { return std::abs(x) > 1.0f; });
    }
    return count;
}
} // namespace

RenderResult renderFile(juce::AudioProcessor& processor, juce::AudioFormatReader& reader,
                        juce::AudioFormatWriter& writer, int blockSize, double tempo, const ProgressCallback& progress)
{
    const int inputChannels = static_cast<int>(reader.numChannels);
    const int channels = std::max(processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
    if (processor.getTotalNumInputChannels() != inputChannels)
        return {"the processor's input bus does not match the file's channel count"};

    SteadyPlayHead playHead(tempo, reader.sampleRate);
    processor.setPlayHead(&playHead);
    juce::AudioBuffer<float> buffer(channels, blockSize);
    juce::MidiBuffer midi;
    RenderResult result;

    const juce::int64 total = reader.lengthInSamples;
    for (juce::int64 done = 0; done < total;)
    {
        const int frames = static_cast<int>(std::min<juce::int64>(blockSize, total - done));
        buffer.clear();
        if (!reader.read(buffer.getArrayOfWritePointers(), inputChannels, done, frames))
        {
            result.error = "reading the input failed at frame " + juce::String(done);
            break;
        }
        // The last block may be short: the processor sees exactly the frames that remain.
        juce::AudioBuffer<float> block(buffer.getArrayOfWritePointers(), channels, frames);
        playHead.moveTo(done);
        processor.processBlock(block, midi);
        result.samplesOverFullScale += countOverFullScale(block, static_cast<int>(writer.getNumChannels()));
        if (!writer.writeFromAudioSampleBuffer(block, 0, frames))
        {
            result.error = "writing the output failed at frame " + juce::String(done);
            break;
        }
        done += frames;
        if (progress)
            progress(done, total);
    }
    processor.setPlayHead(nullptr);
    return result;
}
} // namespace Host
