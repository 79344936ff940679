/*
 * Tests Gui::CabinetPicker, the editor row that chooses the cabinet impulse response. It runs
 * against a real EqAudioProcessor, whose factory and user combo boxes, irOn flag, pending response
 * and parameter tree hold the outcome. Each test builds a picker with a title label and a value
 * label, lays it out at full width, attaches the boxes and makes a fresh temporary folder for user
 * WAV files. Selections travel as asynchronous notifications, so the tests call settle() to drain
 * the message queue before they check anything. The tests cover next and previous steps across
 * both lists, loading and refusing user files, the popup menu, host automation arriving mid-load
 * and the row's layout.
 */
#include <juce_audio_formats/juce_audio_formats.h>

#include "dsp/impulse_response.h"
#include "gui/panels/CabinetPicker.h"
#include "tests/gui/GuiTestSupport.h"
#include "tests/support/RefusedWavFiles.h"

namespace
{
using kez::test::writeMonoWav;

// Feeds 64 ones through one channel and returns the largest absolute output, so any response with
// real gain gives a clearly nonzero peak.
double peakOutput(dsp::ImpulseResponse& response)
{
    std::vector<double> ones(64, 1.0);
    double* inputs[] = {ones.data()};
    double** outputs = response.Process(inputs, 1, 64);
    double peak = 0.0;
    for (int i = 0; i < 64; ++i)
        peak = std::max(peak, std::abs(outputs[0][i]));
    return peak;
}

class CabinetPickerTest : public kez::test::EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        // Built on the fixture's processor and labels; attachBoxes links it to the processor's
        // boxes, which the tests then read directly.
        picker = std::make_unique<Gui::CabinetPicker>(*processor, &title, &value);
        picker->setBounds(0, 0, 980, 75);
        picker->attachBoxes();
        ASSERT_TRUE(folder.createDirectory());
    }

    void TearDown() override
    {
        // The picker goes first, before the base class frees the processor it was built on.
        picker.reset();
        folder.deleteRecursively();
        EditorTest::TearDown();
    }

    // Three responses whose order differs with and without regard to case, and one the reader refuses.
    void writeUserFolder()
    {
        // Written in the order charlie, Bravo, alpha, so that neither the write order nor a
        // case-sensitive sort gives the expected order alpha, Bravo, broken, charlie.
        for (const auto* name : {"charlie", "Bravo", "alpha"})
            writeMonoWav(folder.getChildFile(juce::String(name) + ".wav"));
        // A text file with a .wav name: it is listed, but the reader refuses it.
        ASSERT_TRUE(folder.getChildFile("broken.wav").replaceWithText("not a wave file"));
    }

    static void settle()
    {
        // Unlike runMessagesUntil, it dispatches until nothing is pending, with no time limit and
        // no sleep.
        while (juce::dispatchNextMessageOnSystemQueue(true))
        {
        }
    }

    juce::ComboBox& factoryBox() { return processor->factoryIRBox; }
    juce::ComboBox& userBox() { return processor->customIRBox; }
    // Which list is current comes from the processor's pointer to the last touched box.
    bool onFactory() const { return processor->lastTouchedIRBox == &processor->factoryIRBox; }
    int selectedId() { return onFactory() ? factoryBox().getSelectedId() : userBox().getSelectedId(); }

    std::shared_ptr<dsp::ImpulseResponse> takePending()
    {
        std::shared_ptr<dsp::ImpulseResponse> pending;
        processor->pendingIR.take(pending);
        return pending;
    }

    // A unique folder for each fixture, so tests and runs never share user files.
    const juce::File folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                                  .getChildFile("kez-user-irs-" + juce::Uuid().toDashedString());
    juce::Label title, value;
    std::unique_ptr<Gui::CabinetPicker> picker;
};

// One expected stop of a step: which list, its selected item ID, and whether the cabinet plays.
struct Position
{
    bool factory;
    int id;
    bool cabinetOn;
};

