/*
 * Exercises the offline host against one shared processor and some fresh ones. It covers setting
 * parameters by id and text value, restoring saved state, loading presets, and vetting WAV inputs.
 * It also covers rendering through a processor into a WAV output and committing that output over
 * its target. The suite fixture creates the JUCE GUI initialiser, a scratch folder and the shared
 * processor once, so tests see each other's parameter changes and must not lean on defaults.
 * Inputs are sine WAV files written into the scratch folder, and results are read back with JUCE's
 * WAV reader and checked for length, format and samples.
 */
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "host/OfflineRender.h"
#include "host/ProcessorSetup.h"
#include "host/WavFiles.h"
#include "host/WavOutput.h"
#include "host/FileIdentity.h"
#include "plugin/Constants.h"
#include "plugin/PluginProcessor.h"
#include "plugin/PresetManager.h"

namespace
{
// Every processor here installs its factory presets into a scratch folder, never the user's.
class HostProcessorTest : public ::testing::Test
{
protected:
    // Runs once before all tests of the suite. The preset directory is redirected before
    // createProcessor, so the processor made next puts its factory presets under the scratch
    // folder.
    static void SetUpTestSuite()
    {
        initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        // The TemporaryFile supplies a unique path only. It is made into a directory on the next
        // line and emptied with deleteRecursively in teardown before the object itself is
        // released.
        scratch = std::make_unique<juce::TemporaryFile>();
        ASSERT_TRUE(scratch->getFile().createDirectory());
        Service::PresetManager::setDefaultDirectory(scratch->getFile().getChildFile("presets"));
        processor = Host::createProcessor();
    }
    // Releases in reverse order of setup: the processor before the folder it uses, and the JUCE
    // initialiser last so no JUCE object outlives it.
    static void TearDownTestSuite()
    {
        processor.reset();
        scratch->getFile().deleteRecursively();
        scratch.reset();
        initialiser.reset();
    }

    // Reads a parameter's current plain value from the processor's value tree state. The reference
    // dynamic_cast throws std::bad_cast if the shared processor is not an EqAudioProcessor.
    static float valueOf(const juce::String& id)
    {
        auto& kez = dynamic_cast<EqAudioProcessor&>(*processor);
        return kez.apvts.getRawParameterValue(id)->load();
    }

    static juce::File scratchFile(const juce::String& name) { return scratch->getFile().getChildFile(name); }

    // Writes a 16-bit WAV holding a 110 Hz sine of amplitude 0.3, the same on every channel. Any
    // old file is deleted first so the writer starts from an empty file.
    static void writeSineWav(const juce::File& file, int channels, double rate, int frames)
    {
        file.deleteFile();
        juce::WavAudioFormat wav;
        auto stream = file.createOutputStream();
        ASSERT_NE(stream, nullptr);
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(stream.get(), rate, static_cast<unsigned>(channels), 16, {}, 0));
        ASSERT_NE(writer, nullptr);
        // Once createWriterFor succeeds, the writer owns the stream, so the unique_ptr lets go of
        // it. It does so only after the null check, so a failed creation still leaves the stream
        // owned and freed.
        stream.release();
        juce::AudioBuffer<float> buffer(channels, frames);
        for (int channel = 0; channel < channels; ++channel)
            for (int i = 0; i < frames; ++i)
                buffer.setSample(channel, i, 0.3f * std::sin(2.0f * 3.14159265f * 110.0f * float(i) / float(rate)));
        // The header is finalised when writer is destroyed at the end of this function, so the
        // file is complete only after the call returns.
        ASSERT_TRUE(writer->writeFromAudioSampleBuffer(buffer, 0, frames));
    }

