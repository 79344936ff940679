/*
 * Tests the cabinet path: the factory resource reader, the processor's factory and user response
 * lists with their combo boxes, the pendingIR publication slot, and CabinetStage on its own. Most
 * tests follow one order: change the state or publish off the audio thread, run one block so the
 * audio thread takes the publication, then check getPlayingCabinet, irOn and refusedCabinetFile.
 * Allocation counters around the audio calls check that the audio thread neither allocates nor
 * frees; a response it lets go of is released by a later publication made off that thread. Two
 * tests race a writer thread against process calls.
 */
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>
#include <thread>
#include <atomic>

#include <juce_audio_formats/juce_audio_formats.h>

#include "plugin/CabinetFileProblem.h"
#include "plugin/CabinetStage.h"
#include "plugin/FactoryIR.h"
#include "plugin/PluginProcessor.h"
#include "tests/plugin/PluginTestSupport.h"
#include "tests/plugin/state_presets_support.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/RefusedWavFiles.h"

namespace
{
TEST(FactoryIR, ReadsSamplesAfterTheRateFieldAndRefusesShortResources)
{
    const float samples[] = {1.0f, -0.5f, 0.25f};
    // The resource layout is an 8-byte double followed by raw floats: here 8 + 12 bytes, so three
    // samples.
    char bytes[8 + sizeof(samples)] = {};
    const double storedRate = 96000.0; // not used: the samples are taken as 48 kHz
    std::memcpy(bytes, &storedRate, 8);
    std::memcpy(bytes + 8, samples, sizeof(samples));

    dsp::ImpulseResponse::IRData raw;
    ASSERT_TRUE(Utility::readFactoryIR(bytes, static_cast<int>(sizeof(bytes)), raw));
    EXPECT_EQ(raw.samples, std::vector<float>(std::begin(samples), std::end(samples)));
    EXPECT_EQ(raw.sampleRate, 48000.0);

    // Sizes below 8 cannot hold the rate field and are refused, as is a null pointer; exactly 8
    // bytes is taken as a response with no samples.
    for (const int size : {0, 1, 7})
        EXPECT_FALSE(Utility::readFactoryIR(bytes, size, raw)) << size;
    EXPECT_FALSE(Utility::readFactoryIR(nullptr, 100, raw));
    ASSERT_TRUE(Utility::readFactoryIR(bytes, 8, raw));
    EXPECT_TRUE(raw.samples.empty());
}

void writeImpulseWav(const juce::File& file, double rate)
{
    // JUCE's FileOutputStream writes at the end of an existing file, so the old file is deleted
    // first to get a fresh WAV.
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer{
        wav.createWriterFor(new juce::FileOutputStream(file), rate, 1, 24, {}, 0)};
    ASSERT_NE(writer, nullptr);
    // 64 mono samples with a single 0.5 impulse at sample 0, written as 24-bit at the given rate.
    juce::AudioBuffer<float> impulse(1, 64);
    impulse.clear();
    impulse.setSample(0, 0, 0.5f);
    writer->writeFromAudioSampleBuffer(impulse, 0, 64);
}

// 16-bit mono samples at rate: silence, then from sample clickStart on a burst of 64 loud ones, longer than the
// step between the samples that rendering at 44.1 kHz or above reads from a file at 768 kHz.
std::vector<std::uint8_t> lateBurstWav(const std::int32_t rate, const std::size_t clickStart)
{
    // For example, clickStart 8191 at 48 kHz puts the first loud sample on the last of 8192 taps,
    // while 8192 puts the whole burst past them.
    std::vector<std::int16_t> samples(clickStart + 64, 0);
    std::fill(samples.begin() + static_cast<std::ptrdiff_t>(clickStart), samples.end(), std::int16_t{16384});
    return kez::test::WavBytes().Header().Fmt(1, 1, rate, 16).Chunk("data", kez::test::Pcm16(samples)).bytes;
}

// Each test gets its own temporary folder, named by a fresh Uuid, and a processor prepared at 48
// kHz with 256-sample blocks.
class CabinetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getChildFile("kez-irs-" + juce::Uuid().toDashedString());
        ASSERT_TRUE(folder.createDirectory());
        processor = std::make_unique<EqAudioProcessor>();
        processor->prepareToPlay(48000.0, 256);
    }
    void TearDown() override
    {
        // The processor is released first, then the folder and every file written into it.
        processor.reset();
        folder.deleteRecursively();
    }

    // Lets the audio thread take whatever was published, so the slot starts empty.
    void drainPublication()
    {
        // Sixteen silent stereo samples are enough for processBlock to take whatever pendingIR
        // holds.
        juce::AudioBuffer<float> buffer(2, 16);
        buffer.clear();
        juce::MidiBuffer midi;
        processor->processBlock(buffer, midi);
    }

    juce::File folder;
    std::unique_ptr<EqAudioProcessor> processor;
};