TEST_F(CabinetPickerTest, StepsRunOneCircleThroughBothLists)
{
    const auto runCircle = [this]
    {
        // Loading alpha reads the folder into the user list; choosing factory 18 then makes the
        // factory list current again.
        picker->loadIRFile(folder.getChildFile("alpha.wav"));
        factoryBox().setSelectedId(18, juce::sendNotificationAsync);
        settle();
        ASSERT_TRUE(onFactory());

        // Factory 18, factory "Off" (19), the three user responses the reader takes (the refused third one
        // stepped over), user "Off" (5), factory 1.
        const Position forward[] = {{true, 19, false}, {false, 1, true},  {false, 2, true},
                                    {false, 4, true},  {false, 5, false}, {true, 1, true}};
        for (const auto& expected : forward)
        {
            picker->nextLink.onClick();
            settle();
            EXPECT_EQ(onFactory(), expected.factory) << expected.id;
            EXPECT_EQ(selectedId(), expected.id);
            EXPECT_EQ(processor->irOn.load(), expected.cabinetOn) << expected.id;
            // Off is the last item of each list, so its ID equals the list's item count: 19 in the
            // factory list, 5 in the user list here.
            EXPECT_EQ((onFactory() ? userBox() : factoryBox()).getSelectedId(),
                      (onFactory() ? userBox() : factoryBox()).getNumItems())
                << "the other list shows its Off";
        }
        // The backward walk retraces the same stops and ends on factory 18 again.
        const Position back[] = {{false, 5, false}, {false, 4, true},  {false, 2, true},
                                 {false, 1, true},  {true, 19, false}, {true, 18, true}};
        for (const auto& expected : back)
        {
            picker->previousLink.onClick();
            settle();
            EXPECT_EQ(onFactory(), expected.factory) << expected.id;
            EXPECT_EQ(selectedId(), expected.id);
            EXPECT_EQ(processor->irOn.load(), expected.cabinetOn) << expected.id;
        }
        // The host parameter runs one below the box ID, so factory ID 18 reads as 17.
        EXPECT_EQ(parameter("ir selection"), 17.0f);
    };
    writeUserFolder();
    runCircle();
    // In the refused file's place, each file that cannot be a cabinet is stepped over alike.
    for (const auto& file : kez::test::refusedWavFiles())
    {
        SCOPED_TRACE(file.fileName);
        kez::test::WriteFile(folder.getChildFile("broken.wav").getFullPathName().toStdString(), file.bytes);
        runCircle();
    }
}

TEST_F(CabinetPickerTest, AStepNotYetHandledIsNotPutBackByTheHostFollower)
{
    factoryBox().setSelectedId(10, juce::sendNotificationAsync);
    settle();
    // The click changes the box at once, but its notification stays queued, so followHostSelection
    // runs while the parameter still names ID 10.
    picker->nextLink.onClick();
    picker->followHostSelection();
    settle();
    // After settling, the step's ID 11 stands, and the parameter follows it at 11 - 1 = 10.
    EXPECT_EQ(factoryBox().getSelectedId(), 11);
    EXPECT_EQ(parameter("ir selection"), 10.0f);
}

TEST_F(CabinetPickerTest, StepsPassAnEmptyUserListWithoutSticking)
{
    // Factory Off with no user folder read, so the next step lands in an empty user list.
    factoryBox().setSelectedId(19, juce::sendNotificationAsync);
    settle();
    picker->nextLink.onClick();
    settle();
    EXPECT_FALSE(onFactory());
    EXPECT_EQ(userBox().getSelectedId(), 0) << "nothing is selected in an empty list";
    EXPECT_FALSE(processor->irOn.load());
    picker->nextLink.onClick();
    settle();
    EXPECT_TRUE(onFactory());
    EXPECT_EQ(factoryBox().getSelectedId(), 1);

    // Stepping back from factory 1 enters the user list before any settle; the next step back from
    // the empty list wraps to factory Off, ID 19.
    picker->previousLink.onClick();
    EXPECT_FALSE(onFactory()) << "stepping back from the first factory cabinet switches lists at once";
    settle();
    picker->previousLink.onClick();
    settle();
    EXPECT_TRUE(onFactory());
    EXPECT_EQ(factoryBox().getSelectedId(), 19);
}

