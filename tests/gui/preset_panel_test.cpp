/*
 * Tests the preset bar panel on a live editor fixture: its layout at two widths, the preset menu
 * built from the factory list and the user files in the preset folder, stepping with wrap-around,
 * loads by menu id or name, and saving and deleting. The fixture replaces the panel's confirm and
 * inform dialogs with recorders, so each test reads the questions and messages it caused, and
 * every confirmation is answered at once with nextAnswer. User presets are small XML files written
 * into the preset manager's default directory. Anything there not named after a factory preset is
 * removed before and after each test. entriesOf and subMenuNamed read a built PopupMenu back into
 * plain values for comparison.
 */
#include <thread>

#include "gui/panels/PresetPanel.h"
#include "plugin/Constants.h"
#include "tests/gui/GuiTestSupport.h"
#include "tests/support/RefusedWavFiles.h"

namespace
{
using Service::PresetManager;

// One item of a menu: its id, text and flags, read back from the built menu.
struct MenuEntry
{
    int id;
    juce::String text;
    bool enabled;
    bool ticked;
};

// Walks only the top level of the menu, since MenuItemIterator does not search submenus by
// default, and copies each item's id, text and flags in menu order.
std::vector<MenuEntry> entriesOf(const juce::PopupMenu& menu)
{
    std::vector<MenuEntry> entries;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        entries.push_back({item.itemID, item.text, item.isEnabled, item.isTicked});
    }
    return entries;
}

// Returns the submenu of the first top-level item whose text matches exactly, or nullptr. The menu
// owns the submenu, so the pointer is valid only while that menu object lives and is not rebuilt.
const juce::PopupMenu* subMenuNamed(const juce::PopupMenu& menu, const juce::String& name)
{
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        if (it.getItem().text == name)
            return it.getItem().subMenu.get();
    return nullptr;
}

class PresetPanelTest : public kez::test::EditorTest
{
protected:
    // The base SetUp runs first, so the processor exists when the panel is built on it. User
    // presets are cleared before construction so every test starts with an empty user list.
    void SetUp() override
    {
        EditorTest::SetUp();
        removeUserPresets();
        panel = std::make_unique<Gui::PresetPanel>(*processor->presetManager, *processor, &title, &value);
        panel->setBounds(0, 0, 980, 75);
        // Calls the answer callback before returning, so any code that waits for a confirmation
        // finishes inside the same panel call and the test can check its result on the next line.
        panel->dialogs.confirm = [this](const juce::String&, const juce::String& message, Gui::Dialogs::Answer answer)
        {
            questions.add(message);
            answer(nextAnswer);
        };
        panel->dialogs.inform = [this](const juce::String&, const juce::String& message) { messages.add(message); };
    }

    void TearDown() override
    {
        // The panel is destroyed first, while the processor it was built on is still in place.
        panel.reset();
        removeUserPresets();
        EditorTest::TearDown();
    }

    static juce::File folder() { return PresetManager::defaultDirectory; }

    // Lists files and directories without recursion and deletes recursively. A directory such as
    // Blocked.preset from the failed-write test is removed too. The factory check is
    // case-sensitive, so "bliss.preset" would be deleted.
    static void removeUserPresets()
    {
        for (const auto& entry :
             juce::RangedDirectoryIterator(folder(), false, "*", juce::File::findFilesAndDirectories))
            if (!Constants::factoryPresets.contains(entry.getFile().getFileNameWithoutExtension()))
                entry.getFile().deleteRecursively();
    }

    // A user preset file with a distinct creation time, so that the newest-first order is defined.
    static void writeUserPreset(const juce::String& name)
    {
        // ASSERT_TRUE in a void helper returns only from this helper, so a failed write does not
        // stop the calling test. The file holds only a root element with a presetName attribute.
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        ASSERT_TRUE(
            folder().getChildFile(name + ".preset").replaceWithText("<ZAZivaveVav presetName=\"" + name + "\"/>"));
    }

