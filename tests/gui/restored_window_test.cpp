#include <atomic>
#include <functional>
#include <thread>

#include "tests/gui/GuiTestSupport.h"
#include "tests/support/RefusedWavFiles.h"

#include "gui/EditorKeys.h"
#include "plugin/Constants.h"
#include "plugin/PresetManager.h"

namespace
{
using kez::test::EditorTest;
using kez::test::stateText;
using kez::test::treeOf;
using kez::test::writeMonoWav;

juce::MemoryBlock blockOf(const juce::ValueTree& state)
{
    juce::MemoryBlock block;
    StateBlock::write(state, block);
    return block;
}

class RestoredWindowTest : public EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        ASSERT_TRUE(cabinetFolder.createDirectory());
    }

    void TearDown() override
    {
        for (const auto& name :
             {juce::String("UserB"), juce::String("My Dark"), juce::String("SlotTest"), juce::String("CabRow")})
            presetFileOf(name).deleteFile();
        EditorTest::TearDown();
        cabinetFolder.deleteRecursively();
    }

    static juce::File presetFileOf(const juce::String& name)
    {
        return Service::PresetManager::defaultDirectory.getChildFile(name + ".preset");
    }

    CentralComponents& openWindow()
    {
        auto& panel = openEditor().centralComponents;
        panel.presetPanel.dialogs.inform = [](const juce::String&, const juce::String&) {};
        panel.presetPanel.dialogs.confirm = [](const juce::String&, const juce::String&,
                                               const Gui::Dialogs::Answer& answer) { answer(true); };
        panel.cabinetPicker.dialogs.inform = [](const juce::String&, const juce::String&) {};
        return panel;
    }

    CentralComponents& panel() { return editor->centralComponents; }
    void clickSlot(int slot) { panel().presetButtons.getUnchecked(slot)->onClick(); }

    // Saves the sound as a user preset of that name and picks it from the menu, so that the lit slot holds it.
    void saveAndPickUserPreset(const juce::String& name)
    {
        auto& bar = panel().presetPanel;
        bar.saveAs(name);
        bar.refreshLists();
        bar.handleMenuResult(Gui::PresetPanel::userIdBase + bar.userPresetNames.indexOf(name));
    }

    juce::MemoryBlock savedState()
    {
        juce::MemoryBlock block;
        processor->getStateInformation(block);
        return block;
    }

    void restore(const juce::MemoryBlock& block)
    {
        processor->setStateInformation(block.getData(), static_cast<int>(block.getSize()));
    }

    // The plug-in closed and created again from its saved state, its window opened, as a host reopens a session.
    void restart()
    {
        const auto block = savedState();
        closeEditor();
        processor = std::make_unique<EqAudioProcessor>();
        restore(block);
        openWindow();
    }

    // The state saved after a click on one slot, to be restored after a click on another.
    std::vector<juce::MemoryBlock> savedInSlotThenPlaying(int savedSlot, int playingSlot)
    {
        clickSlot(savedSlot);
        auto state = savedState();
        clickSlot(playingSlot);
        return {state};
    }

    // Everything the window shows, and the slot that SAVE and the links write into.
    juce::String shown()
    {
        auto& p = panel();
        juce::String lit, sections;
        for (int slot = 0; slot < 5; ++slot)
            if (p.presetButtons.getUnchecked(slot)->on != 0)
                lit << " P" << slot + 1;
        for (auto* button : p.bottomButtons)
            sections << " " << button->on;
        const auto visible = [](const juce::Component& c) { return juce::String(c.isVisible() ? "shown" : "hidden"); };
        return "lit slots:" + lit + "\nsection buttons:" + sections + "\nknob " +
               (p.mainKnob.isVisible() ? p.mainKnob.parameterID : "hidden") + "\ntitle " +
               p.titleLabel.getText().quoted() + " " + visible(p.titleLabel) + "\nvalue " +
               p.valueLabel.getText().quoted() + "\npreset bar " + visible(p.presetPanel) + ", field " +
               p.presetPanel.nameField.text.quoted() + ", writes into P" + juce::String(p.presetPanel.slotNumber) +
               "\ncabinet row " + (p.cabinetPicker.isVisible() ? p.cabinetPicker.nameField.text.quoted() : "hidden");
    }

    // SAVE under a new name: the slot that takes it, and the slots' names.
    juce::String whereSaveWrites()
    {
        panel().presetPanel.saveAs("SlotTest");
        juce::String names;
        for (const auto& name : processor->presetSlotNames)
            names << name.get() << " | ";
        return names;
    }

    const juce::File cabinetFolder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                                         .getChildFile("kez-restored-window-" + juce::Uuid().toDashedString());
};

