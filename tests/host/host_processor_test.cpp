#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "host/OfflineRender.h"
#include "host/ProcessorSetup.h"
#include "host/WavFiles.h"
#include "plugin/PluginProcessor.h"
#include "plugin/PresetManager.h"

namespace
{
// Every processor here installs its factory presets into a scratch folder, never the user's.
class HostProcessorTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        scratch = std::make_unique<juce::TemporaryFile>();
        ASSERT_TRUE(scratch->getFile().createDirectory());
        Service::PresetManager::setDefaultDirectory(scratch->getFile().getChildFile("presets"));
        processor = Host::createProcessor();
    }
    static void TearDownTestSuite()
    {
        processor.reset();
        scratch->getFile().deleteRecursively();
        scratch.reset();
        initialiser.reset();
    }

    static float valueOf(const juce::String& id)
    {
        auto& kez = dynamic_cast<EqAudioProcessor&>(*processor);
        return kez.apvts.getRawParameterValue(id)->load();
    }

    static juce::File scratchFile(const juce::String& name) { return scratch->getFile().getChildFile(name); }

    static void writeSineWav(const juce::File& file, int channels, double rate, int frames)
    {
        file.deleteFile();
        juce::WavAudioFormat wav;
        auto stream = file.createOutputStream();
        ASSERT_NE(stream, nullptr);
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(stream.get(), rate, static_cast<unsigned>(channels), 16, {}, 0));
        ASSERT_NE(writer, nullptr);
        stream.release();
        juce::AudioBuffer<float> buffer(channels, frames);
        for (int channel = 0; channel < channels; ++channel)
            for (int i = 0; i < frames; ++i)
                buffer.setSample(channel, i, 0.3f * std::sin(2.0f * 3.14159265f * 110.0f * float(i) / float(rate)));
        ASSERT_TRUE(writer->writeFromAudioSampleBuffer(buffer, 0, frames));
    }

    static std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
    static std::unique_ptr<juce::TemporaryFile> scratch;
    static std::unique_ptr<juce::AudioProcessor> processor;
};
std::unique_ptr<juce::ScopedJuceInitialiser_GUI> HostProcessorTest::initialiser;
std::unique_ptr<juce::TemporaryFile> HostProcessorTest::scratch;
std::unique_ptr<juce::AudioProcessor> HostProcessorTest::processor;

TEST_F(HostProcessorTest, SetsParametersInTheirOwnUnitsAndRefusesWhatDoesNotFit)
{
    struct Case
    {
        const char* id;
        const char* value;
        const char* reason; // empty when the setting is taken
        float expected;
    };
    const Case cases[] = {
        {"input gain", "3", "", 3.0f},
        {"output gain", "-12.5", "", -12.5f},
        {"noise gate", "-100", "", -100.0f},
        {"is amp 1", "false", "", 0.0f},
        {"is amp 1", "on", "", 1.0f},
        {"ir selection", "18", "", 18.0f},
        {"input gain", "20.5", "outside the range", 0.0f},
        {"ir selection", "-1", "outside the range", 0.0f},
        {"ir selection", "2.5", "whole number", 0.0f},
        {"is amp 1", "maybe", "true or false", 0.0f},
        {"input gain", "3dB", "a number", 0.0f},
    };
    for (const auto& c : cases)
    {
        const float before = valueOf(c.id);
        const auto error = Host::applySetting(*processor, {c.id, c.value});
        if (juce::String(c.reason).isEmpty())
        {
            EXPECT_TRUE(error.isEmpty()) << c.id << "=" << c.value << ": " << error;
            EXPECT_NEAR(valueOf(c.id), c.expected, 1.0e-4f) << c.id << "=" << c.value;
        }
        else
        {
            EXPECT_TRUE(error.contains(c.reason)) << c.id << "=" << c.value << ": " << error;
            EXPECT_EQ(valueOf(c.id), before) << "a refused setting changed " << c.id;
        }
    }
    // Ids are matched exactly: the display name is not an id.
    const auto error = Host::applySetting(*processor, {"Input Gain", "3"});
    EXPECT_TRUE(error.contains("no parameter with the id \"Input Gain\"")) << error;
}