// With no user folder read, both steps into the user list switch the cabinet off, and say so, also while the
// state still names a user file that has gone since.
TEST_F(CabinetPickerTest, SteppingIntoAnEmptyUserListShowsOff)
{
    // Stubbed so the picker sees the cabinet section as on.
    picker->isCabSectionOn = [] { return true; };
    const struct
    {
        const char* step;
        int fromFactoryId;
        bool forward;
        juce::String namedFile;
    } cases[] = {
        {"back from the first factory cabinet", 1, false, {}},
        {"on from factory Off", 19, true, {}},
        {"back from the first factory cabinet, a gone file named", 1, false,
         folder.getChildFile("gone.wav").getFullPathName()},
        {"on from factory Off, a gone file named", 19, true, folder.getChildFile("gone.wav").getFullPathName()}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.step);
        // A named file that no longer exists must neither fill the user list nor make the cabinet
        // play.
        tree().state.setProperty("customIR", c.namedFile, nullptr);
        // A factory ID passed here selects that factory item, as choosing it from the menu would.
        picker->handleMenuResult(c.fromFactoryId);
        settle();
        ASSERT_TRUE(onFactory());
        ASSERT_EQ(factoryBox().getSelectedId(), c.fromFactoryId);
        ASSERT_EQ(userBox().getNumItems(), 0);

        (c.forward ? picker->nextLink : picker->previousLink).onClick();
        settle();

        EXPECT_FALSE(onFactory());
        EXPECT_FALSE(processor->irOn.load());
        EXPECT_EQ(picker->nameField.text, "Off");
        EXPECT_EQ(value.getText(), "Off");
    }
}

// Runs a block after a host change of "ir selection" whenever a state property changes: a block that can
// fall between any two steps of the editor's own work.
class HostBlockOnEveryStep : private juce::ValueTree::Listener
{
public:
    explicit HostBlockOnEveryStep(EqAudioProcessor& owner) : processor(owner)
    {
        processor.apvts.state.addListener(this);
    }
    ~HostBlockOnEveryStep() override { processor.apvts.state.removeListener(this); }

    void playBlock()
    {
        juce::AudioBuffer<float> block(2, 64);
        juce::MidiBuffer midi;
        block.clear();
        processor.processBlock(block, midi);
    }

private:
    void valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier&) override
    {
        // Runs through 1 to 17 and then 0: 18 factory values, a new one at each state property
        // change.
        selection = (selection + 1) % 18;
        auto* hostSelection = processor.apvts.getParameter("ir selection");
        // Notifying the host from inside the listener makes the change land in the middle of the
        // editor's own state update.
        hostSelection->setValueNotifyingHost(hostSelection->convertTo0to1(static_cast<float>(selection)));
        // A block right away lets the processor act on the host change before the editor takes its
        // next step.
        playBlock();
    }

    EqAudioProcessor& processor;
    int selection = 0;
};

// However the host's automation of the factory selection falls between the steps of loading a user file,
// the user's file is what plays afterwards, as the window and the saved state say.
TEST_F(CabinetPickerTest, AUserFileLoadedWhileTheHostAutomatesTheFactoryListPlaysTheFile)
{
    writeUserFolder();
    // Prepared before any block is played.
    processor->prepareToPlay(48000.0, 64);
    HostBlockOnEveryStep host(*processor);
    host.playBlock();

    picker->loadIRFile(folder.getChildFile("Bravo.wav"));
    host.playBlock();

    // A false lastTouchedDropdown goes with the user list being current, as the load test below
    // also shows.
    EXPECT_FALSE(static_cast<bool>(tree().state.getProperty("lastTouchedDropdown")));
    EXPECT_TRUE(processor->irOn.load());
    // userIRs follows list order from zero, so Bravo, the second item, is index 1.
    EXPECT_EQ(processor->getPlayingCabinet(), processor->userIRs[1].get());
}

