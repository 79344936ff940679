/*
 * Tests preparation and block processing of the processor: lengths derived from the host rate,
 * gain scaling, meter rise and fall, splitting of overlong blocks, the preset fade, and the
 * absence of heap traffic during processing. preparedProcessor gives a prepared stereo processor
 * with the compressor off. play feeds it blocks of a tone from fillTone and collects the left
 * channel. Because play restarts the tone at position 0 on every call, two processors played with
 * the same arguments receive identical input, which the comparing tests rely on.
 */
#include <cmath>
#include <vector>

#include "plugin/AmpStage.h"
#include "plugin/PluginProcessor.h"
#include "tests/plugin/PluginTestSupport.h"
#include "tests/support/AllocationCounter.h"

namespace
{
std::unique_ptr<EqAudioProcessor> preparedProcessor(double rate, int blockSize)
{
    auto processor = std::make_unique<EqAudioProcessor>();
    processor->setPlayConfigDetails(2, 2, rate, blockSize);
    // The first factory preset compresses; the level checks want the plain input.
    kez::test::setParameter(processor->apvts, "compressor", 0.0f);
    processor->prepareToPlay(rate, blockSize);
    return processor;
}

// A steady test tone of whole periods in every block of 120 frames, the same for every processor that plays it.
void fillTone(juce::AudioBuffer<float>& buffer, long& position, float amplitude)
{
    // position advances once per frame and is shared by both channels, so the channels are
    // identical and the next call continues the sine where this one stopped.
    for (int i = 0; i < buffer.getNumSamples(); ++i, ++position)
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            buffer.setSample(channel, i,
                             amplitude * static_cast<float>(std::sin(juce::MathConstants<double>::twoPi / 120.0 *
                                                                     static_cast<double>(position))));
}

// Returns only the left channel, all blocks concatenated, and leaves the processor's state
// advanced for later calls.
std::vector<float> play(EqAudioProcessor& processor, int numBlocks, int blockSize, float amplitude = 0.1f)
{
    std::vector<float> left;
    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    long position = 0;
    for (int b = 0; b < numBlocks; ++b)
    {
        fillTone(buffer, position, amplitude);
        processor.processBlock(buffer, midi);
        left.insert(left.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + blockSize);
    }
    return left;
}

TEST(ProcessorPreparation, SetsRampsFadesAndDelaysFromTheHostRate)
{
    struct Case
    {
        double rate;
        int gainRamp, crossfade, presetFade, meterRamp, tunerMute, reverbWrite;
    };
    // Every figure scales with the rate: 9600 and 8820 are 0.2 s, 24000 and 22050 are 0.5 s, 1440
    // and 1323 are 30 ms, and 1680 and 1543 are 35 ms, with 1543.5 rounded down.
    for (const Case c :
         {Case{48000.0, 9600, 9600, 24000, 24000, 1440, 1680}, Case{44100.0, 8820, 8820, 22050, 22050, 1323, 1543}})
    {
        auto processor = std::make_unique<EqAudioProcessor>();
        // Before any preparation the processor reports 48000 Hz and has no chorus unit.
        EXPECT_EQ(processor->getHostSampleRate(), 48000.0);
        EXPECT_FALSE(processor->hasChorusUnit());
        processor->prepareToPlay(c.rate, 256);
        // The chorus unit's address is kept to check that the second prepareToPlay reuses it
        // rather than replacing it.
        const auto* chorusUnit = processor->hasChorusUnit() ? &processor->getChorusUnit() : nullptr;
        EXPECT_NE(chorusUnit, nullptr);
        EXPECT_EQ(processor->getHostSampleRate(), c.rate);
        EXPECT_EQ(processor->getGainRampLength(), c.gainRamp) << c.rate;
        EXPECT_EQ(processor->ampStage.getCrossfadeLength(), static_cast<uint32_t>(c.crossfade)) << c.rate;
        EXPECT_EQ(processor->getPresetFadeLength(), static_cast<uint32_t>(c.presetFade)) << c.rate;
        EXPECT_EQ(processor->getMeterRampLength(), c.meterRamp) << c.rate;
        EXPECT_EQ(processor->getTunerMuteRampLength(), c.tunerMute) << c.rate;
        EXPECT_EQ(processor->getReverbWritePosition(), c.reverbWrite) << c.rate;
        // Both meters sit at their -100 floor until audio has been processed.
        EXPECT_EQ(processor->getInputLevel(), -100.0f);
        EXPECT_EQ(processor->getOutputLevel(), -100.0f);
        processor->prepareToPlay(c.rate, 512);
        EXPECT_EQ(&processor->getChorusUnit(), chorusUnit) << "a later preparation keeps the chorus";
    }
}

TEST(ProcessorChain, InputGainUsesTenthsOfDecibelsAndOutputGainTwentieths)
{
    const double rate = 48000.0;
    auto plain = preparedProcessor(rate, 480);
    auto loud = preparedProcessor(rate, 480);
    for (auto* processor : {plain.get(), loud.get()})
        kez::test::setParameter(processor->apvts, "input gain", 20.0f);
    kez::test::setParameter(plain->apvts, "output gain", 0.0f);
    kez::test::setParameter(loud->apvts, "output gain", 20.0f);
    // Both chains get the same 0.001 tone with the same input gain, so the output gain alone
    // separates them.
    const auto reference = play(*plain, 40, 480, 0.001f);
    const auto louder = play(*loud, 40, 480, 0.001f);
    // After the 9600-frame ramp the output is exactly ten times the same chain's output at 0 dB.
    for (size_t i = 9600; i < reference.size(); ++i)
        ASSERT_NEAR(louder[i], 10.0f * reference[i], 1e-6f * std::max(1.0f, std::abs(louder[i]))) << i;
    // +20 on the input knob multiplies the input by 100: a 0.001 sine meters at 0.1 / sqrt 2.
    EXPECT_NEAR(plain->getInputLevel(), 20.0f * std::log10(0.1f / std::sqrt(2.0f)), 0.05f);
}

TEST(ProcessorChain, MetersRiseAtOnceFallOverHalfASecondAndAnEmptyBlockFloorsThem)
{
    auto processor = preparedProcessor(48000.0, 480);
    kez::test::setParameter(processor->apvts, "input gain", 0.0f);
    // 25 blocks of 480 are 12000 frames, past the 9600-frame gain ramp.
    play(*processor, 25, 480, 0.5f); // past the input gain ramp
    const float loudLevel = processor->getInputLevel();
    // A 0.5 sine has an RMS of about 0.354, roughly -9.03 dB.
    EXPECT_NEAR(loudLevel, 20.0f * std::log10(0.5f / std::sqrt(2.0f)), 0.05f);
    EXPECT_GT(processor->getOutputLevel(), -100.0f);

    play(*processor, 1, 480, 0.0f);
    EXPECT_EQ(processor->getInputLevel(), loudLevel) << "the first silent block only starts the fall";
    play(*processor, 1, 480, 0.0f);
    // Each silent block moves the level a fiftieth of the way to -100: from -9.03 that is about
    // -10.85, and 50 blocks of 480 make the half second.
    EXPECT_NEAR(processor->getInputLevel(), loudLevel + (-100.0f - loudLevel) / 50.0f, 0.01f);
    play(*processor, 48, 480, 0.0f);
    EXPECT_GT(processor->getInputLevel(), -100.0f);
    play(*processor, 1, 480, 0.0f); // 24000 frames after the first silent block
    EXPECT_EQ(processor->getInputLevel(), -100.0f);

    play(*processor, 1, 480, 0.5f);
    EXPECT_NEAR(processor->getInputLevel(), loudLevel, 0.5f);
    // A zero-length block must drop both meters straight to the floor.
    juce::AudioBuffer<float> empty(2, 0);
    juce::MidiBuffer midi;
    processor->processBlock(empty, midi);
    EXPECT_EQ(processor->getInputLevel(), -100.0f);
    EXPECT_EQ(processor->getOutputLevel(), -100.0f);
}

TEST(ProcessorChain, BlocksLongerThanTheWorkBuffersRunInPieces)
{
    // Hosts may send more than they announced; the chain and the amp stage take such a block in pieces.
    const int length = 20000;
    auto whole = preparedProcessor(48000.0, 512);
    auto pieces = preparedProcessor(48000.0, 512);
    juce::AudioBuffer<float> buffer(2, length);
    long position = 0;
    fillTone(buffer, position, 0.1f);
    // processBlock works in place, so an unprocessed copy is kept for the piecewise run.
    juce::AudioBuffer<float> copy(buffer);
    juce::MidiBuffer midi;
    whole->processBlock(buffer, midi);
    // 8192 + 8192 + 3616 = 20000 frames; each piece is longer than the 512 announced.
    for (const auto& [start, count] : {std::pair{0, 8192}, std::pair{8192, 8192}, std::pair{16384, 3616}})
    {
        // part points into copy's own channel memory at start, so each piece is processed in place
        // within copy.
        juce::AudioBuffer<float> part(copy.getArrayOfWritePointers(), 2, start, count);
        pieces->processBlock(part, midi);
    }
    // The whole and piecewise runs must agree bit for bit.
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < length; ++i)
            ASSERT_EQ(buffer.getSample(channel, i), copy.getSample(channel, i)) << channel << " " << i;
}