    juce::String current() const { return processor->presetManager->currentPreset.toString(); }
    // Zero-based index into the processor's slot names, while the panel's slotNumber is one-based:
    // slotNumber 2 pairs with slotName(1) and the "p2n" property.
    juce::String slotName(int slot) const { return processor->presetSlotNames[static_cast<size_t>(slot)].get(); }

    // The panel gets pointers to these labels. It writes the loaded preset's name into title and
    // clears value.
    juce::Label title, value;
    std::unique_ptr<Gui::PresetPanel> panel;
    // Answer the confirm recorder gives. It stays true unless a test changes it.
    bool nextAnswer = true;
    juce::StringArray questions, messages;
};

// The 490 row is the 980 row halved and rounded, e.g. field y 27 becomes 14 and the font falls
// from 20 to 10, so every coordinate and both font heights scale with width alone.
TEST_F(PresetPanelTest, LaysOutTheBarFromTheWindowWidth)
{
    struct Case
    {
        int width;
        juce::Rectangle<int> field, previous, separator, next;
        float fieldFont;
    };
    const Case cases[] = {
        {980, {328, 27, 327, 44}, {328, 2, 20, 22}, {348, 2, 10, 22}, {358, 2, 20, 22}, 20.0f},
        {490, {164, 14, 164, 22}, {164, 1, 10, 11}, {174, 1, 5, 11}, {179, 1, 10, 11}, 10.0f},
    };
    for (const auto& c : cases)
    {
        // Only the width changes between cases. The height stays 75, so the vertical values also
        // follow the width.
        panel->setBounds(0, 0, c.width, 75);
        EXPECT_EQ(panel->nameField.getBounds(), c.field) << c.width;
        EXPECT_EQ(panel->previousLink.getBounds(), c.previous) << c.width;
        EXPECT_EQ(panel->stepSeparator.getBounds(), c.separator) << c.width;
        EXPECT_EQ(panel->nextLink.getBounds(), c.next) << c.width;
        EXPECT_FLOAT_EQ(panel->nameField.fontHeight, c.fieldFont);
        EXPECT_FLOAT_EQ(panel->menuLookAndFeel.fontHeight, c.fieldFont);
        // The delete link's right edge lines up with the name field's right edge at every width.
        EXPECT_EQ(panel->deleteLink.getRight(), c.field.getRight()) << c.width;
        EXPECT_GT(panel->deleteLink.getWidth(), 0) << "the command font draws text";
        // gap is 10 at 980 and roundToInt(5.0) = 5 at 490. gap / 2 truncates to 2 at 490, which is
        // why the separator centre is allowed one pixel of slack.
        const int gap = juce::roundToInt(c.width * 10.0 / 980.0);
        EXPECT_EQ(panel->saveLink.getRight() + gap, panel->deleteLink.getX());
        const int separatorCentre = panel->commandSeparator.getBounds().getCentreX();
        EXPECT_LE(std::abs(separatorCentre - (panel->deleteLink.getX() - gap / 2)), 1);
    }
}

