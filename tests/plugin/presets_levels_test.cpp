// The factory presets played as a guitarist would: each one loaded into the same processor and fed
// the opening of the demo DI. Their loudness must stay close together and no sample may pass full
// scale, so that an edit of one preset that breaks the balance fails here.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "plugin/Constants.h"
#include "plugin/PluginProcessor.h"
#include "plugin/PresetManager.h"

namespace
{
constexpr double kSampleRate = 48000.0;
constexpr int kBlockSize = 512;
constexpr double kTempo = 120.0;
constexpr double kExcerptSeconds = 6.0;
// Lets the amp's cross-fade and the effects' ramps settle and the previous preset's echoes die away.
constexpr double kSettleSeconds = 2.0;
constexpr double kWindowDb = 2.0;
// Shipped as it always was; its level is not ours to match.
const juce::String kFixedPreset = "Neo Soul";

class SteadyPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm(kTempo);
        info.setIsPlaying(true);
        return info;
    }
};

struct Biquad
{
    double b0, b1, b2, a1, a2;
    double z1 = 0.0, z2 = 0.0;

    double process(double x)
    {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

// Integrated loudness after ITU-R BS.1770 at 48 kHz: K-weighting, 400 ms blocks every 100 ms, the
// absolute gate at -70 LUFS and the relative gate 10 dB under the mean of the blocks above it.
double integratedLoudness(const std::vector<std::vector<float>>& channels)
{
    std::vector<std::vector<double>> weighted;
    for (const auto& channel : channels)
    {
        Biquad shelf{1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241, 0.73248077421585};
        Biquad highPass{1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621};
        std::vector<double> out(channel.size());
        for (size_t i = 0; i < channel.size(); ++i)
            out[i] = highPass.process(shelf.process(channel[i]));
        weighted.push_back(std::move(out));
    }
    const auto block = static_cast<size_t>(0.4 * kSampleRate);
    const auto step = static_cast<size_t>(0.1 * kSampleRate);
    std::vector<double> powers;
    for (size_t start = 0; start + block <= weighted.front().size(); start += step)
    {
        double power = 0.0;
        for (const auto& channel : weighted)
            power += std::inner_product(channel.begin() + static_cast<std::ptrdiff_t>(start),
                                        channel.begin() + static_cast<std::ptrdiff_t>(start + block),
                                        channel.begin() + static_cast<std::ptrdiff_t>(start), 0.0) /
                     static_cast<double>(block);
        powers.push_back(power);
    }
    const auto loudness = [](double power) { return -0.691 + 10.0 * std::log10(power); };
    const auto gatedMean = [&](double threshold)
    {
        double sum = 0.0;
        int count = 0;
        for (const double power : powers)
            if (power > 0.0 && loudness(power) > threshold)
            {
                sum += power;
                ++count;
            }
        return count == 0 ? 0.0 : sum / count;
    };
    const double relativeGate = loudness(gatedMean(-70.0)) - 10.0;
    return loudness(gatedMean(std::max(-70.0, relativeGate)));
}

std::vector<float> demoOpening()
{
    const juce::File file(juce::String(KEZ_EXAMPLES_DIR) + "/demo-di.wav");
    juce::WavAudioFormat format;
    const std::unique_ptr<juce::AudioFormatReader> reader(
        format.createReaderFor(file.createInputStream().release(), true));
    if (reader == nullptr)
        return {};
    const auto frames = static_cast<int>(
        std::min<juce::int64>(reader->lengthInSamples, static_cast<juce::int64>(kExcerptSeconds * kSampleRate)));
    juce::AudioBuffer<float> buffer(1, frames);
    reader->read(&buffer, 0, frames, 0, true, false);
    return {buffer.getReadPointer(0), buffer.getReadPointer(0) + frames};
}

struct Render
{
    double loudness;
    float peak;
};

// Plays silence to settle, then the excerpt, and measures only the excerpt's output.
Render play(EqAudioProcessor& processor, const std::vector<float>& input)
{
    const auto settleFrames = static_cast<size_t>(kSettleSeconds * kSampleRate);
    std::vector<float> padded(settleFrames, 0.0f);
    padded.insert(padded.end(), input.begin(), input.end());
    std::vector<std::vector<float>> output(2);
    juce::AudioBuffer<float> buffer(2, kBlockSize);
    juce::MidiBuffer midi;
    for (size_t start = 0; start < padded.size(); start += kBlockSize)
    {
        const int frames = static_cast<int>(std::min<size_t>(kBlockSize, padded.size() - start));
        juce::AudioBuffer<float> block(buffer.getArrayOfWritePointers(), 2, frames);
        block.clear();
        block.copyFrom(0, 0, padded.data() + start, frames);
        processor.processBlock(block, midi);
        if (start + static_cast<size_t>(frames) > settleFrames)
            for (int channel = 0; channel < 2; ++channel)
                output[static_cast<size_t>(channel)].insert(output[static_cast<size_t>(channel)].end(),
                                                            block.getReadPointer(channel),
                                                            block.getReadPointer(channel) + frames);
    }
    for (auto& channel : output)
        channel.erase(channel.begin(), channel.end() - static_cast<std::ptrdiff_t>(input.size()));
    float peak = 0.0f;
    for (const auto& channel : output)
        for (const float sample : channel)
            peak = std::max(peak, std::abs(sample));
    return {integratedLoudness(output), peak};
}

TEST(FactoryPresetLevels, LoudnessReferenceMatchesKnownLevels)
{
    // A 997 Hz sine at full scale in one channel reads -3.01 LUFS, at -20 dBFS -23.01. Followed by as
    // long a silence, it reads nearly the same: the silent blocks fall under the gates, and only the
    // three blocks that straddle the end (three quarters, half and a quarter sine) count in part,
    // which lowers the mean power of the 40 counted blocks to 38.5 / 40, 0.17 dB.
    const auto sine = [](double amplitude, size_t frames)
    {
        std::vector<float> samples(frames);
        for (size_t i = 0; i < frames; ++i)
            samples[i] = static_cast<float>(amplitude * std::sin(2.0 * juce::MathConstants<double>::pi * 997.0 *
                                                                 static_cast<double>(i) / kSampleRate));
        return samples;
    };
    const auto frames = static_cast<size_t>(4 * kSampleRate);
    const std::vector<float> silence(frames, 0.0f);
    EXPECT_NEAR(integratedLoudness({sine(1.0, frames)}), -3.01, 0.05);
    EXPECT_NEAR(integratedLoudness({sine(0.1, frames), silence}), -23.01, 0.05);
    auto gapped = sine(0.1, frames);
    gapped.insert(gapped.end(), frames, 0.0f);
    EXPECT_NEAR(integratedLoudness({gapped}), -23.18, 0.05);
}

TEST(FactoryPresetLevels, EveryOwnPresetSitsNearTheMedianLoudnessAndBelowFullScale)
{
    const auto input = demoOpening();
    ASSERT_EQ(input.size(), static_cast<size_t>(kExcerptSeconds * kSampleRate));

    const auto usualFolder = Service::PresetManager::defaultDirectory;
    const auto folder =
        juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("kez-preset-levels-", "");
    ASSERT_TRUE(folder.createDirectory());
    Service::PresetManager::setDefaultDirectory(folder);
    {
        EqAudioProcessor processor;
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(juce::AudioChannelSet::mono());
        layout.outputBuses.add(juce::AudioChannelSet::stereo());
        ASSERT_TRUE(processor.setBusesLayout(layout));
        SteadyPlayHead playHead;
        processor.setPlayHead(&playHead);

        std::vector<Render> renders;
        for (const auto& name : Constants::factoryPresets)
        {
            processor.presetManager->loadPreset(name);
            ASSERT_EQ(processor.presetManager->currentPreset.toString(), name);
            processor.setRateAndBufferSizeDetails(kSampleRate, kBlockSize);
            processor.prepareToPlay(kSampleRate, kBlockSize);
            renders.push_back(play(processor, input));
        }
        processor.setPlayHead(nullptr);

        std::vector<double> levels;
        for (const auto& render : renders)
            levels.push_back(render.loudness);
        std::nth_element(levels.begin(), levels.begin() + static_cast<std::ptrdiff_t>(levels.size() / 2), levels.end());
        const double median = levels[levels.size() / 2];
        for (size_t i = 0; i < renders.size(); ++i)
        {
            const auto& name = Constants::factoryPresets[static_cast<int>(i)];
            if (name == kFixedPreset)
                continue;
            EXPECT_NEAR(renders[i].loudness, median, kWindowDb) << name;
            EXPECT_LT(renders[i].peak, 1.0f) << name;
        }
    }
    Service::PresetManager::setDefaultDirectory(usualFolder);
    folder.deleteRecursively();
}
} // namespace