TEST_F(CabinetTest, FactorySelectionPublishesOrTurnsTheCabinetOff)
{
    auto& tree = processor->apvts;
    // With lastTouchedDropdown true, restoreIRFromState follows the "ir selection" parameter and
    // the factory box, as the checks below show.
    tree.state.setProperty("lastTouchedDropdown", true, nullptr);
    drainPublication();

    kez::test::setParameter(tree, "ir selection", 5.0f);
    processor->restoreIRFromState();
    EXPECT_TRUE(processor->irOn.load());
    EXPECT_TRUE(processor->pendingIR.holdsPublication());
    // The box id is one above the parameter's index: selection 5 shows id 6.
    EXPECT_EQ(processor->factoryIRBox.getSelectedId(), 6);
    drainPublication();

    // Index 18 is the last of the 19 factory names, "Off": it clears irOn and leaves the slot
    // empty.
    kez::test::setParameter(tree, "ir selection", 18.0f);
    processor->restoreIRFromState();
    EXPECT_FALSE(processor->irOn.load());
    EXPECT_FALSE(processor->pendingIR.holdsPublication()) << "turning off leaves the slot as it was";
    EXPECT_EQ(processor->factoryIRBox.getText(), "Off");
    EXPECT_EQ(processor->factoryIRNames.size(), 19);
}

TEST_F(CabinetTest, UserFolderIsListedByNameAndARestoredChoicePlaysWithoutAnEditor)
{
    // The files are written in the order b, A, c to show that the list is sorted by name without
    // regard to case.
    for (const char* name : {"b.wav", "A.wav", "c.wav"})
        writeImpulseWav(folder.getChildFile(name), 44100.0);
    folder.getChildFile("notes.txt").replaceWithText("not audio");

    // Passing the path of one file reads its whole folder: three WAVs are listed, the text file is
    // skipped, and "Off" is appended.
    const auto names = processor->loadUserIRsFromDirectory(folder.getChildFile("b.wav").getFullPathName());
    EXPECT_EQ(names, juce::StringArray({"A", "b", "c", "Off"}));
    EXPECT_EQ(processor->customIRBox.getNumItems(), 4);
    EXPECT_EQ(processor->customIRBox.getItemText(0), "A");
    // Item ids also run one above their index here: index 3 ("Off") has id 4.
    EXPECT_EQ(processor->customIRBox.getItemId(3), 4);
    ASSERT_EQ(processor->userIRFiles.size(), 3u);
    // Before any resampling, the source keeps the file's own rate of 44100 Hz.
    EXPECT_EQ(processor->userIRSources[0]->GetRawData().sampleRate, 44100.0);

    auto state = processor->apvts.state;
    state.setProperty("lastTouchedDropdown", false, nullptr);
    // With lastTouchedDropdown false, the restore follows customIR, here the third file c.wav,
    // which shows as id 3.
    state.setProperty("customIR", folder.getChildFile("c.wav").getFullPathName(), nullptr);
    drainPublication();
    // irOn is cleared first, so the restore visibly turns it back on.
    processor->irOn = false;
    processor->restoreIRFromState();
    EXPECT_TRUE(processor->irOn.load());
    EXPECT_TRUE(processor->pendingIR.holdsPublication());
    EXPECT_EQ(processor->customIRBox.getSelectedId(), 3);
    // The combined list is expected to hold 23 entries: the 19 factory names plus the four items
    // of the user box.
    EXPECT_EQ(processor->userIRNames.size(), 19 + 4);
    EXPECT_EQ(processor->lastTouchedIRBox, &processor->customIRBox);
}

TEST_F(CabinetTest, MissingOrEmptyFoldersLeaveTheListsAndAVanishedFileBypasses)
{
    writeImpulseWav(folder.getChildFile("only.wav"), 48000.0);
    processor->loadUserIRsFromDirectory(folder.getChildFile("only.wav").getFullPathName());
    // One WAV plus "Off" gives two items.
    ASSERT_EQ(processor->customIRBox.getNumItems(), 2);

    const auto textOnly = folder.getChildFile("text");
    ASSERT_TRUE(textOnly.createDirectory());
    textOnly.getChildFile("readme.txt").replaceWithText("x");
    // A folder without audio yields an empty result and leaves the previous user list and its box
    // as they were.
    EXPECT_TRUE(processor->loadUserIRsFromDirectory(textOnly.getChildFile("readme.txt").getFullPathName()).isEmpty());
    EXPECT_EQ(processor->customIRBox.getNumItems(), 2);

    processor->publishIR(processor->factoryIRs, 2);
    // Covers an empty path, a missing file, a folder and a relative path: each yields nothing, and
    // after a block no cabinet plays, while the one listed file stays listed.
    for (const juce::String& path : {juce::String(), folder.getChildFile("gone.wav").getFullPathName(),
                                     folder.getFullPathName(), juce::String("relative/path.wav")})
    {
        // The factory cabinet is published again on each pass, because the previous pass left the
        // cabinet bypassed.
        processor->publishIR(processor->factoryIRs, 2);
        EXPECT_TRUE(processor->loadUserIRsFromDirectory(path).isEmpty()) << path;
        drainPublication();
        EXPECT_EQ(processor->getPlayingCabinet(), nullptr) << path;
        EXPECT_EQ(processor->userIRFiles.size(), 1u) << path;
    }
}