TEST_F(PresetPanelTest, MenuListsFactoryAndUserPresetsWithTheirIds)
{
    // Loading Bliss makes it the only ticked factory entry checked below.
    processor->presetManager->loadPreset("Bliss");
    auto menu = panel->buildPresetMenu();
    const auto* factory = subMenuNamed(menu, "Factory Presets");
    const auto* user = subMenuNamed(menu, "User Presets");
    ASSERT_NE(factory, nullptr);
    ASSERT_NE(user, nullptr);

    const auto factoryEntries = entriesOf(*factory);
    ASSERT_EQ(factoryEntries.size(), static_cast<size_t>(Constants::NUM_FACTORY_PRESETS));
    for (size_t k = 0; k < factoryEntries.size(); ++k)
    {
        // Factory ids are index + 1, because a JUCE menu result of 0 means the menu was dismissed.
        EXPECT_EQ(factoryEntries[k].id, static_cast<int>(k) + 1);
        EXPECT_EQ(factoryEntries[k].text, Constants::factoryPresets[static_cast<int>(k)]);
        EXPECT_EQ(factoryEntries[k].ticked, factoryEntries[k].text == "Bliss") << factoryEntries[k].text;
    }
    const auto placeholder = entriesOf(*user);
    ASSERT_EQ(placeholder.size(), 1u);
    // With no user files, the user submenu holds one disabled placeholder whose id 9999 sits below
    // the user range checked next.
    EXPECT_EQ(placeholder[0].id, 9999);
    EXPECT_EQ(placeholder[0].text, "No user presets");
    EXPECT_FALSE(placeholder[0].enabled);

    writeUserPreset("Older");
    writeUserPreset("Newer");
    // Assigning currentPreset directly changes which entry the rebuilt menu ticks, without loading
    // anything.
    processor->presetManager->currentPreset = "Older";
    menu = panel->buildPresetMenu();
    const auto users = entriesOf(*subMenuNamed(menu, "User Presets"));
    ASSERT_EQ(users.size(), 2u);
    // User ids start at 10000, newest first. "Newer" was written 15 ms after "Older", so it takes
    // 10000 and the ticked "Older" takes 10001.
    EXPECT_EQ(users[0].id, 10000);
    EXPECT_EQ(users[0].text, "Newer");
    EXPECT_EQ(users[1].id, 10001);
    EXPECT_TRUE(users[1].ticked);

    // Dismissing, or the placeholder, loads nothing and only closes the field's menu state.
    for (const int result : {0, 9999})
    {
        // menuOpen is set by hand so the test can see the result handler clear it, even for a
        // dismissal or the placeholder.
        panel->nameField.menuOpen = true;
        processor->presetFadeRequested = false;
        panel->handleMenuResult(result);
        EXPECT_FALSE(panel->nameField.menuOpen);
        EXPECT_FALSE(processor->presetFadeRequested.load());
        EXPECT_EQ(current(), "Older");
    }
    // 10000 resolves against the list built at the last buildPresetMenu call, here "Newer".
    panel->handleMenuResult(10000);
    EXPECT_EQ(current(), "Newer");
}

// The step order is factory presets followed by user presets newest first. "Newest" therefore
// follows the last factory preset, and "Oldest" comes before the first one.
TEST_F(PresetPanelTest, SteppingWrapsAroundTheWholeList)
{
    const auto& factory = Constants::factoryPresets;
    const auto first = factory[0];
    const auto lastFactory = factory[Constants::NUM_FACTORY_PRESETS - 1];
    struct Case
    {
        bool withUserPresets;
        juce::String from;
        int direction;
        juce::String expected;
    };
    // An empty or unlisted current preset has no position: stepping forward lands on the first
    // entry and stepping back on the last entry.
    const Case cases[] = {
        {false, lastFactory, 1, first},      {false, first, -1, lastFactory}, {false, "", 1, first},
        {false, "", -1, lastFactory},        {false, "Unlisted", 1, first},   {true, lastFactory, 1, "Newest"},
        {true, first, -1, "Oldest"},         {true, "Oldest", 1, first},      {true, "Unlisted", -1, "Oldest"},
        {false, factory[4], -1, factory[3]},
    };
    for (const auto& c : cases)
    {
        // Each case rebuilds the folder and makes no refreshLists call. The expected results
        // therefore require step to see the files written just before it.
        removeUserPresets();
        if (c.withUserPresets)
        {
            writeUserPreset("Oldest");
            writeUserPreset("Newest");
        }
        processor->presetManager->currentPreset = c.from;
        processor->presetFadeRequested = false;
        panel->step(c.direction);
        EXPECT_EQ(current(), c.expected) << c.from << " " << c.direction;
        EXPECT_EQ(panel->nameField.text, c.expected);
        // Every step requests a fade, including a wrap-around or a step from an unlisted name.
        EXPECT_TRUE(processor->presetFadeRequested.load());
    }
}