// How a restore reaches the window.
struct Order
{
    const char* what;
    bool windowOpen;
    bool onHostThread;
};
const Order orders[] = {
    {"the window opened after the restore", false, false},
    {"a restore while the window is open", true, false},
    {"a restore on a host thread while the window is open", true, true},
};

// Each scenario plays the plug-in up to the restore, with its window open, and gives the states to restore, in
// turn and without the window's messages running in between. A restore with the window open must leave it
// exactly as a window opened after the restore shows it, the state saved afterwards must be the same, and SAVE
// must write into the same slot.
TEST_F(RestoredWindowTest, ARestoreReachesAnOpenWindowAsAWindowOpenedAfterItShowsIt)
{
    struct Scenario
    {
        const char* what;
        std::function<std::vector<juce::MemoryBlock>()> playUpToTheRestore;
        const char* litSlot;
        // The knob's title, where it names a preset.
        const char* title;
        juce::String savedInto;
        // What the restore itself writes into the state besides the window scale.
        std::vector<std::pair<const char*, juce::String>> restoreWrites;
    };
    const Scenario scenarios[] = {
        {"P4 with Tokyo Kissa restored over P1 with Neo Soul",
         [&] { return savedInSlotThenPlaying(3, 0); },
         " P4",
         "Tokyo Kissa",
         "Neo Soul | Electric Gypsy | Bliss | SlotTest | Beautiful Day | ",
         {}},
        {"P1 with Neo Soul restored over P3 with Bliss",
         [&] { return savedInSlotThenPlaying(0, 2); },
         " P1",
         "Neo Soul",
         "SlotTest | Electric Gypsy | Bliss | Tokyo Kissa | Beautiful Day | ",
         {}},
        {"P2 whose preset UserB is gone restored over P3 with Bliss",
         [&]
         {
             clickSlot(1);
             saveAndPickUserPreset("UserB");
             const auto state = savedState();
             clickSlot(2);
             EXPECT_TRUE(presetFileOf("UserB").deleteFile());
             return std::vector<juce::MemoryBlock>{state};
         },
         "",
         "UserB",
         "Neo Soul | SlotTest | Bliss | Tokyo Kissa | Beautiful Day | ",
         {{"p2n", Constants::factoryPresets[1]}}},
        {"P2, which the state does not name and whose preset UserB is gone, restored over P3 with Bliss",
         [&]
         {
             clickSlot(1);
             saveAndPickUserPreset("UserB");
             auto state = treeOf(savedState());
             state.removeProperty("p2n", nullptr);
             clickSlot(2);
             EXPECT_TRUE(presetFileOf("UserB").deleteFile());
             return std::vector<juce::MemoryBlock>{blockOf(state)};
         },
         " P2",
         nullptr,
         "Neo Soul | SlotTest | Bliss | Tokyo Kissa | Beautiful Day | ",
         {}},
        {"the cab section with a usable user file, then with a refused one",
         [&]
         {
             const auto usable = cabinetFolder.getChildFile("usable.wav");
             writeMonoWav(usable);
             const auto refused = kez::test::refusedWavFiles().front();
             kez::test::writeRefusedWavFile(cabinetFolder.getFullPathName().toStdString(), refused);
             panel().cabButton.onClick();
             panel().cabinetPicker.loadIRFile(usable);
             auto state = treeOf(savedState());
             const auto first = blockOf(state);
             state.setProperty("customIR", cabinetFolder.getChildFile(refused.fileName).getFullPathName(), nullptr);
             const auto second = blockOf(state);
             panel().ampButton.onClick();
             return std::vector<juce::MemoryBlock>{first, second};
         },
         " P1",
         "",
         "SlotTest | Electric Gypsy | Bliss | Tokyo Kissa | Beautiful Day | ",
         {}},
    };

    for (const auto& scenario : scenarios)
    {
        SCOPED_TRACE(scenario.what);
        juce::String expectedShown, expectedState;
        for (const auto& order : orders)
        {
            SCOPED_TRACE(order.what);
            presetFileOf("SlotTest").deleteFile();
            closeEditor();
            processor = std::make_unique<EqAudioProcessor>();
            openWindow();
            const auto states = scenario.playUpToTheRestore();
            if (!order.windowOpen)
                closeEditor();

            if (order.onHostThread)
            {
                std::atomic<bool> restored{false};
                std::thread host(
                    [&]
                    {
                        for (const auto& state : states)
                            restore(state);
                        restored = true;
                    });
                runMessagesUntil([&] { return restored.load(); });
                host.join();
            }
            else
            {
                for (const auto& state : states)
                    restore(state);
            }
            if (!order.windowOpen)
                openWindow();
            runMessagesFor(100);

            const auto nowShown = shown();
            const auto nowSaved = stateText(treeOf(savedState()));
            if (!order.windowOpen)
            {
                expectedShown = nowShown;
                expectedState = nowSaved;
                EXPECT_TRUE(nowShown.contains("lit slots:" + juce::String(scenario.litSlot) + "\n")) << nowShown;
                if (scenario.title != nullptr)
                {
                    EXPECT_TRUE(nowShown.contains("title " + juce::String(scenario.title).quoted())) << nowShown;
                }
                // The restored state is what is saved: the window sent nothing back.
                auto restored = treeOf(states.back());
                // A restore writes the remembered slot and section, 0 where the state lacks them, and the scale.
                for (const auto& property : {StateProperties::lastPresetButton, StateProperties::lastBottomButton})
                    if (!restored.hasProperty(property))
                        restored.setProperty(property, 0, nullptr);
                restored.setProperty(StateProperties::size, "0.75", nullptr);
                for (const auto& [property, value] : scenario.restoreWrites)
                    restored.setProperty(property, value, nullptr);
                EXPECT_EQ(nowSaved, stateText(restored));
            }
            EXPECT_EQ(nowShown, expectedShown);
            EXPECT_EQ(nowSaved, expectedState);
            EXPECT_EQ(whereSaveWrites(), scenario.savedInto);
        }
    }
}

