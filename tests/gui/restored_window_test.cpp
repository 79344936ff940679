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
        for (const auto& name : {juce::String("UserB"), juce::String("My Dark"), juce::String("SlotTest")})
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