// Sets a section button, a slot and a stale value label so the test can show that one menu load
// resets all of them together.
TEST_F(PresetPanelTest, ALoadBringsSlotCabinetSectionAndLabelsInLine)
{
    int replays = 0;
    panel->replaySelectedSection = [&replays] { ++replays; };
    panel->slotNumber = 2;
    processor->activePresetSlot = 1;
    processor->activeSectionButton = 3;
    processor->presetApplied = false;
    value.setText("old value", juce::dontSendNotification);

    // Factory entries are looked up by index + 1, matching the ids in the menu test.
    panel->handleMenuResult(Constants::factoryPresets.indexOf("Tidal") + 1);

    EXPECT_TRUE(processor->presetFadeRequested.load());
    EXPECT_EQ(current(), "Tidal");
    // slotNumber 2 writes into slot index 1 and into the "p2n" state property, and
    // lastPresetButton becomes 1.
    EXPECT_EQ(slotName(1), "Tidal");
    EXPECT_EQ(tree().state.getProperty("p2n").toString(), "Tidal");
    EXPECT_TRUE(processor->presetApplied.load());
    EXPECT_EQ(processor->activeSectionButton.load(), 0);
    EXPECT_EQ(static_cast<int>(tree().state.getProperty("lastBottomButton")), 0);
    EXPECT_EQ(static_cast<int>(tree().state.getProperty("lastPresetButton")), 1);
    EXPECT_EQ(replays, 1);
    EXPECT_EQ(title.getText(), "Tidal");
    EXPECT_EQ(value.getText(), "");
    EXPECT_EQ(panel->nameField.text, "Tidal");
    // The cabinet follows the loaded preset's choice.
    EXPECT_EQ(processor->factoryIRBox.getSelectedId(), static_cast<int>(parameter("ir selection")) + 1);
}

TEST_F(PresetPanelTest, AMissingUserPresetFileIsReportedAndSelectsNothing)
{
    const auto before = Constants::factoryPresets[3];
    // refreshLists records "Gone" in the panel's list before its file is deleted, so the menu id
    // still resolves to a name with no file behind it.
    writeUserPreset("Gone");
    panel->refreshLists();
    ASSERT_TRUE(folder().getChildFile("Gone.preset").deleteFile());
    processor->presetManager->loadPreset(before);
    processor->presetSlotNames[0].set(before);
    title.setText(before, juce::dontSendNotification);
    panel->nameField.text = before;
    processor->presetFadeRequested = false;

    // userIdBase selects the first user entry, which here is the only one, "Gone".
    panel->handleMenuResult(Gui::PresetPanel::userIdBase);

    // One inform message and no fade. The current preset, slot name, title and field all keep the
    // values set above.
    EXPECT_EQ(messages.size(), 1);
    EXPECT_FALSE(processor->presetFadeRequested.load());
    EXPECT_EQ(current(), before);
    EXPECT_EQ(slotName(0), before);
    EXPECT_EQ(title.getText(), before);
    EXPECT_EQ(panel->nameField.text, before);
}