// A restored state or a loaded preset that names a file that cannot be a cabinet (the WAV reader refuses it,
// or its rate renders no response) leaves the cabinet bypassed, as for a deleted file, and tells which file
// and why; the file keeps its place in the list, and the state still names it. The same state naming a mono
// file plays it.
TEST_F(CabinetTest, AStateOrPresetNamingARefusedFileBypassesTheCabinet)
{
    writeImpulseWav(folder.getChildFile("good.wav"), 48000.0);
    const auto refusedFiles = kez::test::refusedWavFiles();
    for (const auto& file : refusedFiles)
        kez::test::writeRefusedWavFile(folder.getFullPathName().toStdString(), file);
    // The names the user box is expected to show, in sorted order, with the good file among the
    // refused ones.
    const juce::StringArray listed{"double64",     "extensible24",     "good",      "mono8",
                                   "rate0hz",      "rate1000000000hz", "rate1hz",   "rate4000000000hz",
                                   "rate768001hz", "rate7999hz",       "silent48k", "stereo16"};

    // The preset file lives in the preset manager's default folder and is deleted at the end.
    const auto preset =
        Service::PresetManager::defaultDirectory.getChildFile("Refused Cabinet." + Service::PresetManager::extension);
    // Two routes to the same state: a restore from a state block, or a preset load followed by an
    // explicit restoreIRFromState call.
    const struct
    {
        const char* way;
        std::function<void(const juce::ValueTree&)> apply;
    } ways[] = {{"restore",
                 [this](const juce::ValueTree& state) { kez::test::restore(*processor, kez::test::blockOf(state)); }},
                {"preset load", [this, &preset](const juce::ValueTree& state)
                 {
                     ASSERT_TRUE(preset.replaceWithText(state.toXmlString()));
                     ASSERT_TRUE(processor->presetManager->loadPreset(preset.getFileNameWithoutExtension()));
                     processor->restoreIRFromState();
                 }}};
    // Builds a copy of the current state that points customIR at a file in the test folder, with
    // customIrOff and lastTouchedDropdown cleared, so the custom file is the one chosen.
    const auto naming = [this](const juce::String& fileName)
    {
        auto state = processor->apvts.copyState();
        state.setProperty("lastTouchedDropdown", false, nullptr);
        state.setProperty("customIR", folder.getChildFile(fileName).getFullPathName(), nullptr);
        state.setProperty("customIrOff", false, nullptr);
        return state;
    };

    for (const auto& way : ways)
        for (const auto& file : refusedFiles)
        {
            SCOPED_TRACE(std::string(way.way) + " naming " + file.fileName);
            // Each case starts from the good file playing with no refusal on record, so that both
            // the bypass and the refusal are seen to come from the refused file.
            way.apply(naming("good.wav"));
            drainPublication();
            ASSERT_FALSE(processor->refusedCabinetFile().has_value());
            // The good file's place in the sorted names is also its place in userIRs.
            const auto good = static_cast<size_t>(listed.indexOf("good"));
            ASSERT_EQ(processor->getPlayingCabinet(), processor->userIRs[good].get());

            way.apply(naming(file.fileName));
            drainPublication();
            EXPECT_EQ(processor->getPlayingCabinet(), nullptr) << "the cabinet is bypassed";
            const auto path = folder.getChildFile(file.fileName).getFullPathName();
            const auto& refused = processor->refusedCabinetFile();
            ASSERT_TRUE(refused.has_value());
            EXPECT_EQ(refused->path, path);
            EXPECT_TRUE(refused->problem.contains(file.reasonWords)) << refused->problem;
            EXPECT_EQ(processor->customIRBox.getText(), "Off");

            // Being refused removes nothing: every file is still listed, in the same order.
            ASSERT_EQ(processor->userIRFiles.size(), static_cast<size_t>(listed.size()));
            for (int k = 0; k < listed.size(); ++k)
                EXPECT_EQ(processor->customIRBox.getItemText(k), listed[k]);
            // The refused file keeps its own slot, and the state still names its path with
            // customIrOff false.
            EXPECT_EQ(processor->userIRFiles[static_cast<size_t>(
                          listed.indexOf(juce::File(file.fileName).getFileNameWithoutExtension()))],
                      path);
            EXPECT_EQ(processor->apvts.state.getProperty("customIR").toString(), path);
            EXPECT_FALSE(static_cast<bool>(processor->apvts.state.getProperty("customIrOff")));
        }
    preset.deleteFile();
}