    // Static, so every test in the suite shares one initialiser, one scratch folder and one
    // processor. Changes made by one test remain for the next.
    static std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
    static std::unique_ptr<juce::TemporaryFile> scratch;
    static std::unique_ptr<juce::AudioProcessor> processor;
};
std::unique_ptr<juce::ScopedJuceInitialiser_GUI> HostProcessorTest::initialiser;
std::unique_ptr<juce::TemporaryFile> HostProcessorTest::scratch;
std::unique_ptr<juce::AudioProcessor> HostProcessorTest::processor;

// An accepted case must read back its expected value within 1e-4. A refused case must return an
// error containing its reason and leave the parameter exactly as it was.
TEST_F(HostProcessorTest, SetsParametersInTheirOwnUnitsAndRefusesWhatDoesNotFit)
{
    struct Case
    {
        const char* id;
        const char* value;
        const char* reason; // empty when the setting is taken
        float expected;
    };
    // Values are in each parameter's own units, and booleans accept words such as false and on.
    // Cases run in order on the shared processor, so an accepted case sets the baseline for the
    // refusals after it.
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
        // Read before applying, so a refusal can be shown to change nothing. For example, input
        // gain is 3 from the first case when "20.5" is refused.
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

// The state is saved with output gain at -7, then the gain is moved to 4, so a successful restore
// shows up as a return to -7.
TEST_F(HostProcessorTest, RestoresASavedStateAndRefusesOtherFiles)
{
    ASSERT_TRUE(Host::applySetting(*processor, {"output gain", "-7"}).isEmpty());
    juce::MemoryBlock saved;
    processor->getStateInformation(saved);
    const auto stateFile = scratchFile("saved.state");
    ASSERT_TRUE(stateFile.replaceWithData(saved.getData(), saved.getSize()));
    ASSERT_TRUE(Host::applySetting(*processor, {"output gain", "4"}).isEmpty());

    // An empty string means the state was restored without error.
    EXPECT_EQ(Host::restoreState(*processor, stateFile), "");
    EXPECT_FLOAT_EQ(valueOf("output gain"), -7.0f);

    const auto textFile = scratchFile("notes.txt");
    ASSERT_TRUE(textFile.replaceWithText("<ZAZivaveVav/>"));
    // Both a text file and a file that does not exist must be refused. The check after the loop
    // shows that neither failed restore moved the parameter.
    for (const auto& file : {textFile, scratchFile("missing.state")})
        EXPECT_NE(Host::restoreState(*processor, file), "") << file.getFileName();
    EXPECT_FLOAT_EQ(valueOf("output gain"), -7.0f);
}

// Loads the second preset in the manager's list, which needs at least two, and checks that the
// manager reports it as current.
TEST_F(HostProcessorTest, LoadsAPresetByNameOnly)
{
    auto& kez = dynamic_cast<EqAudioProcessor&>(*processor);
    const auto presets = kez.presetManager->getAllPresets();
    ASSERT_GE(presets.size(), 2);
    const auto& name = presets[1];
    EXPECT_EQ(Host::loadPreset(kez, name), "");
    EXPECT_EQ(kez.presetManager->currentPreset.toString(), name);

    // An unknown name is refused with its name quoted, and the current preset stays the one loaded
    // before.
    const auto error = Host::loadPreset(kez, "No Such Preset");
    EXPECT_TRUE(error.contains("no preset named \"No Such Preset\"")) << error;
    EXPECT_EQ(kez.presetManager->currentPreset.toString(), name);
}

// Each unplayable input yields a null reader and an error with its own reason. The text file named
// .wav shows the extension alone is not enough.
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
    // Traced: 5000 frames in 384-frame blocks are 13 full blocks (4992 frames) and a last block of
    // 8. Progress therefore comes 14 times, which is (5000 + 383) / 384 in integer division.
    constexpr double rate = 44100.0;
    constexpr int frames = 5000;
    constexpr int blockSize = 384;
    const auto input = scratchFile("mono.wav");
    writeSineWav(input, 1, rate, frames);
    const auto output = scratchFile("rendered.wav");
    // The target is pre-filled with 20000 stereo frames, four times the render. Any old data left
    // past the new audio would show as extra length when read back.
    writeSineWav(output, 2, rate, 4 * frames);

    juce::String error;
    const auto reader = Host::openWavInput(input, error);
    ASSERT_NE(reader, nullptr) << error;
    auto fresh = Host::createProcessor();
    // Sets the processor up for a one-channel input before it is prepared to play at this rate and
    // block size.
    ASSERT_EQ(Host::applyBusLayout(*fresh, 1), "");
    fresh->setRateAndBufferSizeDetails(rate, blockSize);
    fresh->prepareToPlay(rate, blockSize);
    {
        // With false the result is written as 24-bit, as the read-back checks. With true,
        // elsewhere in this suite, the file is 32-bit float.
        const auto wavOutput = Host::WavOutput::create(output, rate, false, error);
        ASSERT_NE(wavOutput, nullptr) << error;
        juce::int64 lastDone = 0;
        int calls = 0;
        const auto progress = [&](juce::int64 done, juce::int64 total)
        {
            // Each report must advance, and every report gives the input's frame count as the
            // total.
            EXPECT_GT(done, lastDone);
            EXPECT_EQ(total, frames);
            lastDone = done;
            ++calls;
        };
        EXPECT_EQ(Host::renderFile(*fresh, *reader, wavOutput->getWriter(), blockSize, 120.0, progress).error, "");
        // Commit is what puts the rendered file in place of the target, so an empty string here
        // means the old 20000 frames are gone.
        EXPECT_EQ(wavOutput->commit(), "");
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
    // The length must equal the input's 5000 frames, neither the old file's length nor a count
    // rounded up to whole blocks.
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
    // Every sample must be finite, and the peak must show the processor passed audio rather than
    // silence.
    EXPECT_GT(peak, 1.0e-3f);
}
} // namespace