// The plug-in carries its own copy of every factory preset; a deleted file does not stop the load.
TEST_F(PresetPanelTest, AFactoryPresetWhoseFileIsGoneLoadsFromTheEmbeddedCopy)
{
    const auto& factory = Constants::factoryPresets;
    // The preset just before Tidal in factory order, so step(1) from it reaches Tidal and all
    // three routes can start from the same preset.
    const auto before = factory[factory.indexOf("Tidal") - 1];
    const auto values = [this]
    {
        std::vector<float> all;
        for (auto* p : processor->getParameters())
            all.push_back(p->getValue());
        return all;
    };
    // Tidal's parameter values are read while its file still exists, so they serve as the
    // reference for the loads from the embedded copy.
    ASSERT_TRUE(processor->presetManager->loadPreset("Tidal"));
    const auto fromFile = values();
    ASSERT_TRUE(processor->presetManager->loadPreset(before));
    // If the two presets had equal values, the comparison at the end of each route would pass
    // without a load.
    ASSERT_NE(values(), fromFile) << "the two presets must differ for the load to show";
    ASSERT_TRUE(folder().getChildFile("Tidal.preset").deleteFile());

    const std::function<void()> routes[] = {
        [this] { panel->handleMenuResult(Constants::factoryPresets.indexOf("Tidal") + 1); },
        [this] { panel->setPresetNum("Tidal", false); },
        [this] { panel->step(1); },
    };
    // Each route starts again from before, with no fade requested and no messages, so it has to
    // make the full load by itself.
    for (size_t route = 0; route < std::size(routes); ++route)
    {
        SCOPED_TRACE(route);
        processor->presetManager->loadPreset(before);
        processor->presetFadeRequested = false;
        messages.clear();

        routes[route]();

        EXPECT_TRUE(messages.isEmpty());
        EXPECT_TRUE(processor->presetFadeRequested.load());
        EXPECT_EQ(current(), "Tidal");
        EXPECT_EQ(panel->nameField.text, "Tidal");
        EXPECT_EQ(values(), fromFile);
    }
    // The current preset is Tidal after the last route, so one more step must reach the next
    // factory entry. The step position follows a load from the embedded copy.
    panel->step(1);
    EXPECT_EQ(current(), factory[factory.indexOf("Tidal") + 1]) << "the next step moves on";
}

TEST_F(PresetPanelTest, ALoadTakesThePresetsEffectsMode)
{
    const struct
    {
        int stored, mode;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 2}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.stored);
        removeUserPresets();
        ASSERT_TRUE(folder()
                        .getChildFile("Modes.preset")
                        .replaceWithText("<ZAZivaveVav presetName=\"Modes\" currentFxMode=\"" + juce::String(c.stored) +
                                         "\"/>"));
        processor->setFxMode(c.mode == 1 ? EqAudioProcessor::delayMode : EqAudioProcessor::reverbMode);
        panel->setPresetNum("Modes", false);
        ASSERT_EQ(current(), "Modes");
        EXPECT_EQ(processor->fxMode.load(), c.mode);
        // The mode must reach both the processor's fxMode and the currentFxMode state property.
        EXPECT_EQ(static_cast<int>(tree().state.getProperty("currentFxMode")), c.mode);
    }
}

// A preset whose cabinet file cannot be a cabinet loads without one, and the player is told which
// file and why.
TEST_F(PresetPanelTest, APresetNamingARefusedCabinetFileSaysWhichAndWhy)
{
    // A new temporary folder per run, named with a fresh Uuid, so leftover files from earlier runs
    // cannot affect the test.
    const auto irs = juce::File::getSpecialLocation(juce::File::tempDirectory)
                         .getChildFile("kez-refused-irs-" + juce::Uuid().toDashedString());
    ASSERT_TRUE(irs.createDirectory());
    for (const auto& file : kez::test::refusedWavFiles())
    {
        SCOPED_TRACE(file.fileName);
        kez::test::writeRefusedWavFile(irs.getFullPathName().toStdString(), file);
        const auto path = irs.getChildFile(file.fileName).getFullPathName();
        // The preset names the refused file as customIR and sets lastTouchedDropdown to 0.
        ASSERT_TRUE(
            folder()
                .getChildFile("Own Cabinet.preset")
                .replaceWithText("<ZAZivaveVav presetName=\"Own Cabinet\" lastTouchedDropdown=\"0\" customIR=\"" +
                                 path + "\"/>"));
        messages.clear();
        panel->setPresetNum("Own Cabinet", false);
        ASSERT_EQ(current(), "Own Cabinet");
        ASSERT_EQ(messages.size(), 1);
        // The one message must name the file, quoted, and contain the reason words listed for that
        // file.
        EXPECT_TRUE(messages[0].contains(juce::String(file.fileName).quoted())) << messages[0];
        EXPECT_TRUE(messages[0].contains(file.reasonWords)) << messages[0];
        // The refused path stays in the state even though no cabinet is loaded from it.
        EXPECT_EQ(tree().state.getProperty("customIR").toString(), path);
    }
    irs.deleteRecursively();
}