// The cabinet row and what plays: the box's name, the knob's name, the user list with its selection, the factory
// selection, the list chosen last and the cabinet the next block convolves.
juce::String cabinetRowOf(EqAudioProcessor& processor, CentralComponents& panel)
{
    juce::AudioBuffer<float> block(2, 64);
    block.clear();
    juce::MidiBuffer midi;
    processor.processBlock(block, midi);
    juce::String plays = "no cabinet";
    if (const auto* playing = processor.getPlayingCabinet(); playing != nullptr && processor.irOn.load())
    {
        plays = "not in the lists";
        for (size_t k = 0; k < processor.factoryIRs.size(); ++k)
            if (processor.factoryIRs[k].get() == playing)
                plays = "factory " + processor.factoryIRNames[static_cast<int>(k)];
        for (size_t k = 0; k < processor.userIRs.size(); ++k)
            if (processor.userIRs[k].get() == playing)
                plays = "user " + juce::File(processor.userIRFiles[k]).getFileName();
    }
    juce::StringArray list;
    for (int i = 0; i < processor.customIRBox.getNumItems(); ++i)
        list.add(processor.customIRBox.getItemText(i));
    for (const auto& file : processor.userIRFiles)
        list.add(juce::File(file).getParentDirectory().getFileName());
    return "plays " + plays + "\nname " + panel.cabinetPicker.nameField.text.quoted() + ", knob " +
           panel.valueLabel.getText().quoted() + "\nlist [" + list.joinIntoString(" | ") + "] at " +
           juce::String(processor.customIRBox.getSelectedId()) + ", factory at " +
           juce::String(processor.factoryIRBox.getSelectedId()) + ", chosen " +
           (processor.lastTouchedIRBox == &processor.factoryIRBox ? "factory" : "user");
}