TEST_F(CabinetPickerTest, LoadIRReadsTheFolderAndSwitchesTheChosenResponseOn)
{
    writeUserFolder();
    picker->isCabSectionOn = [] { return true; };
    title.setText("CAB", juce::dontSendNotification);
    // Starts with the cabinet off, so the load must be what turns it on.
    processor->irOn = false;

    picker->loadIRFile(folder.getChildFile("Bravo.wav"));

    // Sorted without regard to case, with the refused file still listed and Off last.
    const juce::StringArray expectedOrder{"alpha", "Bravo", "broken", "charlie", "Off"};
    ASSERT_EQ(userBox().getNumItems(), expectedOrder.size());
    for (int i = 0; i < expectedOrder.size(); ++i)
        EXPECT_EQ(userBox().getItemText(i), expectedOrder[i]);
    // userIRNames holds the factory names followed by the user list, so its size is 19 + 5.
    EXPECT_EQ(processor->userIRNames.size(), factoryBox().getNumItems() + expectedOrder.size());
    // Bravo is item ID 2, and the factory list drops to its Off, ID 19.
    EXPECT_EQ(userBox().getSelectedId(), 2);
    EXPECT_EQ(factoryBox().getSelectedId(), 19);
    EXPECT_FALSE(static_cast<bool>(tree().state.getProperty("lastTouchedDropdown")));
    EXPECT_EQ(tree().state.getProperty("customIR").toString(), folder.getChildFile("Bravo.wav").getFullPathName());
    EXPECT_FALSE(onFactory());
    EXPECT_TRUE(processor->irOn.load()) << "a response the user loads is heard";
    // The loaded response is handed over as pending, and it is the same object the user list
    // holds.
    const auto pending = takePending();
    ASSERT_NE(pending, nullptr);
    EXPECT_EQ(pending, processor->userIRs[1]);
    EXPECT_GT(peakOutput(*pending), 0.1);
    EXPECT_EQ(picker->nameField.text, "Bravo");
    EXPECT_EQ(value.getText(), "Bravo");
    EXPECT_EQ(title.getText(), "");
}

// What the player hears and sees of the cabinet, and what the state remembers of it.
struct CabinetChoice
{
    juce::var factoryChosen, customIR, customIrOff;
    float irSelection;
    int factoryId, userId, userItems;
    bool cabinetOn;
    juce::String shownName;
    const dsp::ImpulseResponse* playing;

    // playing is compared by address, so the same cabinet object must still be playing, not an
    // equal copy.
    bool operator==(const CabinetChoice& other) const
    {
        return factoryChosen == other.factoryChosen && customIR == other.customIR && customIrOff == other.customIrOff &&
               irSelection == other.irSelection && factoryId == other.factoryId && userId == other.userId &&
               userItems == other.userItems && cabinetOn == other.cabinetOn && shownName == other.shownName &&
               playing == other.playing;
    }
};