TEST_F(PresetPanelTest, StartUpShowsTheActiveSlotWithoutLoadingIt)
{
    struct Case
    {
        int activeSlot;
        juce::String slotName;
        juce::String field, titleText;
        int slotNumber;
    };
    // A slot whose preset exists shows its name and sets the one-based slotNumber. A slot naming
    // "Gone" leaves the field unchanged, clears the title and still takes the slot number. Indexes
    // 5 and -1 change nothing.
    const Case cases[] = {
        {2, "Moonlit", "Moonlit", "Moonlit", 3},
        {0, "Gone", "Bliss", "", 1},
        {5, "Moonlit", "Bliss", "before", 7},
        {-1, "Moonlit", "Bliss", "before", 7},
    };
    for (const auto& c : cases)
    {
        processor->presetManager->loadPreset("Bliss");
        panel->nameField.text = "Bliss";
        panel->slotNumber = 7;
        title.setText("before", juce::dontSendNotification);
        processor->presetFadeRequested = false;
        processor->activePresetSlot = c.activeSlot;
        // Only indexes 0 to 4 are written. 5 and -1 would fall outside presetSlotNames when cast
        // to size_t.
        if (c.activeSlot >= 0 && c.activeSlot < 5)
            processor->presetSlotNames[static_cast<size_t>(c.activeSlot)].set(c.slotName);

        panel->showActiveSlot();

        EXPECT_EQ(panel->nameField.text, c.field) << c.activeSlot;
        EXPECT_EQ(title.getText(), c.titleText) << c.activeSlot;
        EXPECT_EQ(panel->slotNumber, c.slotNumber) << c.activeSlot;
        EXPECT_EQ(current(), "Bliss") << "nothing is loaded";
        EXPECT_FALSE(processor->presetFadeRequested.load());
    }
}

TEST_F(PresetPanelTest, SavingAsksBeforeReplacingAndRefusesFactoryNames)
{
    panel->slotNumber = 3;
    kez::test::EditorTest::setParameter("delay mix", 0.4f);
    const auto elsewhere = juce::File::getSpecialLocation(juce::File::tempDirectory);
    // The chosen file's folder and ".txt" extension are ignored. Only the base name is used, and
    // the preset is written as Fresh.preset in the preset folder.
    panel->saveChosenFile(elsewhere.getChildFile("Fresh.txt"));
    EXPECT_FALSE(elsewhere.getChildFile("Fresh.txt").exists());
    EXPECT_TRUE(questions.isEmpty()) << "a new file needs no confirmation";
    EXPECT_TRUE(folder().getChildFile("Fresh.preset").existsAsFile());
    EXPECT_EQ(current(), "Fresh");
    EXPECT_EQ(slotName(2), "Fresh");
    EXPECT_EQ(panel->nameField.text, "Fresh");
    EXPECT_TRUE(panel->userPresetNames.contains("Fresh"));

    struct Case
    {
        bool answer;
        float expectedDelayMix;
    };
    // The sound now has delay mix 0.7 and the file has 0.4. Answering no keeps the file's 0.4,
    // while answering yes writes 0.7.
    for (const auto& c : {Case{false, 0.4f}, Case{true, 0.7f}})
    {
        kez::test::EditorTest::setParameter("delay mix", 0.7f);
        nextAnswer = c.answer;
        questions.clear();
        panel->saveAs("Fresh");
        EXPECT_EQ(questions.size(), 1);
        const auto saved = juce::ValueTree::fromXml(folder().getChildFile("Fresh.preset").loadFileAsString());
        EXPECT_NEAR(static_cast<float>(saved.getChildWithProperty("id", "delay mix").getProperty("value")),
                    c.expectedDelayMix, 1e-6f);
    }

    const auto blissBefore = folder().getChildFile("Bliss.preset").loadFileAsString();
    // Exact factory names, names that differ only in case, and a name that leads out of the folder
    // are each refused with one message. The current preset stays "Fresh".
    for (const juce::String name : {"Bliss", "bliss", "NEO SOUL", "../Escaped"})
    {
        messages.clear();
        panel->saveAs(name);
        EXPECT_EQ(messages.size(), 1) << name;
        EXPECT_EQ(current(), "Fresh") << name;
    }
    EXPECT_EQ(folder().getChildFile("Bliss.preset").loadFileAsString(), blissBefore);
    EXPECT_FALSE(folder().getChildFile("bliss.preset").existsAsFile());
    EXPECT_FALSE(folder().getChildFile("NEO SOUL.preset").existsAsFile());
}