TEST(ProcessorChain, PresetFadeRampsEachChannelFromSilenceAndNeverOvershoots)
{
    auto reference = preparedProcessor(48000.0, 1000);
    auto fading = preparedProcessor(48000.0, 1000);
    fading->presetFadeRequested = true;
    const auto plain = play(*reference, 30, 1000);
    const auto faded = play(*fading, 30, 1000);
    const auto length = fading->getPresetFadeLength();
    // 0.5 s at 48 kHz.
    ASSERT_EQ(length, 24000u);
    EXPECT_EQ(faded[0], 0.0f);
    for (uint32_t i = 0; i < length; ++i)
        ASSERT_NEAR(faded[i], plain[i] * static_cast<float>(i) / static_cast<float>(length), 1e-6f) << i;
    for (size_t i = length; i < faded.size(); ++i)
        ASSERT_EQ(faded[i], plain[i]) << i;
    // The request flag is cleared once the fade has run its full length.
    EXPECT_FALSE(fading->presetFadeRequested.load());

    // A re-preparation at a lower rate mid-fade leaves the counter past the new length: the fade ends.
    fading->presetFadeRequested = true;
    play(*fading, 30, 1000);
    fading->presetFadeRequested = true;
    // 23 blocks of 1000 leave the counter at 23000, above the 11025 frames that half a second
    // comes to at 22050 Hz.
    play(*fading, 23, 1000);
    fading->prepareToPlay(22050.0, 1000);
    const auto after = play(*fading, 2, 1000, 0.0f);
    EXPECT_FALSE(fading->presetFadeRequested.load());

    // Before any preparation the fade has no length and is skipped.
    EqAudioProcessor unprepared;
    unprepared.presetFadeRequested = true;
    // The unprepared processor still has to produce finite output.
    const auto early = play(unprepared, 1, 64);
    EXPECT_FALSE(unprepared.presetFadeRequested.load());
    for (const float y : early)
        ASSERT_TRUE(std::isfinite(y));
}