// The last guard, whatever its caller checked before: an entry that would play silence is not published,
// and the cabinet that plays plays on.
TEST_F(CabinetTest, AnEntryThatCannotPlayIsNeverPublished)
{
    // The first of the refused WAV files is written so that a response can be read from a path the
    // reader refuses.
    const auto stereo = kez::test::refusedWavFiles().front();
    kez::test::writeRefusedWavFile(folder.getFullPathName().toStdString(), stereo);
    const auto path = folder.getChildFile(stereo.fileName).getFullPathName();
    using Data = dsp::ImpulseResponse::IRData;
    // 8193 samples with only the last one non-zero: everything audible lies past the 8192 taps
    // kept, so the response would play silence.
    std::vector<float> pastTheTaps(8193, 0.0f);
    pastTheTaps.back() = 0.5f;
    const struct
    {
        const char* what;
        std::shared_ptr<dsp::ImpulseResponse> entry;
    } cases[] = {
        {"read from a file the reader refuses", std::make_shared<dsp::ImpulseResponse>(path.toRawUTF8(), 48000.0)},
        {"samples at 0 Hz", std::make_shared<dsp::ImpulseResponse>(Data{{0.5f, 0.25f}, 0.0}, 48000.0)},
        {"samples at a negative rate",
         std::make_shared<dsp::ImpulseResponse>(Data{{0.5f, 0.25f}, -294967296.0}, 48000.0)},
        {"samples at 1 Hz", std::make_shared<dsp::ImpulseResponse>(Data{{0.5f, 0.25f}, 1.0}, 48000.0)},
        {"samples at 768001 Hz", std::make_shared<dsp::ImpulseResponse>(Data{{0.5f, 0.25f}, 768001.0}, 48000.0)},
        {"samples of zeros only", std::make_shared<dsp::ImpulseResponse>(Data{{0.0f, 0.0f, 0.0f}, 48000.0}, 48000.0)},
        {"samples past the 8192 taps kept",
         std::make_shared<dsp::ImpulseResponse>(Data{pastTheTaps, 48000.0}, 48000.0)},
    };
    for (const auto& c : cases)
    {
        // The processor prepared in SetUp plays a cabinet; each case checks that this cabinet is
        // still playing before trying to replace it.
        drainPublication();
        const auto* playing = processor->getPlayingCabinet();
        ASSERT_NE(playing, nullptr);
        ASSERT_TRUE(processor->irOn.load());

        // Index 0 of a one-entry list is in range, yet the slot stays empty, the playing cabinet
        // stays after a block, and irOn stays set.
        processor->publishIR({c.entry}, 0);
        EXPECT_FALSE(processor->pendingIR.holdsPublication()) << c.what;
        drainPublication();
        EXPECT_EQ(processor->getPlayingCabinet(), playing) << c.what;
        EXPECT_TRUE(processor->irOn.load()) << c.what;
    }
}