// A version number or a space after the last dot belongs to the typed name: in the file, the window and the
// question before a replace.
TEST_F(PresetPanelTest, SavingKeepsADotThatStartsNoExtension)
{
    const juce::String lead = "v1.2 lead", existing = "Lead v2.0";
    panel->slotNumber = 2;
    // The text after the last dot, ".2 lead", contains a space, so it is kept as part of the name
    // and not dropped as an extension.
    panel->saveChosenFile(folder().getChildFile(lead));
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_TRUE(folder().getChildFile(lead + ".preset").existsAsFile());
    EXPECT_FALSE(folder().getChildFile("v1.preset").exists());
    EXPECT_EQ(current(), lead);
    EXPECT_EQ(slotName(1), lead);
    EXPECT_EQ(panel->nameField.text, lead);
    EXPECT_EQ(title.getText(), lead);
    EXPECT_TRUE(panel->userPresetNames.contains(lead));

    writeUserPreset(existing);
    nextAnswer = false;
    panel->saveChosenFile(folder().getChildFile(existing));
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].contains(existing.quoted())) << questions[0];
    // This file would exist if ".0" had been taken as an extension. The question names the full
    // "Lead v2.0", and the answer no saves nothing.
    EXPECT_FALSE(folder().getChildFile("Lead v2.preset").exists());
    EXPECT_EQ(current(), lead);
}

// Where no desktop dialog is installed the save dialog is JUCE's own, which lists what its flags let
// through: the preset folder's presets, while a name typed into it still names the preset to save.
TEST_F(PresetPanelTest, TheSaveDialogListsThePresetsAndTakesATypedName)
{
    int launchedFlags = 0;
    int launches = 0;
    // The stub records the flags and never opens a chooser, so no dialog appears and no callback
    // runs.
    panel->launchChooser = [&](juce::FileChooser&, int flags, std::function<void(const juce::FileChooser&)>)
    {
        launchedFlags = flags;
        ++launches;
    };
    panel->saveCurrent();
    ASSERT_EQ(launches, 1);
    EXPECT_NE(launchedFlags & juce::FileBrowserComponent::saveMode, 0);
    EXPECT_EQ(launchedFlags & juce::FileBrowserComponent::canSelectDirectories, 0);

    writeUserPreset("Mine");
    const juce::WildcardFileFilter presetFiles("*." + PresetManager::extension, "*", "Presets");
    // A real file browser is built with the recorded flags and a filter on the preset extension,
    // so its suitability check reflects what the save dialog would list.
    juce::FileBrowserComponent dialog(launchedFlags, folder(), &presetFiles, nullptr);
    for (const juce::String name : {"Bliss", "Neo Soul", "Mine"})
        EXPECT_TRUE(dialog.isFileSuitable(folder().getChildFile(name + ".preset"))) << name;
    EXPECT_FALSE(dialog.isFileSuitable(folder().getChildFile("notes.txt")));

    dialog.setFileName("Typed");
    // getSelectedFile returns the folder joined with the typed "Typed", and saving adds the preset
    // extension.
    panel->saveChosenFile(dialog.getSelectedFile(0));
    EXPECT_TRUE(folder().getChildFile("Typed.preset").existsAsFile());
    EXPECT_EQ(current(), "Typed");
}

