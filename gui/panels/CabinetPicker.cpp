/*
 * Drives the cabinet row. It reads and writes the processor's factory and user combo boxes, the
 * "ir selection" parameter and the state properties "lastTouchedDropdown", "customIR" and
 * "customIrOff", and shows the outcome in the name field. The stepping links, the name field's
 * menu and the file chooser end in choose or loadIRFile. choose selects an item silently and calls
 * comboBoxChanged itself, which publishes the response and then refreshes the name through
 * updateIRNameField. Changes the boxes make on their own reach comboBoxChanged only after
 * attachBoxes, and the window's timer calls followHostSelection to pick up parameter changes made
 * elsewhere.
 */
#include "gui/panels/CabinetPicker.h"

#include "gui/panels/LabelText.h"
#include "gui/widgets/FolderIcon.h"
#include "plugin/CabinetFileProblem.h"
#include "plugin/ParameterIds.h"

namespace Gui
{
// shownSelection starts at the parameter's present value, so followHostSelection reacts only to
// changes made after this row exists.
CabinetPicker::CabinetPicker(EqAudioProcessor& processor, juce::Label* title, juce::Label* value)
    : titleLabel(title), valueLabel(value), audioProcessor(processor), factoryBox(processor.factoryIRBox),
      userBox(processor.customIRBox), irSelection(*processor.apvts.getRawParameterValue(ParameterIds::irSelection)),
      shownSelection(irSelection.load())
{
    // The host may have changed the cabinet while no window was open.
    showFactorySelection(shownSelection);

    // Only the name field and the four links become children here; the three TextButtons are not
    // added to the row.
    for (auto* child :
         std::initializer_list<juce::Component*>{&nameField, &previousLink, &stepSeparator, &nextLink, &loadLink})
        addAndMakeVisible(child);

    nameField.onClick = [this] { showIRMenu(); };
    // The links reach step through handleIRButtonClick, using the hidden buttons as keys, then
    // refresh the name field once more.
    previousLink.onClick = [this]
    {
        handleIRButtonClick(&backButton);
        updateIRNameField();
    };
    nextLink.onClick = [this]
    {
        handleIRButtonClick(&forwardButton);
        updateIRNameField();
    };
    // No refresh here: the chooser answers later, and loadIRFile refreshes the name itself.
    loadLink.onClick = [this] { handleIRButtonClick(&customIRButton); };
    // The hidden buttons take the same handler, so clicking one programmatically behaves like its
    // link.
    for (auto* button : {&forwardButton, &backButton, &customIRButton})
        button->onClick = [this, button] { handleIRButtonClick(button); };
}

CabinetPicker::~CabinetPicker()
{
    // The boxes outlive this row; a selection made later must not reach it.
    factoryBox.onChange = nullptr;
    userBox.onChange = nullptr;
}

// Lays out a 980-unit design width scaled by k. With a width of 1960, k is 2 and the name field
// lands at 656, 54, sized 654 by 88. The links' x positions add up the rounded pieces, so
// neighbours meet without gaps. The load link ends at r(655), the field's right edge (328 + 327).
void CabinetPicker::resized()
{
    const float k = static_cast<float>(getWidth()) / 980.0f;
    const auto r = [k](double x) { return juce::roundToInt(x * k); };

    nameField.setBounds(r(328), r(27), r(327), r(44));
    nameField.fontHeight = 20.0f * k;
    nameField.cornerRadius = 5.0f * k;
    previousLink.setBounds(r(328), r(2), r(20), r(22));
    stepSeparator.setBounds(r(328) + r(20), r(2), r(10), r(22));
    nextLink.setBounds(r(328) + r(20) + r(10), r(2), r(20), r(22));
    loadLink.setBounds(r(655) - r(74), r(2), r(74), r(22));
    previousLink.fontHeight = nextLink.fontHeight = 26.1f * k;
    stepSeparator.fontHeight = loadLink.fontHeight = 18.0f * k;
    // The menu's font follows the scale too, because each menu is built on menuLookAndFeel when it
    // opens.
    menuLookAndFeel.fontHeight = 20.0f * k;
    // Font heights are plain fields, so the children are repainted to show a new scale even when
    // their bounds stay the same.
    for (auto* child : getChildren())
        child->repaint();
}

// Must be called before the boxes' own changes can reach this row; the destructor undoes it.
void CabinetPicker::attachBoxes()
{
    factoryBox.onChange = [this] { comboBoxChanged(&factoryBox); };
    userBox.onChange = [this] { comboBoxChanged(&userBox); };
}

// Records which box was touched, which step reads to know which list it is in. It also stores the
// list choice in the state, where updateIRNameField, buildIRMenu and showFactorySelection read it.
void CabinetPicker::comboBoxChanged(juce::ComboBox* box)
{
    audioProcessor.lastTouchedIRBox = box;
    auto state = audioProcessor.apvts.state;
    if (box == &factoryBox)
    {
        state.setProperty("lastTouchedDropdown", true, nullptr);
        // Item ids are 1-based and response indices 0-based: factory id 3 publishes response 2 and
        // sets the parameter to 2, normalised.
        const int index = factoryBox.getSelectedId() - 1;
        audioProcessor.publishIR(audioProcessor.factoryIRs, index);
        // The user list moves silently to its last item, so that only one list shows a cabinet.
        if (userBox.getNumItems() > 0)
            userBox.setSelectedId(userBox.getNumItems(), juce::dontSendNotification);
        if (auto* selection = audioProcessor.apvts.getParameter("ir selection"))
            selection->setValueNotifyingHost(selection->convertTo0to1(static_cast<float>(index)));
        // Takes the parameter's value as it now reads, so the timer's followHostSelection does not
        // treat this row's own change as one from the host.
        shownSelection = irSelection.load();
    }
    else if (box == &userBox)
    {
        state.setProperty("lastTouchedDropdown", false, nullptr);
        // An id with no entry in userIRFiles, such as 0 when nothing is selected, takes the else
        // branch and marks the cabinet off. An id with a file stores that file's path as customIR.
        const int id = userBox.getSelectedId();
        const int index = id - 1;
        audioProcessor.publishIR(audioProcessor.userIRs, index);
        // The factory box likewise moves silently to its last item.
        factoryBox.setSelectedId(factoryBox.getNumItems(), juce::dontSendNotification);
        if (id >= 1 && index < static_cast<int>(audioProcessor.userIRFiles.size()))
        {
            state.setProperty("customIR", audioProcessor.userIRFiles[static_cast<size_t>(index)], nullptr);
            state.setProperty("customIrOff", false, nullptr);
        }
        else
        {
            state.setProperty("customIrOff", true, nullptr);
        }
    }
    updateIRNameField();
}

// Dispatches on which hidden button is meant; any other pointer does nothing.
void CabinetPicker::handleIRButtonClick(juce::TextButton* button)
{
    if (button == &forwardButton)
        step(true);
    else if (button == &backButton)
        step(false);
    else if (button == &customIRButton)
    {
        // The chooser is kept in a member because launchAsync returns at once and the chooser must
        // live until it answers. The SafePointer drops the answer if this row is destroyed
        // meanwhile. A cancelled chooser gives an empty result, which loadIRFile ignores.
        fileChooser = std::make_unique<juce::FileChooser>("Select an Impulse Response File", juce::File(), "*.wav");
        fileChooser->launchAsync(
            juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
            [safeThis = juce::Component::SafePointer<CabinetPicker>(this)](const juce::FileChooser& chooser)
            {
                if (safeThis != nullptr)
                    safeThis->loadIRFile(chooser.getResult());
            });
    }
}

// Walks the factory items, then the user items, then back to the factory list, in a ring. Example
// with 3 factory items and user items A, B and a last item: forward from factory 3 goes to A, or
// to the first usable item after it. Forward from the last user item goes to factory 1, and back
// from factory 1 goes to the last user item.
void CabinetPicker::step(bool forward)
{
    const int factoryCount = factoryBox.getNumItems();
    const int userCount = userBox.getNumItems();
    const int factoryId = factoryBox.getSelectedId();
    const int userId = userBox.getSelectedId();
    // The current list comes from the last box touched, not from which box shows a selection.
    const bool onFactory = audioProcessor.lastTouchedIRBox == &factoryBox;

    if (forward)
    {
        if (onFactory)
        {
            if (factoryId == factoryCount)
                choose(userBox, usableUserId(1, 1));
            else
                choose(factoryBox, factoryId + 1);
        }
        else if (userId == userCount)
            choose(factoryBox, 1);
        else
            choose(userBox, usableUserId(userId + 1, 1));
        return;
    }

    // Backward from a user item, refused files are skipped downwards; when that runs past the
    // first item, the last factory item is chosen.
    if (onFactory)
    {
        if (factoryId != 1)
            choose(factoryBox, factoryId - 1);
        else
            choose(userBox, userCount);
    }
    // With nothing selected in the user list (an empty folder), stepping back leaves it for the factory list.
    else if (const int previous = userId > 1 ? usableUserId(userId - 1, -1) : 0; previous >= 1)
        choose(userBox, previous);
    else
        choose(factoryBox, factoryCount);
}

// Only items before the last are checked, so the walk stops at the last item going up and at 0
// going down. Example with four items where item 2 is refused: id 2 with direction +1 returns 3,
// and with direction -1 returns 1, unless item 1 is refused too.
int CabinetPicker::usableUserId(int id, const int direction) const
{
    while (id >= 1 && id < userBox.getNumItems() && audioProcessor.userIRProblem(id - 1).isNotEmpty())
        id += direction;
    return id;
}

// Ids outside userIRFiles are never refused, so choosing them always goes through.
bool CabinetPicker::refuseUserItem(const int id)
{
    const auto index = static_cast<size_t>(id - 1);
    if (id < 1 || index >= audioProcessor.userIRFiles.size())
        return false;
    const auto problem = audioProcessor.userIRProblem(id - 1);
    if (problem.isEmpty())
        return false;
    tellRefused(juce::File(audioProcessor.userIRFiles[index]), problem);
    return true;
}

void CabinetPicker::tellRefused(const juce::File& file, const juce::String& problem)
{
    dialogs.inform("Cabinet not loaded", file.getFileName().quoted() + " cannot be used as a cabinet: " + problem +
                                             ". The cabinet that plays stays as it was.");
}

void CabinetPicker::choose(juce::ComboBox& box, int id)
{
    // Handled at once, not by the box's asynchronous notification: one still queued when a restore arrives
    // would write this choice into the restored state. Handled even when the selection stays, since the other
    // list always shows its "Off" and choosing that must still switch lists.
    box.setSelectedId(id, juce::dontSendNotification);
    comboBoxChanged(&box);
}

// Factory items keep their box ids and are ticked only while the factory list is the chosen one.
// User items 1 to count - 1 become userIdBase + k - 1, so user item 3 becomes 10002. The user
// box's last item is not put in the menu.
juce::PopupMenu CabinetPicker::buildIRMenu()
{
    const bool factoryChosen = static_cast<bool>(audioProcessor.apvts.state.getProperty("lastTouchedDropdown", true));
    const int factoryId = factoryBox.getSelectedId();
    const int userId = userBox.getSelectedId();

    juce::PopupMenu menu;
    menu.setLookAndFeel(&menuLookAndFeel);
    for (int k = 1; k <= factoryBox.getNumItems(); ++k)
        menu.addItem(k, factoryBox.getItemText(k - 1), true, k == factoryId && factoryChosen);

    juce::PopupMenu user;
    const int count = userBox.getNumItems();
    // With fewer than two items there is no user item to list, so a disabled placeholder takes
    // their place. Its id, 9999, lies below userIdBase and is filtered out before the factory/user
    // split.
    if (count < 2)
        user.addItem(noCustomIRsId, "No custom IRs", false, false);
    for (int k = 1; k < count; ++k)
        user.addItem(userIdBase + k - 1, userBox.getItemText(k - 1), true, userId == k && !factoryChosen);
    menu.addSubMenu("Custom IRS", user, true, TavixMenu::folderIcon());
    return menu;
}

// The name field opens the menu and hands the chosen id to handleMenuResult.
void CabinetPicker::showIRMenu()
{
    nameField.showMenu(buildIRMenu(), [this](int result) { handleMenuResult(result); });
}

// A result of 0 or below, such as a dismissed menu, does nothing. Ids below userIdBase are factory
// ids; user ids map back by subtracting 9999, so 10002 becomes user item 3. Factory ids must stay
// below 9999 for this split to hold. A refused user file is reported and nothing changes.
void CabinetPicker::handleMenuResult(int result)
{
    nameField.menuOpen = false;
    nameField.repaint();
    if (result <= 0 || result == noCustomIRsId)
        return;
    auto& box = result < userIdBase ? factoryBox : userBox;
    const int id = result < userIdBase ? result : result - (userIdBase - 1);
    if (&box == &userBox && refuseUserItem(id))
        return;
    choose(box, id);
}

// A cancelled chooser gives an empty path, and nothing happens.
void CabinetPicker::loadIRFile(const juce::File& chosen)
{
    const auto path = chosen.getFullPathName();
    if (path.isEmpty())
        return;
    // Checked before the folder is read, so that a refused file changes nothing at all.
    if (const auto problem = Utility::cabinetFileProblem(chosen, audioProcessor.getHostSampleRate());
        problem.isNotEmpty())
    {
        tellRefused(chosen, problem);
        return;
    }
    // The folder is read through loadUserIRsFromDirectory and resampled to the host's rate before
    // any of it is published; userIRNames becomes the factory names followed by the new ones.
    const auto names = audioProcessor.loadUserIRsFromDirectory(path);
    audioProcessor.resampleUserIRs(audioProcessor.getHostSampleRate());
    audioProcessor.userIRNames = audioProcessor.factoryIRNames;
    audioProcessor.userIRNames.addArray(names);

    auto state = audioProcessor.apvts.state;
    // The user list is the chosen one before its response is published, so that a block in between never
    // puts the host's factory selection over the user's file.
    state.setProperty("lastTouchedDropdown", false, nullptr);
    audioProcessor.lastTouchedIRBox = &userBox;
    // The returned names are searched for the chosen file's name without extension, and a match is
    // published and selected. Without a match the user box and customIrOff keep their values,
    // though customIR below still takes the path.
    const auto base = chosen.getFileNameWithoutExtension();
    // The user picked this response to hear it: it is published with the cabinet switched on.
    for (int k = 1; k < names.size(); ++k)
        if (names[k - 1] == base)
        {
            audioProcessor.publishIR(audioProcessor.userIRs, k - 1);
            userBox.setSelectedId(k, juce::dontSendNotification);
            state.setProperty("customIrOff", false, nullptr);
            break;
        }
    // The factory list moves silently to its last item, as in comboBoxChanged.
    factoryBox.setSelectedId(factoryBox.getNumItems(), juce::dontSendNotification);
    state.setProperty("customIR", path, nullptr);
    updateIRNameField();
    // The title line is emptied; updateIRNameField above fills the value line only while the cab
    // section is on.
    setLabel(titleLabel, {});
}

// Compares the whole float, so ordinary timer ticks with no change return at once.
void CabinetPicker::followHostSelection()
{
    const float selection = irSelection.load();
    if (selection == shownSelection)
        return;
    shownSelection = selection;
    showFactorySelection(selection);
    updateIRNameField();
}

// The factory list counts as chosen when the property is absent. A parameter value of 2 selects
// factory id 3.
void CabinetPicker::showFactorySelection(float selection)
{
    if (static_cast<bool>(audioProcessor.apvts.state.getProperty("lastTouchedDropdown", true)))
        factoryBox.setSelectedId(static_cast<int>(selection) + 1, juce::dontSendNotification);
}

// Picks the name from whichever list the state marks as chosen, trying the fallbacks in order.
void CabinetPicker::updateIRNameField()
{
    const auto state = audioProcessor.apvts.state;
    const bool factoryChosen = static_cast<bool>(state.getProperty("lastTouchedDropdown", true));
    juce::String name;
    if (factoryChosen)
    {
        const int id = factoryBox.getSelectedId();
        if (id >= 1 && id <= factoryBox.getNumItems())
            name = factoryBox.getItemText(id - 1);
        // When the factory box has no valid selection, the name comes from the parameter's index
        // instead.
        if (name.isEmpty())
        {
            const int index = static_cast<int>(audioProcessor.apvts.getRawParameterValue("ir selection")->load());
            if (index >= 0 && index < factoryBox.getNumItems())
                name = factoryBox.getItemText(index);
        }
    }
    else
    {
        const int id = userBox.getSelectedId();
        if (id >= 1 && id <= userBox.getNumItems())
            name = userBox.getItemText(id - 1);
        // A user item without text falls back to the file name of the stored path.
        const auto customPath = state.getProperty("customIR", "").toString();
        if (name.isEmpty() && customPath.isNotEmpty())
            name = juce::File::createFileWithoutCheckingPath(customPath).getFileNameWithoutExtension();
        // The user list's "Off", and an empty user list (no folder read yet), leave the cabinet off; so does a
        // step into an empty list, even while the state still names a file that has gone since.
        if (name.isEmpty() || static_cast<bool>(state.getProperty("customIrOff", false)) ||
            (userBox.getNumItems() > 0 && userBox.getSelectedId() == userBox.getNumItems()))
            name = "Off";
    }
    nameField.text = name;
    nameField.repaint();

    // The knob's lines change only when the callback is set and returns true; otherwise just the
    // name field shows the name.
    if (isCabSectionOn != nullptr && isCabSectionOn())
    {
        setLabel(valueLabel, name);
        setLabel(titleLabel, {});
        if (valueLabel != nullptr)
            valueLabel->setVisible(true);
    }
}
} // namespace Gui