namespace
{
// The output must never be the input, whichever name leads to it; other files, even equal ones, may be.
TEST_F(HostProcessorTest, TellsTheSameFileByIdentityNotByName)
{
    // The same file is reached through its own path, a symbolic link, a hard link, and a path
    // detouring through "." and "..". A byte-equal copy and an absent file are not the same.
    const auto input = scratchFile("take.wav");
    writeSineWav(input, 1, 48000.0, 64);
    const auto copy = scratchFile("copy.wav");
    ASSERT_TRUE(input.copyFileTo(copy));
    const auto symbolic = scratchFile("symbolic.wav");
    ASSERT_TRUE(input.createSymbolicLink(symbolic, true));
    const auto hard = scratchFile("hard.wav");
    // link() from unistd.h makes a hard link, and 0 means it succeeded.
    ASSERT_EQ(link(input.getFullPathName().toRawUTF8(), hard.getFullPathName().toRawUTF8()), 0);
    const juce::File otherSpelling(scratch->getFile().getFullPathName() + "/./sub/../take.wav");
    // The detour path goes through "sub", so the folder is created before any comparison uses that
    // spelling.
    ASSERT_TRUE(scratchFile("sub").createDirectory());

    struct Case
    {
        juce::File output;
        bool same;
    };
    const Case cases[] = {
        {input, true},         {symbolic, true}, {hard, true},
        {otherSpelling, true}, {copy, false},    {scratchFile("absent.wav"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Host::isSameFile(input, c.output), c.same) << c.output.getFullPathName();
}

// The target keeps its content until the new file is complete; an output given up leaves nothing behind.
TEST_F(HostProcessorTest, OutputReplacesItsTargetOnlyWhenCommitted)
{
    const auto folder = scratchFile("outputs");
    ASSERT_TRUE(folder.createDirectory());
    const auto target = folder.getChildFile("result.wav");
    ASSERT_TRUE(target.replaceWithText("the previous take"));
    juce::String error;
    {
        // Written to but never committed: the target must keep its old text while the output is
        // open and after it is destroyed.
        const auto abandoned = Host::WavOutput::create(target, 48000.0, false, error);
        ASSERT_NE(abandoned, nullptr) << error;
        juce::AudioBuffer<float> silence(2, 256);
        silence.clear();
        ASSERT_TRUE(abandoned->getWriter().writeFromAudioSampleBuffer(silence, 0, 256));
        EXPECT_EQ(target.loadFileAsString(), "the previous take");
    }
    EXPECT_EQ(target.loadFileAsString(), "the previous take");
    // Only the target remains in the folder, so the abandoned output left no other file behind
    // once destroyed.
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFiles), 1);

    // With true the output is 32-bit float, as the read-back checks, so a sample of 3.5 survives
    // unclipped.
    const auto committed = Host::WavOutput::create(target, 48000.0, true, error);
    ASSERT_NE(committed, nullptr) << error;
    juce::AudioBuffer<float> loud(2, 100);
    loud.clear();
    loud.setSample(0, 10, 3.5f);
    ASSERT_TRUE(committed->getWriter().writeFromAudioSampleBuffer(loud, 0, 100));
    EXPECT_EQ(committed->commit(), "");
    // Still one file after commit: the new audio took the target's name rather than sitting beside
    // it.
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFiles), 1);
    juce::WavAudioFormat wav;
    const std::unique_ptr<juce::AudioFormatReader> reader(
        wav.createReaderFor(target.createInputStream().release(), true));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->bitsPerSample, 32u);
    EXPECT_EQ(reader->lengthInSamples, 100);
    juce::AudioBuffer<float> back(2, 100);
    ASSERT_TRUE(reader->read(&back, 0, 100, 0, true, true));
    EXPECT_EQ(back.getSample(0, 10), 3.5f) << "float output keeps what is beyond full scale";
}