TEST(ProcessorChain, AllocatesNothingOnTheAudioThreadAfterPreparation)
{
    for (const double rate : {48000.0, 44100.0})
    {
        const int blockSize = 512;
        auto processor = preparedProcessor(rate, blockSize);
        // The amp switch, IR publish, fade request and tuner are all set up before the counter
        // exists, so it counts only what the processBlock calls do.
        for (const char* id : {"compressor", "chorus mix", "delay mix", "reverb"})
            kez::test::setParameter(processor->apvts, id, 0.5f);
        kez::test::setParameter(processor->apvts, "noise gate", -50.0f);
        processor->tunerEnabled = true;
        processor->presetFadeRequested = true;
        kez::test::setParameter(processor->apvts, "amp gain", 3.0f);
        processor->setAmp();
        processor->publishIR(processor->factoryIRs, 4);

        // 10000 frames, far more than the 512 announced.
        juce::AudioBuffer<float> buffer(2, 10000);
        long position = 0;
        fillTone(buffer, position, 0.2f);
        juce::MidiBuffer midi;
        const kez::test::AllocationCounter counter;
        for (int b = 0; b < 20; ++b)
        {
            // The first 512 frames are reused as the block 20 times in a row.
            juce::AudioBuffer<float> block(buffer.getArrayOfWritePointers(), 2, 0, blockSize);
            processor->processBlock(block, midi);
        }
        // The whole 10000-frame buffer arrives as one overlong block that the chain must split.
        processor->processBlock(buffer, midi);
        EXPECT_EQ(counter.count(), 0u) << rate;
        EXPECT_EQ(counter.deallocations(), 0u) << rate;
    }
}
} // namespace