// Where the links go from the row: the names after ">", ">", "<", "<", "<".
juce::String stepsFrom(CentralComponents& panel)
{
    juce::StringArray names;
    for (const bool forward : {true, true, false, false, false})
    {
        (forward ? panel.cabinetPicker.nextLink : panel.cabinetPicker.previousLink).onClick();
        EditorTest::runMessagesFor(5);
        names.add(panel.cabinetPicker.nameField.text);
    }
    return names.joinIntoString(" ");
}

// A fresh plug-in's state, in the cab section, naming a cabinet: a user file when irSelection is below 0, else
// that factory entry; customIR empty leaves the property out.
juce::ValueTree stateNamingCabinet(const juce::String& customIR, int irSelection)
{
    static const auto fresh = []
    {
        juce::MemoryBlock block;
        EqAudioProcessor().getStateInformation(block);
        return treeOf(block);
    }();
    auto state = fresh.createCopy();
    state.setProperty(StateProperties::lastBottomButton, CentralComponents::cabSection, nullptr);
    state.setProperty("lastTouchedDropdown", irSelection >= 0, nullptr);
    state.removeProperty("customIrOff", nullptr);
    if (customIR.isEmpty())
        state.removeProperty("customIR", nullptr);
    else
        state.setProperty("customIR", customIR, nullptr);
    if (irSelection >= 0)
        state.getChildWithProperty("id", ParameterIds::irSelection).setProperty("value", irSelection, nullptr);
    return state;
}