// A file cut short after its header promised more: the frames really there are counted.
TEST_F(HostProcessorTest, CountsTheFramesATruncatedFileHolds)
{
    // A 16-bit stereo frame is 4 bytes, so the 1000 frames are 4000 bytes and the rest of the file
    // is taken as the header before them.
    const auto whole = scratchFile("whole.wav");
    writeSineWav(whole, 2, 44100.0, 1000); // 16-bit stereo: 4 bytes a frame
    juce::MemoryBlock bytes;
    ASSERT_TRUE(whole.loadFileAsData(bytes));
    const auto headerBytes = bytes.getSize() - 4000;

    struct Case
    {
        const char* name;
        size_t keptBytes;
        juce::int64 frames;
    };
    // "cut.wav" keeps 371 whole frames plus 3 bytes of a 372nd, which do not count. "header.wav"
    // keeps no frame at all.
    const Case cases[] = {
        {"full.wav", bytes.getSize(), 1000},
        {"cut.wav", headerBytes + 4 * 371 + 3, 371},
        {"header.wav", headerBytes, 0},
    };
    for (const auto& c : cases)
    {
        const auto file = scratchFile(c.name);
        ASSERT_TRUE(file.replaceWithData(bytes.getData(), c.keptBytes));
        juce::String error;
        const auto reader = Host::openWavInput(file, error);
        ASSERT_NE(reader, nullptr) << c.name << ": " << error;
        // The header still claims 1000 frames in every case, so framesPresent must find the true
        // count without trusting lengthInSamples.
        EXPECT_EQ(reader->lengthInSamples, 1000) << c.name << ": the header's promise";
        EXPECT_EQ(Host::framesPresent(file, *reader), c.frames) << c.name;
    }
}