// Files are taken at the rates audio files are recorded at, bounds included, and judged by what they play at
// the host's rate, alike by the file check of LOAD IR and by the check of a listed file. The taps kept span 8192
// samples at the host's rate: 131072 samples of a file at 768 kHz for a host at 48 kHz, 142663 for one at 44.1 kHz.
TEST_F(CabinetTest, AFileIsTakenAtTheRatesOfAudioFilesAndJudgedByWhatItPlaysAtTheHostRate)
{
    const char* const noRate = "its header gives no usable sample rate";
    const char* const silent = "it would play silence";
    // Worked numbers: at 768 kHz each host sample at 48 kHz spans 16 file samples, so 8192 taps
    // reach sample 131072 and a burst at 140000 falls past them; at 44.1 kHz they reach about
    // 142663, so the same burst falls within.
    const struct
    {
        const char* what;
        std::vector<std::uint8_t> bytes;
        double hostRate;
        const char* reasonWords; // nullptr: taken
    } cases[] = {
        {"8000 Hz, the lowest rate taken", lateBurstWav(8000, 0), 48000.0, nullptr},
        {"768000 Hz, the highest rate taken", lateBurstWav(768000, 0), 48000.0, nullptr},
        {"7999 Hz", lateBurstWav(7999, 0), 48000.0, noRate},
        {"768001 Hz", lateBurstWav(768001, 0), 48000.0, noRate},
        {"only zeros",
         kez::test::WavBytes().Header().Fmt(1, 1, 48000, 16).Chunk("data", kez::test::Pcm16({0, 0})).bytes, 48000.0,
         silent},
        {"a burst on the last tap kept", lateBurstWav(48000, 8191), 48000.0, nullptr},
        {"a burst just past the taps kept", lateBurstWav(48000, 8192), 48000.0, silent},
        {"768 kHz with a burst past the taps kept at 48 kHz", lateBurstWav(768000, 140000), 48000.0, silent},
        {"768 kHz with a burst within the taps kept at 44.1 kHz", lateBurstWav(768000, 140000), 44100.0, nullptr},
    };
    const auto file = folder.getChildFile("case.wav");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        kez::test::WriteFile(file.getFullPathName().toStdString(), c.bytes);
        // The processor is prepared again only when the host rate changes between cases.
        if (processor->getHostSampleRate() != c.hostRate)
            processor->prepareToPlay(c.hostRate, 256);
        // The folder holds only case.wav, so its entry is user index 0, checked below after
        // resampling to the host rate.
        processor->loadUserIRsFromDirectory(file.getFullPathName());
        processor->resampleUserIRs(c.hostRate);
        // The stand-alone file check and the problem reported for the listed entry must agree:
        // both empty, or both holding the expected words.
        const juce::String problems[] = {Utility::cabinetFileProblem(file, c.hostRate), processor->userIRProblem(0)};
        for (const auto& problem : problems)
            if (c.reasonWords == nullptr)
                EXPECT_TRUE(problem.isEmpty()) << problem;
            else
                EXPECT_TRUE(problem.contains(c.reasonWords)) << problem;
    }
}

// A preparation at a rate where the chosen file would play silence leaves the cabinet bypassed and says which
// file and why, as a restore naming the file does; a preparation at a rate where it plays plays it again.
TEST_F(CabinetTest, APreparationAtARateWhereTheFileWouldPlaySilenceBypassesTheCabinet)
{
    const auto file = folder.getChildFile("late.wav");
    // The 768 kHz file with its burst at 140000 plays at 44.1 kHz but is silent at 48 kHz, by the
    // numbers of the test above.
    kez::test::WriteFile(file.getFullPathName().toStdString(), lateBurstWav(768000, 140000));
    // Preparing at 44.1 kHz first lets the restore take the file while it can still play.
    processor->prepareToPlay(44100.0, 256);
    auto state = processor->apvts.state;
    state.setProperty("lastTouchedDropdown", false, nullptr);
    state.setProperty("customIR", file.getFullPathName(), nullptr);
    state.setProperty("customIrOff", false, nullptr);
    processor->restoreIRFromState();

    // Going from 44.1 to 48 and back to 44.1 kHz: each preparation judges the chosen file again,
    // refusing it at 48 kHz and playing it again at 44.1 kHz.
    for (const double rate : {44100.0, 48000.0, 44100.0})
    {
        SCOPED_TRACE(rate);
        processor->prepareToPlay(rate, 256);
        drainPublication();
        const auto& refused = processor->refusedCabinetFile();
        if (rate == 44100.0)
        {
            EXPECT_FALSE(refused.has_value());
            ASSERT_EQ(processor->userIRs.size(), 1u);
            EXPECT_EQ(processor->getPlayingCabinet(), processor->userIRs[0].get());
            EXPECT_TRUE(processor->irOn.load());
            continue;
        }
        EXPECT_EQ(processor->getPlayingCabinet(), nullptr) << "the cabinet is bypassed";
        ASSERT_TRUE(refused.has_value());
        EXPECT_EQ(refused->path, file.getFullPathName());
        EXPECT_TRUE(refused->problem.contains("it would play silence")) << refused->problem;
        // While refused, the state still names the file.
        EXPECT_EQ(processor->apvts.state.getProperty("customIR").toString(), file.getFullPathName());
    }
}