// Whatever the cabinet row showed before, a restore or a preset load leaves it as the state alone shows it in a
// plug-in started from that state: the box, its list, the knob's name, where the links step and what plays.
TEST_F(RestoredWindowTest, TheCabinetRowAfterARestoreOrPresetIsWhatTheStateAloneShows)
{
    const auto folderA = cabinetFolder.getChildFile("A");
    const auto folderB = cabinetFolder.getChildFile("B");
    ASSERT_TRUE(folderA.createDirectory());
    ASSERT_TRUE(folderB.createDirectory());
    for (const auto& file :
         {folderA.getChildFile("AGood.wav"), folderA.getChildFile("ASecond.wav"), folderB.getChildFile("BOther.wav")})
        writeMonoWav(file);
    const auto refused = kez::test::refusedWavFiles().front();
    kez::test::writeRefusedWavFile(folderA.getFullPathName().toStdString(), refused);
    const juce::String listA = "[AGood | ASecond | stereo16 | Off | A | A | A]";

    const struct
    {
        const char* what;
        std::function<void(Gui::CabinetPicker&)> play;
    } befores[] = {
        {"a factory cabinet after a user file",
         [&](Gui::CabinetPicker& row)
         {
             row.loadIRFile(folderA.getChildFile("AGood.wav"));
             row.handleMenuResult(5);
         }},
        {"a user file", [&](Gui::CabinetPicker& row) { row.loadIRFile(folderA.getChildFile("AGood.wav")); }},
        {"a user file of another folder",
         [&](Gui::CabinetPicker& row) { row.loadIRFile(folderB.getChildFile("BOther.wav")); }},
        {"Off after a user file",
         [&](Gui::CabinetPicker& row)
         {
             row.loadIRFile(folderA.getChildFile("AGood.wav"));
             row.handleMenuResult(19);
         }},
    };

    const struct
    {
        const char* what;
        juce::String customIR;
        int irSelection;
        const char* plays;
        const char* name;
        juce::String list;
    } targets[] = {
        {"a user file of the same folder", folderA.getChildFile("ASecond.wav").getFullPathName(), -1,
         "user ASecond.wav", "ASecond", listA},
        {"a user file of another folder", folderB.getChildFile("BOther.wav").getFullPathName(), -1, "user BOther.wav",
         "BOther", "[BOther | Off | B]"},
        {"a user file moved away", folderA.getChildFile("AMoved.wav").getFullPathName(), -1, "no cabinet", "AMoved",
         "[]"},
        {"a user file whose folder is gone",
         cabinetFolder.getChildFile("Gone").getChildFile("GFile.wav").getFullPathName(), -1, "no cabinet", "GFile",
         "[]"},
        {"a refused user file", folderA.getChildFile(refused.fileName).getFullPathName(), -1, "no cabinet", "Off",
         listA},
        {"a factory cabinet", {}, 7, "factory Kez 8", "Kez 8", "[]"},
        {"a factory cabinet, the state naming a user file too", folderB.getChildFile("BOther.wav").getFullPathName(), 7,
         "factory Kez 8", "Kez 8", "[BOther | Off | B]"},
        {"Off", {}, 18, "no cabinet", "Off", "[]"},
    };

    const struct
    {
        const char* what;
        bool preset;
        bool onHostThread;
    } routes[] = {{"a restore", false, false}, {"a restore on a host thread", false, true}, {"a preset", true, false}};

    const auto freshProcessor = [this]
    {
        closeEditor();
        processor = std::make_unique<EqAudioProcessor>();
        processor->prepareToPlay(48000.0, 64);
    };
    const auto presetFile = presetFileOf("CabRow");
    for (const auto& route : routes)
        for (const auto& target : targets)
        {
            SCOPED_TRACE(juce::String(route.what) + " naming " + target.what);
            const auto state = stateNamingCabinet(target.customIR, target.irSelection);
            ASSERT_TRUE(state.createXml()->writeTo(presetFile));
            // Brings the state in as the route does, the window open when the route needs one.
            const auto arrive = [&]
            {
                if (route.preset)
                {
                    ASSERT_TRUE(panel().presetPanel.setPresetNum("CabRow", false));
                    panel().cabButton.onClick();
                    return;
                }
                if (!route.onHostThread)
                {
                    restore(blockOf(state));
                    return;
                }
                std::atomic<bool> restored{false};
                std::thread host(
                    [&]
                    {
                        restore(blockOf(state));
                        restored = true;
                    });
                runMessagesUntil([&] { return restored.load(); });
                host.join();
            };

            // The plug-in started from the state: a window opened after the restore, or after the preset load.
            freshProcessor();
            if (route.preset)
                openWindow();
            arrive();
            openWindow();
            if (route.preset)
                panel().cabButton.onClick();
            runMessagesFor(20);
            const auto expected = cabinetRowOf(*processor, panel());
            EXPECT_TRUE(expected.contains("plays " + juce::String(target.plays) + "\n")) << expected;
            EXPECT_TRUE(expected.contains("name " + juce::String(target.name).quoted() + ", knob " +
                                          juce::String(target.name).quoted()))
                << expected;
            EXPECT_TRUE(expected.contains("list " + target.list + " at")) << expected;
            const auto expectedSteps = stepsFrom(panel());

            for (const auto& before : befores)
            {
                SCOPED_TRACE(juce::String("over ") + before.what);
                freshProcessor();
                openWindow();
                panel().cabButton.onClick();
                before.play(panel().cabinetPicker);
                cabinetRowOf(*processor, panel());
                arrive();
                runMessagesFor(20);
                EXPECT_EQ(cabinetRowOf(*processor, panel()), expected);
                EXPECT_EQ(stepsFrom(panel()), expectedSteps);
            }
        }
}