// With the preset folder impossible to create, factory presets still load, from the plug-in itself, and
// a user preset that cannot be loaded is an error.
TEST_F(HostProcessorTest, LoadsFactoryPresetsWhateverTheFolderAllows)
{
    // The presets folder is set to a child of a plain file, so it can never be created.
    auto& kez = dynamic_cast<EqAudioProcessor&>(*processor);
    const auto usable = Service::PresetManager::defaultDirectory;
    const auto aFile = scratchFile("plain-file");
    ASSERT_TRUE(aFile.replaceWithText("a file, not a folder"));
    Service::PresetManager::setDefaultDirectory(aFile.getChildFile("presets"));

    std::vector<juce::ValueTree> states;
    // Loads two factory presets by name and keeps a copy of the parameter tree after each.
    for (const int index : {1, 2})
    {
        const auto& name = Constants::factoryPresets[index];
        EXPECT_EQ(Host::loadPreset(kez, name), "") << name;
        EXPECT_EQ(kez.presetManager->currentPreset.toString(), name);
        states.push_back(kez.apvts.copyState());
    }
    // Two factory presets differ in some parameter, so each must have reached the tree.
    bool differ = false;
    // Compares each ranged parameter's "value" property in the two saved trees. One difference is
    // enough to show both presets were applied.
    for (auto* parameter : processor->getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
        {
            const auto id = ranged->getParameterID();
            const auto valueIn = [&id](const juce::ValueTree& state)
            { return state.getChildWithProperty("id", id).getProperty("value").toString(); };
            differ = differ || valueIn(states[0]) != valueIn(states[1]);
        }
    EXPECT_TRUE(differ);

    // Puts the usable folder back first, since it is shared with later tests. The broken user
    // preset must be written there to be found by name.
    Service::PresetManager::setDefaultDirectory(usable);
    const auto broken = Service::PresetManager::presetFile("Broken Mine");
    ASSERT_TRUE(broken.has_value());
    ASSERT_TRUE(broken->replaceWithText("not a preset"));
    const auto error = Host::loadPreset(kez, "Broken Mine");
    EXPECT_TRUE(error.contains("could not be loaded")) << error;
}

// Hot input through the output gain: every sample beyond full scale is counted, as the float file shows.
TEST_F(HostProcessorTest, CountsTheSamplesBeyondFullScale)
{
    // A 0.3 sine raised 24 dB (about ×15.85) would peak near 4.75 if nothing else changed its
    // level. That leaves many samples above full scale.
    constexpr double rate = 48000.0;
    constexpr int frames = 48000;
    const auto input = scratchFile("hot.wav");
    writeSineWav(input, 1, rate, frames);
    const auto output = scratchFile("hot-out.wav");
    juce::String error;
    const auto reader = Host::openWavInput(input, error);
    ASSERT_NE(reader, nullptr) << error;

    auto fresh = Host::createProcessor();
    ASSERT_EQ(Host::applyBusLayout(*fresh, 1), "");
    ASSERT_EQ(Host::applySetting(*fresh, {"output gain", "24"}), "");
    fresh->setRateAndBufferSizeDetails(rate, 512);
    fresh->prepareToPlay(rate, 512);
    Host::RenderResult result;
    {
        // Float output, so samples beyond 1.0 are kept in the file and can be counted after
        // reading it back.
        const auto wavOutput = Host::WavOutput::create(output, rate, true, error);
        ASSERT_NE(wavOutput, nullptr) << error;
        result = Host::renderFile(*fresh, *reader, wavOutput->getWriter(), 512, 120.0, {});
        ASSERT_EQ(result.error, "");
        ASSERT_EQ(wavOutput->commit(), "");
    }

    juce::WavAudioFormat wav;
    const std::unique_ptr<juce::AudioFormatReader> back(
        wav.createReaderFor(output.createInputStream().release(), true));
    ASSERT_NE(back, nullptr);
    juce::AudioBuffer<float> audio(2, frames);
    ASSERT_TRUE(back->read(&audio, 0, frames, 0, true, true));
    juce::int64 beyond = 0;
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < frames; ++i)
            beyond += std::abs(audio.getSample(channel, i)) > 1.0f ? 1 : 0;
    EXPECT_GT(beyond, 0);
    // The renderer's count must match the samples above 1.0 found across both channels of the
    // written file.
    EXPECT_EQ(result.samplesOverFullScale, beyond);
}
// A processor that only delays its mono input onto both outputs and reports the delay as its latency.
class DelayingProcessor : public juce::AudioProcessor
{
public:
    // The latency in samples. It is also the length of the ring buffer, so each output equals the
    // input seven samples earlier.
    static constexpr int delay = 7;