TEST_F(CabinetTest, ImpulseResponsesLetGoByTheAudioThreadAreFreedElsewhere)
{
    for (const char* name : {"a.wav", "b.wav"})
        writeImpulseWav(folder.getChildFile(name), 48000.0);
    const auto userFile = folder.getChildFile("a.wav").getFullPathName();
    auto& p = *processor;

    // playOne publishes a user entry and returns a weak pointer to it; retireIt then replaces the
    // user list, so the processor's list no longer holds that entry.
    struct Case
    {
        const char* what;
        std::function<std::weak_ptr<dsp::ImpulseResponse>()> playOne;
        std::function<void()> retireIt;
    };
    const Case cases[] = {
        {"a user folder read again replaces the user list",
         [&]
         {
             p.loadUserIRsFromDirectory(userFile);
             p.resampleUserIRs(48000.0);
             p.publishIR(p.userIRs, 0);
             return std::weak_ptr(p.userIRs[0]);
         },
         [&]
         {
             p.loadUserIRsFromDirectory(userFile);
             p.resampleUserIRs(48000.0);
             // Index 1 is b.wav in the list that was just read again.
             p.publishIR(p.userIRs, 1);
         }},
        {"a vanished user file after a reread bypasses the cabinet",
         [&]
         {
             p.loadUserIRsFromDirectory(userFile);
             p.publishIR(p.userIRs, 0);
             return std::weak_ptr(p.userIRs[0]);
         },
         [&]
         {
             p.loadUserIRsFromDirectory(userFile);
             // Reading a missing file right after the reread bypasses the cabinet, as the folder
             // test above shows.
             p.loadUserIRsFromDirectory(folder.getChildFile("gone.wav").getFullPathName());
         }},
    };
    juce::AudioBuffer<float> buffer(2, 256);
    juce::MidiBuffer midi;
    for (const auto& c : cases)
    {
        const auto playing = c.playOne();
        buffer.clear();
        p.processBlock(buffer, midi);
        c.retireIt();
        // After retireIt, only the cabinet stage still holds the entry it took in the block
        // before, so the entry is still alive.
        ASSERT_FALSE(playing.expired()) << c.what << ": only the cabinet stage still plays it";

        buffer.clear();
        const kez::test::AllocationCounter counter;
        // This block lets go of the retired entry, yet it must neither allocate nor free, so the
        // last reference is not dropped here.
        p.processBlock(buffer, midi);
        const auto allocations = counter.count();
        const auto deallocations = counter.deallocations();
        EXPECT_EQ(allocations, 0u) << c.what;
        EXPECT_EQ(deallocations, 0u) << c.what;

        p.publishIR(p.factoryIRs, 0); // a later publication off the audio thread releases it
        EXPECT_TRUE(playing.expired()) << c.what;
        buffer.clear();
        // One block takes the factory publication, so the next case starts with an empty slot.
        p.processBlock(buffer, midi);
    }
}

// The audio thread plays a host's choice of factory cabinet straight from the factory list: a preparation
// at another rate, which renders that list anew, lets go of the response there, so the audio thread never
// holds it alone; a state restore leaves the list as it is.
TEST_F(CabinetTest, AFactoryCabinetChosenOnTheAudioThreadIsNeverFreedThere)
{
    auto& p = *processor;
    // Another cabinet than the one the preparation published, which the publication keeps alive.
    const auto choice = static_cast<size_t>(kez::test::parameterValue(p.apvts, "ir selection") + 3.0f) % 18;
    kez::test::setParameter(p.apvts, "ir selection", static_cast<float>(choice));
    drainPublication();
    ASSERT_TRUE(p.irOn.load());
    ASSERT_EQ(p.getPlayingCabinet(), p.factoryIRs[choice].get());
    const std::weak_ptr<dsp::ImpulseResponse> chosen = p.factoryIRs[choice];

    // Preparing at 44.1 kHz renders the factory list anew; the old entry expiring shows that the
    // audio thread's reference was let go of here as well.
    p.prepareToPlay(44100.0, 256);
    EXPECT_TRUE(chosen.expired()) << "let go by the preparation";
    juce::AudioBuffer<float> buffer(2, 256);
    juce::MidiBuffer midi;
    // The first blocks after preparing take over the entry at the same index of the new list, with
    // no allocation or freeing.
    for (int block = 0; block < 2; ++block)
    {
        buffer.clear();
        const kez::test::AllocationCounter counter;
        p.processBlock(buffer, midi);
        EXPECT_EQ(counter.count(), 0u);
        EXPECT_EQ(counter.deallocations(), 0u);
    }
    EXPECT_EQ(p.getPlayingCabinet(), p.factoryIRs[choice].get());

    // A state round-trip at the prepared rate must keep the same entry pointers, not render them
    // again.
    const auto listBefore = p.factoryIRs;
    juce::MemoryBlock state;
    p.getStateInformation(state);
    p.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    EXPECT_EQ(p.factoryIRs, listBefore) << "a restore at the prepared rate keeps the list";
}