// A click in the cabinet row is handled before the next message: a restore that arrives between the click and
// the message loop's next turn plays, shows and saves the restored state, as if the click had been long done.
TEST_F(RestoredWindowTest, AClickInTheCabinetRowNeverChangesAStateRestoredAfterIt)
{
    const auto folder = cabinetFolder.getChildFile("A");
    ASSERT_TRUE(folder.createDirectory());
    for (const auto* name : {"AGood.wav", "ASecond.wav", "BOther.wav"})
        writeMonoWav(folder.getChildFile(name));
    const auto restored = stateNamingCabinet(folder.getChildFile("BOther.wav").getFullPathName(), -1);

    juce::String expectedRow, expectedState;
    {
        processor = std::make_unique<EqAudioProcessor>();
        processor->prepareToPlay(48000.0, 64);
        restore(blockOf(restored));
        openWindow();
        expectedRow = cabinetRowOf(*processor, panel());
        expectedState = stateText(treeOf(savedState()));
        ASSERT_TRUE(expectedRow.contains("plays user BOther.wav\n")) << expectedRow;
    }

    const struct
    {
        const char* what;
        bool fromUserFile;
        std::function<void(Gui::CabinetPicker&)> click;
    } clicks[] = {
        {"\">\" in the factory list", false, [](Gui::CabinetPicker& row) { row.nextLink.onClick(); }},
        {"\"<\" in the factory list", false, [](Gui::CabinetPicker& row) { row.previousLink.onClick(); }},
        {"\">\" from factory Off into the user list", false,
         [](Gui::CabinetPicker& row)
         {
             row.handleMenuResult(19);
             row.nextLink.onClick();
         }},
        {"\">\" in the user list", true, [](Gui::CabinetPicker& row) { row.nextLink.onClick(); }},
        {"\"<\" from the first user file into the factory list", true,
         [](Gui::CabinetPicker& row) { row.previousLink.onClick(); }},
        {"a factory cabinet from the menu", true, [](Gui::CabinetPicker& row) { row.handleMenuResult(3); }},
        {"a user file from the menu", false,
         [](Gui::CabinetPicker& row) { row.handleMenuResult(Gui::CabinetPicker::userIdBase + 1); }},
    };
    for (const auto& click : clicks)
    {
        SCOPED_TRACE(click.what);
        closeEditor();
        processor = std::make_unique<EqAudioProcessor>();
        processor->prepareToPlay(48000.0, 64);
        openWindow();
        panel().cabButton.onClick();
        panel().cabinetPicker.loadIRFile(folder.getChildFile("AGood.wav"));
        if (!click.fromUserFile)
            panel().cabinetPicker.handleMenuResult(5);
        runMessagesFor(20);

        click.click(panel().cabinetPicker);
        restore(blockOf(restored));
        runMessagesFor(20);

        EXPECT_EQ(cabinetRowOf(*processor, panel()), expectedRow);
        EXPECT_EQ(stateText(treeOf(savedState())), expectedState);
    }
}