    DelayingProcessor()
        : juce::AudioProcessor(BusesProperties()
                                   .withInput("Input", juce::AudioChannelSet::mono(), true)
                                   .withOutput("Output", juce::AudioChannelSet::stereo(), true))
    {
        setLatencySamples(delay);
    }

    const juce::String getName() const override { return "delay"; }
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    // Each step reads the oldest sample at position, stores the new input there, and advances
    // position modulo delay. Output sample i is therefore input sample i - 7, or zero during the
    // first 7 samples. The one input channel is copied to both output channels.
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const float delayed = line[static_cast<size_t>(position)];
            line[static_cast<size_t>(position)] = buffer.getSample(0, i);
            position = (position + 1) % delay;
            buffer.setSample(0, i, delayed);
            buffer.setSample(1, i, delayed);
        }
    }
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}

private:
    // Zero-initialised, so the first 7 samples out are silence.
    std::array<float, delay> line{};
    int position = 0;
};

// The written file lines up with the input and is as long, whatever the block size: the reported
// latency is taken off the front and played out at the end, as a compensating host would.
TEST_F(HostProcessorTest, CompensatesTheLatencyTheProcessorReports)
{
    // Block sizes of 1 and 5 are shorter than the 7-sample delay, and 4096 is longer than the
    // whole 1000-frame file.
    constexpr double rate = 44100.0;
    constexpr int frames = 1000;
    const auto input = scratchFile("aligned.wav");
    writeSineWav(input, 1, rate, frames);
    juce::WavAudioFormat wav;
    const std::unique_ptr<juce::AudioFormatReader> original(
        wav.createReaderFor(input.createInputStream().release(), true));
    ASSERT_NE(original, nullptr);
    juce::AudioBuffer<float> expected(1, frames);
    ASSERT_TRUE(original->read(&expected, 0, frames, 0, true, false));

    for (const int blockSize : {1, 5, 64, 4096})
    {
        SCOPED_TRACE(blockSize);
        juce::String error;
        const auto reader = Host::openWavInput(input, error);
        ASSERT_NE(reader, nullptr) << error;
        // A fresh processor for each block size, so its delay line starts empty.
        DelayingProcessor delaying;
        const auto output = scratchFile("aligned-out.wav");
        {
            const auto wavOutput = Host::WavOutput::create(output, rate, true, error);
            ASSERT_NE(wavOutput, nullptr) << error;
            ASSERT_EQ(Host::renderFile(delaying, *reader, wavOutput->getWriter(), blockSize, 120.0, {}).error, "");
            ASSERT_EQ(wavOutput->commit(), "");
        }
        const std::unique_ptr<juce::AudioFormatReader> back(
            wav.createReaderFor(output.createInputStream().release(), true));
        ASSERT_NE(back, nullptr);
        // The file must keep the input's length, and every sample must match exactly. That holds
        // only if the 7 leading silent frames are dropped and 7 more frames are processed at the
        // end. The delay copies samples unchanged into a float file, so exact equality holds.
        ASSERT_EQ(back->lengthInSamples, frames);
        juce::AudioBuffer<float> audio(2, frames);
        ASSERT_TRUE(back->read(&audio, 0, frames, 0, true, true));
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < frames; ++i)
                ASSERT_EQ(audio.getSample(channel, i), expected.getSample(0, i)) << channel << " " << i;
    }
}
} // namespace