// A file that cannot be a cabinet, picked by LOAD IR or from the menu, is not taken: the player is told which
// file and why, and the cabinet that played plays on, as the window and the state say. A mono file then
// loads as ever.
TEST_F(CabinetPickerTest, ARefusedFileIsNotTakenAndThePlayerIsToldWhy)
{
    juce::StringArray told;
    // Dialogs are replaced by a recorder, so a refused file leaves text to check instead of a
    // window.
    picker->dialogs.inform = [&told](const juce::String& heading, const juce::String& message)
    { told.add(heading + ": " + message); };
    picker->isCabSectionOn = [] { return true; };
    const auto refusedFiles = kez::test::refusedWavFiles();
    for (const auto& file : refusedFiles)
        kez::test::writeRefusedWavFile(folder.getFullPathName().toStdString(), file);
    writeMonoWav(folder.getChildFile("mono.wav"));
    processor->prepareToPlay(48000.0, 64);

    juce::AudioBuffer<float> block(2, 64);
    juce::MidiBuffer midi;
    double phase = 0.0;
    // Plays a 110 Hz sine at amplitude 0.25 on both channels and returns the mean per-block RMS of
    // channel 0. phase carries over between calls, so the tone never jumps.
    const auto playAndMeasure = [&](int blocks = 40)
    {
        double energy = 0.0;
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < 64; ++i, phase += 2.0 * juce::MathConstants<double>::pi * 110.0 / 48000.0)
                block.setSample(0, i, 0.25f * static_cast<float>(std::sin(phase)));
            block.copyFrom(1, 0, block, 0, 0, 64);
            processor->processBlock(block, midi);
            energy += block.getRMSLevel(0, 0, 64);
        }
        return energy / blocks;
    };
    const auto choice = [this]
    {
        const auto state = tree().state;
        return CabinetChoice{state.getProperty("lastTouchedDropdown"),
                             state.getProperty("customIR"),
                             state.getProperty("customIrOff"),
                             parameter("ir selection"),
                             factoryBox().getSelectedId(),
                             userBox().getSelectedId(),
                             userBox().getNumItems(),
                             processor->irOn.load(),
                             picker->nameField.text,
                             processor->getPlayingCabinet()};
    };
    // Plays once so the sound settles, records the choice and the level, runs the pick and
    // settles. It then requires an unchanged choice, a level within 5% of before, and exactly one
    // message that names the file in quotes and gives its reason.
    const auto expectRefusedAndUnchanged = [&](const kez::test::RefusedWavFile& file, const std::function<void()>& pick)
    {
        playAndMeasure();
        const auto before = choice();
        const double levelBefore = playAndMeasure();
        told.clear();
        pick();
        settle();
        const double levelAfter = playAndMeasure();
        EXPECT_TRUE(choice() == before) << "the cabinet, the window or the state changed";
        EXPECT_NEAR(levelAfter, levelBefore, 0.05 * levelBefore) << "the sound changed";
        ASSERT_EQ(told.size(), 1);
        EXPECT_TRUE(told[0].startsWith("Cabinet not loaded: ")) << told[0];
        EXPECT_TRUE(told[0].contains(juce::String(file.fileName).quoted())) << told[0];
        EXPECT_TRUE(told[0].contains(file.reasonWords)) << told[0];
    };

    playAndMeasure(1000); // past the fade-in of the first preset

    // With a factory cabinet playing and no user folder read yet.
    for (const auto& file : refusedFiles)
    {
        SCOPED_TRACE(std::string("LOAD IR ") + file.fileName);
        expectRefusedAndUnchanged(file, [&] { picker->loadIRFile(folder.getChildFile(file.fileName)); });
        // The refused pick must leave the user list unread, so it stays empty.
        EXPECT_EQ(userBox().getNumItems(), 0) << "a refused pick reads no folder";
    }

    told.clear();
    picker->loadIRFile(folder.getChildFile("mono.wav"));
    settle();
    // One block is played before the playing cabinet is compared.
    playAndMeasure(1);
    EXPECT_TRUE(told.isEmpty());
    // indexOfItemId counts from zero; adding 1 gives the item's position, which is also its ID,
    // since user IDs run from 1.
    const int monoId = userBox().indexOfItemId(userBox().getSelectedId()) + 1;
    ASSERT_EQ(userBox().getItemText(monoId - 1), "mono");
    EXPECT_EQ(processor->getPlayingCabinet(), processor->userIRs[static_cast<size_t>(monoId - 1)].get());
    EXPECT_EQ(picker->nameField.text, "mono");

    // With the mono file playing: each refused file keeps its place in the list, and neither LOAD IR nor
    // the menu takes it.
    for (const auto& file : refusedFiles)
    {
        const auto name = juce::File(file.fileName).getFileNameWithoutExtension();
        int id = 0;
        // Searches by name, stopping short of the last item, Off; id becomes the item's 1-based
        // position.
        for (int item = 1; item < userBox().getNumItems(); ++item)
            if (userBox().getItemText(item - 1) == name)
                id = item;
        ASSERT_GT(id, 0) << name << " is listed";
        SCOPED_TRACE(std::string("menu and LOAD IR ") + file.fileName);
        // The first user item's menu ID is userIdBase, so position id maps to userIdBase + id - 1.
        expectRefusedAndUnchanged(file, [&] { picker->handleMenuResult(Gui::CabinetPicker::userIdBase + id - 1); });
        expectRefusedAndUnchanged(file, [&] { picker->loadIRFile(folder.getChildFile(file.fileName)); });
    }
    EXPECT_EQ(processor->getPlayingCabinet(), processor->userIRs[static_cast<size_t>(monoId - 1)].get());
}