TEST_F(HostProcessorTest, RestoresASavedStateAndRefusesOtherFiles)
{
    ASSERT_TRUE(Host::applySetting(*processor, {"output gain", "-7"}).isEmpty());
    juce::MemoryBlock saved;
    processor->getStateInformation(saved);
    const auto stateFile = scratchFile("saved.state");
    ASSERT_TRUE(stateFile.replaceWithData(saved.getData(), saved.getSize()));
    ASSERT_TRUE(Host::applySetting(*processor, {"output gain", "4"}).isEmpty());

    EXPECT_EQ(Host::restoreState(*processor, stateFile), "");
    EXPECT_FLOAT_EQ(valueOf("output gain"), -7.0f);

    const auto textFile = scratchFile("notes.txt");
    ASSERT_TRUE(textFile.replaceWithText("<ZAZivaveVav/>"));
    for (const auto& file : {textFile, scratchFile("missing.state")})
        EXPECT_NE(Host::restoreState(*processor, file), "") << file.getFileName();
    EXPECT_FLOAT_EQ(valueOf("output gain"), -7.0f);
}

TEST_F(HostProcessorTest, LoadsAPresetByNameOnly)
{
    auto& kez = dynamic_cast<EqAudioProcessor&>(*processor);
    const auto presets = kez.presetManager->getAllPresets();
    ASSERT_GE(presets.size(), 2);
    const auto& name = presets[1];
    EXPECT_EQ(Host::loadPreset(kez, name), "");
    EXPECT_EQ(kez.presetManager->currentPreset.toString(), name);

    const auto error = Host::loadPreset(kez, "No Such Preset");
    EXPECT_TRUE(error.contains("no preset named \"No Such Preset\"")) << error;
    EXPECT_EQ(kez.presetManager->currentPreset.toString(), name);
}

TEST_F(HostProcessorTest, RefusesInputsItCannotPlay)
{
    const auto threeChannels = scratchFile("three.wav");
    writeSineWav(threeChannels, 3, 48000.0, 64);
    const auto text = scratchFile("text.wav");
    ASSERT_TRUE(text.replaceWithText("not audio"));
    struct Case
    {
        juce::File file;
        const char* reason;
    };
    const Case cases[] = {
        {scratchFile("absent.wav"), "does not exist"},
        {text, "is not a readable WAV file"},
        {threeChannels, "only mono and stereo"},
    };
    for (const auto& c : cases)
    {
        juce::String error;
        EXPECT_EQ(Host::openWavInput(c.file, error), nullptr) << c.file.getFileName();
        EXPECT_TRUE(error.contains(c.reason)) << error;
    }
}

// Mono in, stereo out, with a block size that leaves a short last block, into a file that already holds
// more data than the result: the output must be the rendered audio alone, whole and finite.
TEST_F(HostProcessorTest, RendersMonoInputIntoAStereo24BitFileOfTheSameLength)
{
    constexpr double rate = 44100.0;
    constexpr int frames = 5000;
    constexpr int blockSize = 384;
    const auto input = scratchFile("mono.wav");
    writeSineWav(input, 1, rate, frames);
    const auto output = scratchFile("rendered.wav");
    writeSineWav(output, 2, rate, 4 * frames);

    juce::String error;
    const auto reader = Host::openWavInput(input, error);
    ASSERT_NE(reader, nullptr) << error;
    auto fresh = Host::createProcessor();
    ASSERT_EQ(Host::applyBusLayout(*fresh, 1), "");
    fresh->setRateAndBufferSizeDetails(rate, blockSize);
    fresh->prepareToPlay(rate, blockSize);
    {
        const auto writer = Host::createWavOutput(output, rate, error);
        ASSERT_NE(writer, nullptr) << error;
        juce::int64 lastDone = 0;
        int calls = 0;
        const auto progress = [&](juce::int64 done, juce::int64 total)
        {
            EXPECT_GT(done, lastDone);
            EXPECT_EQ(total, frames);
            lastDone = done;
            ++calls;
        };
        EXPECT_EQ(Host::renderFile(*fresh, *reader, *writer, blockSize, 120.0, progress), "");
        EXPECT_EQ(lastDone, frames);
        EXPECT_EQ(calls, (frames + blockSize - 1) / blockSize);
    }

    juce::WavAudioFormat wav;
    const std::unique_ptr<juce::AudioFormatReader> result(
        wav.createReaderFor(output.createInputStream().release(), true));
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->numChannels, 2u);
    EXPECT_EQ(result->bitsPerSample, 24u);
    EXPECT_EQ(result->sampleRate, rate);
    ASSERT_EQ(result->lengthInSamples, frames);
    juce::AudioBuffer<float> audio(2, frames);
    ASSERT_TRUE(result->read(&audio, 0, frames, 0, true, true));
    float peak = 0.0f;
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < frames; ++i)
        {
            ASSERT_TRUE(std::isfinite(audio.getSample(channel, i)));
            peak = std::max(peak, std::abs(audio.getSample(channel, i)));
        }
    EXPECT_GT(peak, 1.0e-3f);
}
} // namespace