// Plays one response with a tone, switches away and back, then feeds silence: a response taken anew, or
// back on after the cabinet was off, must not replay what it heard when it played before, while one
// published again as it plays rings on without a break.
TEST(CabinetStageSwitch, AResponseTakenAnewForgetsWhatItHeardBefore)
{
    constexpr int blockSize = 256;
    constexpr double rate = 48000.0;
    // 4000 samples decaying by e every 1500 samples, with signs from a fixed pattern over the
    // index; sign flips the whole response, so a and b differ.
    const auto decayingNoise = [](float sign)
    {
        dsp::ImpulseResponse::IRData data{std::vector<float>(4000), 48000.0};
        for (std::size_t i = 0; i < data.samples.size(); ++i)
            data.samples[i] =
                sign * std::exp(-static_cast<float>(i) / 1500.0f) * ((i * 7919u) % 13u < 6u ? 1.0f : -1.0f);
        return data;
    };
    using Response = std::shared_ptr<dsp::ImpulseResponse>;
    // republish publishes the first response, a, once more.
    const auto republish = [](CabinetStage& stage, const Response& first) { stage.pendingIR.publish(first); };
    struct Case
    {
        const char* what;
        std::function<void(CabinetStage&, const Response&)> goAway;
        double awaySeconds;
        std::function<void(CabinetStage&, const Response&)> comeBack;
        // True where the response is taken anew and must start from an empty history; false where
        // it keeps playing and its tail must ring on.
        bool expectSilence;
    };
    const Case cases[] = {
        {"switched to another response for a second",
         [](CabinetStage& stage, const Response& other) { stage.pendingIR.publish(other); }, 1.0, republish, true},
        {"bypassed for a second", [](CabinetStage& stage, const Response&) { stage.bypassUntilNextPublication(); }, 1.0,
         republish, true},
        {"turned off for a second and on again", [](CabinetStage& stage, const Response&) { stage.irOn = false; }, 1.0,
         [](CabinetStage& stage, const Response&) { stage.irOn = true; }, true},
        {"turned off for a second and published again",
         [](CabinetStage& stage, const Response&) { stage.irOn = false; }, 1.0,
         [&republish](CabinetStage& stage, const Response& first)
         {
             republish(stage, first);
             stage.irOn = true;
         },
         true},
        {"turned off and on within one block", [](CabinetStage& stage, const Response&) { stage.irOn = false; }, 0.0,
         [](CabinetStage& stage, const Response&) { stage.irOn = true; }, false},
        {"published again while playing", [](CabinetStage&, const Response&) {}, 0.0, republish, false},
    };
    for (const Case& c : cases)
    {
        CabinetStage stage;
        stage.irOn = true;
        const auto a = std::make_shared<dsp::ImpulseResponse>(decayingNoise(1.0f), rate);
        const auto b = std::make_shared<dsp::ImpulseResponse>(decayingNoise(-1.0f), rate);
        std::vector<float> left(blockSize), right(blockSize);
        float* channels[] = {left.data(), right.data()};
        // Feeds blocks of a sine at the given amplitude (zero gives silence) through the stage and
        // returns the largest output magnitude over both channels.
        const auto run = [&](int blocks, float amplitude)
        {
            float peak = 0.0f;
            for (int block = 0; block < blocks; ++block)
            {
                for (int i = 0; i < blockSize; ++i)
                    left[static_cast<std::size_t>(i)] = right[static_cast<std::size_t>(i)] =
                        amplitude * std::sin(0.05f * static_cast<float>(block * blockSize + i));
                stage.process(channels, 2, blockSize);
                for (const float* channel : channels)
                    for (int i = 0; i < blockSize; ++i)
                        peak = std::max(peak, std::abs(channel[i]));
            }
            return peak;
        };
        // Whole blocks only: 0.5 s at 48 kHz is 24000 / 256 = 93 blocks, 1 s is 187, and 0 s is
        // none, so goAway and comeBack then fall between the same two blocks.
        const auto blocksOf = [](double seconds) { return static_cast<int>(seconds * rate) / blockSize; };

        stage.pendingIR.publish(a);
        // Half a second of tone fills the response's history, which is 4000 samples long and so
        // longer than one 256-sample block.
        ASSERT_GT(run(blocksOf(0.5), 0.3f), 0.01f) << c.what;
        c.goAway(stage, b);
        run(blocksOf(c.awaySeconds), 0.0f);
        c.comeBack(stage, a);
        std::size_t allocations = 0, deallocations = 0;
        float peak = 0.0f;
        {
            const kez::test::AllocationCounter counter;
            // One silent block: any output can only be the tail of the tone heard earlier.
            peak = run(1, 0.0f);
            allocations = counter.count();
            deallocations = counter.deallocations();
        }
        EXPECT_EQ(allocations, 0u) << c.what;
        EXPECT_EQ(deallocations, 0u) << c.what;
        if (c.expectSilence)
            EXPECT_EQ(peak, 0.0f) << c.what;
        else
            EXPECT_GT(peak, 0.01f) << c.what;
    }
}