TEST_F(CabinetPickerTest, MenuTicksTheChoiceOfTheLastTouchedList)
{
    // Built before any user folder is read.
    auto menu = picker->buildIRMenu();
    juce::PopupMenu::MenuItemIterator it(menu);
    int factoryItems = 0;
    const juce::PopupMenu* user = nullptr;
    while (it.next())
    {
        const auto& item = it.getItem();
        if (item.subMenu != nullptr)
        {
            EXPECT_EQ(item.text, "Custom IRS");
            user = item.subMenu.get();
            continue;
        }
        // Factory items must be numbered 1 to 19 in order, with the user submenu set apart.
        ++factoryItems;
        EXPECT_EQ(item.itemID, factoryItems);
    }
    EXPECT_EQ(factoryItems, 19);
    ASSERT_NE(user, nullptr);
    juce::PopupMenu::MenuItemIterator placeholder(*user);
    ASSERT_TRUE(placeholder.next());
    // An empty user folder gives a single disabled placeholder with ID 9999.
    EXPECT_EQ(placeholder.getItem().itemID, 9999);
    EXPECT_FALSE(placeholder.getItem().isEnabled);

    writeUserFolder();
    picker->loadIRFile(folder.getChildFile("charlie.wav"));
    menu = picker->buildIRMenu();
    // The second argument makes the iterator descend into submenus, so user items are checked too.
    for (juce::PopupMenu::MenuItemIterator items(menu, true); items.next();)
    {
        const auto& item = items.getItem();
        if (item.subMenu == nullptr)
        {
            // Only the loaded user response is ticked; the factory Off is not, though its box
            // shows it, since the user list was touched last.
            EXPECT_EQ(item.isTicked, item.text == "charlie") << item.text << " " << item.itemID;
        }
        // Each user item's text must match the user box item at the same offset from userIdBase.
        if (item.itemID >= Gui::CabinetPicker::userIdBase)
        {
            EXPECT_EQ(userBox().getItemText(item.itemID - Gui::CabinetPicker::userIdBase), item.text);
        }
    }

    // Choosing the factory "Off", which the factory list already shows while a user response plays,
    // turns the cabinet off and keeps the pending response.
    processor->irOn = true;
    picker->handleMenuResult(19);
    settle();
    EXPECT_FALSE(processor->irOn.load());
    EXPECT_EQ(picker->nameField.text, "Off");
    EXPECT_EQ(parameter("ir selection"), 18.0f);
    // The user response stays pending, so choosing Off does not discard it.
    EXPECT_NE(takePending(), nullptr);
}

TEST_F(CabinetPickerTest, RowScalesWithTheWindowWidth)
{
    picker->setBounds(0, 0, 490, 38);
    // At 490 x 38, half the full width, positions and sizes are half those at 980 x 75.
    EXPECT_EQ(picker->nameField.getBounds(), juce::Rectangle<int>(164, 14, 164, 22));
    EXPECT_EQ(picker->loadLink.getBounds(), juce::Rectangle<int>(291, 1, 37, 11));
    picker->setBounds(0, 0, 980, 75);
    EXPECT_EQ(picker->loadLink.getRight(), 655);
    // The menu row height is the name field's font height times 1.7, which comes to 34 at full
    // width.
    EXPECT_EQ(juce::roundToInt(picker->nameField.fontHeight * 1.7f), 34) << "menu item height";
}
} // namespace