TEST_F(PresetPanelTest, AFailedWriteIsReportedAndChangesNoState)
{
    panel->slotNumber = 1;
    processor->presetManager->loadPreset("Bliss");
    processor->presetSlotNames[0].set("Bliss");
    panel->nameField.text = "Bliss";
    title.setText("Bliss", juce::dontSendNotification);
    const auto listedBefore = panel->userPresetNames;
    // A folder with content stands where the file would go, so the write fails even for root.
    ASSERT_TRUE(folder().getChildFile("Blocked.preset").getChildFile("inside").create());

    panel->saveAs("Blocked");

    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(current(), "Bliss");
    EXPECT_EQ(slotName(0), "Bliss");
    EXPECT_EQ(panel->nameField.text, "Bliss");
    EXPECT_EQ(title.getText(), "Bliss");
    // The user list the panel holds is unchanged, so a failed write adds no entry.
    EXPECT_EQ(panel->userPresetNames, listedBefore);
}

TEST_F(PresetPanelTest, DeletingAsksFirstAndKeepsFactoryPresets)
{
    writeUserPreset("Gone Soon");
    // A name that leads out of the preset folder, to a file beside it.
    const auto outsideName = "../" + folder().getFileName() + "-outside";
    // getChildFile resolves "..", so this file sits beside the preset folder. removeUserPresets
    // never reaches it, which is why it is deleted by hand after the loop.
    const auto outsideFile = folder().getChildFile(outsideName + ".preset");
    ASSERT_TRUE(outsideFile.replaceWithText("<ZAZivaveVav/>"));
    struct Case
    {
        juce::String current;
        bool answer;
        bool fileRemains;
        int questionsAsked;
        int messagesShown;
    };
    // A user preset is deleted only after a yes. A factory preset is refused with a message and no
    // question. The outside name gets a question, then a message, and its file is kept.
    const Case cases[] = {
        {"Gone Soon", false, true, 1, 0},
        {"Gone Soon", true, false, 1, 0},
        {"Bliss", true, true, 0, 1},
        {outsideName, true, true, 1, 1},
    };
    for (const auto& c : cases)
    {
        questions.clear();
        messages.clear();
        nextAnswer = c.answer;
        processor->presetManager->currentPreset = c.current;
        panel->nameField.text = c.current;
        panel->deleteCurrent();
        EXPECT_EQ(questions.size(), c.questionsAsked) << c.current << c.answer;
        EXPECT_EQ(messages.size(), c.messagesShown) << c.current;
        EXPECT_EQ(folder().getChildFile(c.current + ".preset").existsAsFile(), c.fileRemains) << c.current;
        // The field is cleared exactly when the file was removed.
        EXPECT_EQ(panel->nameField.text, c.fileRemains ? c.current : juce::String()) << c.current;
        if (!c.fileRemains)
        {
            EXPECT_FALSE(panel->userPresetNames.contains(c.current));
        }
    }
    outsideFile.deleteFile();

    // With no current preset, delete asks nothing and only clears a stale field.
    processor->presetManager->currentPreset = "";
    panel->nameField.text = "stale";
    questions.clear();
    panel->deleteCurrent();
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_EQ(panel->nameField.text, "");
}
} // namespace