// A writer bypasses the cabinet and publishes a response right after it, again and again, while the audio
// thread plays: each time the response ends up playing, never dropped by the bypass made before it.
TEST(CabinetHandOver, ABypassNeverDropsTheResponsePublishedAfterIt)
{
    constexpr int blockSize = 16;
    constexpr int rounds = 3000;
    CabinetStage stage;
    stage.irOn = true;
    // A single 0.5 tap: a convolved block of ones ends near 0.5, while a block that is not
    // convolved stays at 1.
    const auto response = std::make_shared<dsp::ImpulseResponse>(
        dsp::ImpulseResponse::IRData{std::vector<float>{0.5f}, 48000.0}, 48000.0);
    std::atomic<int> blocksPlayed{0};
    std::atomic<bool> lastBlockConvolved{false};
    std::atomic<bool> writing{true};
    // Written only by the writer thread and read only after join.
    int dropped = 0;
    std::thread writer(
        [&]
        {
            for (int round = 0; round < rounds; ++round)
            {
                // A bypass followed at once by a publication; three blocks later, the last block
                // played must be convolved.
                stage.bypassUntilNextPublication();
                stage.publish(response);
                const int settled = blocksPlayed.load() + 3;
                while (blocksPlayed.load() < settled)
                    std::this_thread::yield();
                if (!lastBlockConvolved.load())
                    ++dropped;
            }
            // Ending the audio loop only after the last round keeps blocks coming for every wait
            // above.
            writing = false;
        });
    std::vector<float> left(blockSize), right(blockSize);
    float* channels[] = {left.data(), right.data()};
    while (writing.load())
    {
        std::fill(left.begin(), left.end(), 1.0f);
        std::fill(right.begin(), right.end(), 1.0f);
        stage.process(channels, 2, blockSize);
        // Only the last sample is checked, which is the state at the end of the block.
        lastBlockConvolved = std::abs(left[blockSize - 1] - 1.0f) > 1.0e-3f;
        ++blocksPlayed;
    }
    writer.join();
    EXPECT_EQ(dropped, 0);
}

// A writer publishes one response while the audio thread chooses another at the start of its block and
// takes over later in it, as the chain does: once both are done, the reported tail is the length of the
// response that plays, whichever came first.
TEST(CabinetHandOver, TheTailIsThatOfTheResponseThatPlays)
{
    constexpr int blockSize = 16;
    constexpr int rounds = 2000;
    const auto responseOf = [](std::size_t length)
    {
        return std::make_shared<dsp::ImpulseResponse>(
            dsp::ImpulseResponse::IRData{std::vector<float>(length, 0.01f), 48000.0}, 48000.0);
    };
    // Different lengths, 300 and 700, tell the two responses apart by tailSamples.
    const auto published = responseOf(300);
    const auto chosen = responseOf(700);
    CabinetStage stage;
    stage.irOn = true;
    std::vector<float> left(blockSize), right(blockSize);
    float* channels[] = {left.data(), right.data()};
    int wrong = 0;
    for (int round = 0; round < rounds; ++round)
    {
        // The writer spins until go is set, so its publish races the choose call right after.
        std::atomic<bool> go{false};
        std::thread writer(
            [&]
            {
                while (!go.load())
                    std::this_thread::yield();
                stage.publish(published);
            });
        go = true;
        stage.choose(chosen);
        // The amp model runs between the host's choice and the cabinet's take-over.
        for (int spin = 0; spin < (round % 64) * 20; ++spin)
            std::this_thread::yield();
        // The first block takes over; after join, the second block has seen the publication too,
        // so the tail must match whichever response plays.
        stage.process(channels, 2, blockSize);
        writer.join();
        stage.process(channels, 2, blockSize);
        if (stage.tailSamples() != stage.getPlaying()->GetLength())
            ++wrong;
    }
    EXPECT_EQ(wrong, 0);
}

TEST(CabinetPublication, ValidIndexPublishesAnyOtherOnlyTurnsTheCabinetOff)
{
    EqAudioProcessor processor;
    // Three empty entries: only the index is under test, and indices 0 and 2 are in range while 3
    // and -1 are not.
    const std::vector<std::shared_ptr<dsp::ImpulseResponse>> list(3);
    struct Case
    {
        int index;
        bool on;
    };
    for (const Case c : {Case{0, true}, Case{2, true}, Case{3, false}, Case{-1, false}})
    {
        // Each case starts with an empty slot and irOn set to the opposite of the expected value,
        // so both changes can be seen.
        processor.pendingIR.clear();
        processor.irOn = !c.on;
        processor.publishIR(list, c.index);
        EXPECT_EQ(processor.irOn.load(), c.on) << c.index;
        EXPECT_EQ(processor.pendingIR.holdsPublication(), c.on) << c.index;
    }
}
} // namespace