// "My Dark" plays from P3 when the session is saved; its file is deleted, and the plug-in starts again from the
// saved session several times, each start saving the session anew as a host does at its end. Every start shows
// no lit slot and names My Dark, until a click on P3 loads the preset the slot now names.
TEST_F(RestoredWindowTest, ASessionWhoseLitSlotLostItsPresetStartsUnlitEveryTime)
{
    openWindow();
    clickSlot(2);
    saveAndPickUserPreset("My Dark");
    ASSERT_EQ(panel().titleLabel.getText(), "My Dark");
    ASSERT_TRUE(presetFileOf("My Dark").deleteFile());

    juce::String firstState;
    for (int start = 1; start <= 3; ++start)
    {
        SCOPED_TRACE("start " + juce::String(start));
        restart();
        EXPECT_TRUE(shown().contains("lit slots:\n")) << shown();
        EXPECT_EQ(panel().titleLabel.getText(), "My Dark");
        EXPECT_EQ(panel().presetPanel.nameField.text, "My Dark");
        EXPECT_EQ(processor->presetManager->currentPreset.toString(), "My Dark");
        const auto state = stateText(treeOf(savedState()));
        if (start == 1)
            firstState = state;
        EXPECT_EQ(state, firstState);
    }

    clickSlot(2);
    restart();
    EXPECT_TRUE(shown().contains("lit slots: P3\n")) << shown();
    EXPECT_EQ(panel().titleLabel.getText(), Constants::factoryPresets[2]);
}

// SAVE puts the preset into the active slot, lit or left unlit by a restore: the slot holds what plays, lit,
// and so it is after a restart.
TEST_F(RestoredWindowTest, APresetSavedIntoTheActiveSlotIsLitThereAfterARestart)
{
    openWindow();
    clickSlot(1);
    const struct
    {
        const char* what;
        juce::String name;
        const char* litBeforeTheSave;
    } saves[] = {
        {"saved while P2 is lit", "My Dark", "lit slots: P2\n"},
        {"saved while no slot is lit, P2's preset being gone", "UserB", "lit slots:\n"},
    };
    for (const auto& save : saves)
    {
        SCOPED_TRACE(save.what);
        ASSERT_TRUE(shown().contains(save.litBeforeTheSave)) << shown();
        panel().presetPanel.saveAs(save.name);
        for (const char* when : {"after the save", "after a restart", "after another restart"})
        {
            SCOPED_TRACE(when);
            EXPECT_TRUE(shown().contains("lit slots: P2\n")) << shown();
            EXPECT_EQ(panel().titleLabel.getText(), save.name);
            EXPECT_EQ(processor->presetSlotNames[1].get(), save.name);
            restart();
        }
        ASSERT_TRUE(presetFileOf(save.name).deleteFile());
        restart();
    }
}

// A host changes "is amp 1" while the window shows the amp section: the knob's title follows the amp that now
// plays, from the message thread or another, and a preset name shown in its place stays.
TEST_F(RestoredWindowTest, TheAmpKnobsTitleFollowsAHostsAmpChange)
{
    const struct
    {
        const char* what;
        bool presetNameShown;
        bool fromHostThread;
        const char* title;
    } cases[] = {
        {"knob lines, message thread", false, false, "AMP 1\n"},
        {"knob lines, host thread", false, true, "AMP 1\n"},
        {"preset name, host thread", true, true, "Neo Soul"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        closeEditor();
        processor = std::make_unique<EqAudioProcessor>();
        setParameter(ParameterIds::isAmp1, 0.0f);
        setParameter(ParameterIds::ampGain, 5.0f);
        openWindow();
        if (!c.presetNameShown)
        {
            // Another section and back: the knob's own lines take the place of the preset name.
            panel().preButton.onClick();
            panel().ampButton.onClick();
            ASSERT_EQ(panel().titleLabel.getText(), "AMP 2\n");
        }
        ASSERT_EQ(panel().mainKnob.parameterID, ParameterIds::ampGain);

        if (c.fromHostThread)
            std::thread([&] { setParameter(ParameterIds::isAmp1, 1.0f); }).join();
        else
            setParameter(ParameterIds::isAmp1, 1.0f);
        runMessagesFor(50);

        EXPECT_EQ(panel().titleLabel.getText(), c.title);
        EXPECT_EQ(panel().valueLabel.getText(), c.presetNameShown ? "" : "5.0");
    }
}
} // namespace
