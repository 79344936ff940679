/*
 * Runs the preset row: a name field that opens a menu of factory and user presets, links that step
 * through all presets, and save and delete commands that ask through dialogs. Names come from
 * PresetManager, and refreshLists splits them into a factory part and a user part. Loads from the
 * menu and the links go on to finishSelection, which writes the processor's slot name, section
 * flags and state properties and puts the name on the knob's title line. The current preset is
 * always read from the manager's currentPreset. The owner's callbacks showKnobLines,
 * replaySelectedSection and slotTookWhatPlays are checked for null before each call.
 */
#include "gui/panels/PresetPanel.h"

#include "gui/panels/LabelText.h"
#include "gui/widgets/FolderIcon.h"
#include "gui/look/Fonts.h"
#include "plugin/Constants.h"

namespace Gui
{
namespace
{
// The exact match serves delete and readNamed's fallback. saveAs ignores case, so a name that
// differs from a factory preset only in letter case is refused too.
bool isFactoryName(const juce::String& name, bool ignoringCase)
{
    if (!ignoringCase)
        return Constants::factoryPresets.contains(name);
    return Constants::factoryPresets.contains(name, true);
}
} // namespace

// The name field starts with the manager's current preset.
PresetPanel::PresetPanel(Service::PresetManager& manager, EqAudioProcessor& processor, juce::Label* title,
                         juce::Label* value)
    : titleLabel(title), valueLabel(value), presetManager(manager), audioProcessor(processor)
{
    for (auto* child : std::initializer_list<juce::Component*>{&nameField, &previousLink, &stepSeparator, &nextLink,
                                                               &saveLink, &commandSeparator, &deleteLink})
        addAndMakeVisible(child);

    nameField.onClick = [this] { showPresetMenu(); };
    previousLink.onClick = [this] { step(-1); };
    nextLink.onClick = [this] { step(1); };
    saveLink.onClick = [this] { saveCurrent(); };
    deleteLink.onClick = [this] { deleteCurrent(); };

    refreshLists();
    nameField.text = currentPresetName();
}

PresetPanel::~PresetPanel() = default;

// Uses the same 980-unit scaling as the cabinet row. The save and delete commands are sized to
// their text in 18-unit Arial and packed against the field's right edge. At s = 1, delete ends at
// 655, a 10-unit gap lies before it, and save ends where the gap starts.
void PresetPanel::resized()
{
    const float s = static_cast<float>(getWidth()) / 980.0f;
    const auto r = [s](double x) { return juce::roundToInt(x * s); };

    const int fieldX = r(328);
    nameField.setBounds(fieldX, r(27), r(327), r(44));
    nameField.fontHeight = 20.0f * s;
    nameField.cornerRadius = 5.0f * s;

    const int linkY = r(2);
    const int linkHeight = r(22);
    previousLink.setBounds(fieldX, linkY, r(20), linkHeight);
    stepSeparator.setBounds(fieldX + r(20), linkY, r(10), linkHeight);
    nextLink.setBounds(fieldX + r(20) + r(10), linkY, r(20), linkHeight);

    const auto commandFont = Fonts::arial(18.0f * s);
    const int deleteWidth = commandFont.getStringWidth(deleteLink.text);
    const int saveWidth = commandFont.getStringWidth(saveLink.text);
    const int barWidth = commandFont.getStringWidth(commandSeparator.text);
    const int gap = juce::roundToInt(getWidth() * 10.0 / 980.0);
    const int deleteX = fieldX + r(327) - deleteWidth;
    deleteLink.setBounds(deleteX, linkY, deleteWidth, linkHeight);
    saveLink.setBounds(deleteX - gap - saveWidth, linkY, saveWidth, linkHeight);
    // The bar is centred in the gap: with a gap of 10 and a bar 4 wide, it starts 3 units after
    // the save link's end.
    commandSeparator.setBounds(deleteX - gap + (gap - barWidth) / 2, linkY, barWidth, linkHeight);

    previousLink.fontHeight = nextLink.fontHeight = 26.1f * s;
    stepSeparator.fontHeight = saveLink.fontHeight = commandSeparator.fontHeight = deleteLink.fontHeight = 18.0f * s;
    menuLookAndFeel.fontHeight = 20.0f * s;
    for (auto* child : getChildren())
        child->repaint();
}

juce::String PresetPanel::currentPresetName() const { return presetManager.currentPreset.toString(); }

// The first NUM_FACTORY_PRESETS names count as factory presets and the rest as user presets;
// std::min makes a shorter list wholly factory. Example: 12 names with 8 factory presets split
// into 8 and 4.
void PresetPanel::refreshLists()
{
    const auto all = presetManager.getAllPresets();
    const int factoryCount = std::min(all.size(), Constants::NUM_FACTORY_PRESETS);
    factoryPresetNames.clearQuick();
    userPresetNames.clearQuick();
    for (int i = 0; i < all.size(); ++i)
        (i < factoryCount ? factoryPresetNames : userPresetNames).add(all[i]);
}

bool PresetPanel::isListed(const juce::String& name) const
{
    return factoryPresetNames.contains(name) || userPresetNames.contains(name);
}

// Refreshes first, so names saved or deleted meanwhile count. An unknown non-empty name is
// reported; an empty one fails silently. With restoring set, the name is only shown and marked
// applied, and nothing is loaded.
bool PresetPanel::setPresetNum(const juce::String& name, bool restoring)
{
    refreshLists();
    if (!isListed(name))
    {
        if (name.isNotEmpty())
            reportLoadFailure(name);
        return false;
    }
    if (restoring)
    {
        nameField.text = name;
        nameField.repaint();
        audioProcessor.presetApplied = true;
        setLabel(titleLabel, name);
        setLabel(valueLabel, {});
        return true;
    }
    return name.isNotEmpty() && loadAndFinish(name);
}

bool PresetPanel::loadAndFinish(const juce::String& name)
{
    const auto tree = readNamed(name);
    if (!tree.isValid())
    {
        reportLoadFailure(name);
        return false;
    }
    // Asked for only once the load can no longer fail, yet before the switch it covers: a preset that is
    // refused leaves the sound alone.
    audioProcessor.presetFadeRequested.exchange(true);
    presetManager.applyPreset(name, tree);
    finishSelection(name);
    return true;
}

// Reads the folder's file first. Only an exact factory name gets a second read from
// readFactoryPreset when that fails.
juce::ValueTree PresetPanel::readNamed(const juce::String& name) const
{
    const auto tree = presetManager.readPreset(name);
    if (tree.isValid() || !isFactoryName(name, false))
        return tree;
    return presetManager.readFactoryPreset(name);
}

// Load only: unlike loadAndFinish it neither asks for the fade nor finishes the selection, and
// leaves both to step.
bool PresetPanel::loadNamed(const juce::String& name)
{
    const auto tree = readNamed(name);
    if (!tree.isValid())
        return false;
    presetManager.applyPreset(name, tree);
    return true;
}

// Puts the field back to what plays, and clears the knob lines only if they name the failed
// preset.
void PresetPanel::reportLoadFailure(const juce::String& name)
{
    refreshLists();
    nameField.text = currentPresetName();
    nameField.repaint();
    forgetShownName(name);
    if (dialogs.inform != nullptr)
        dialogs.inform("Preset not loaded", "The preset \"" + name + "\" could not be read from the preset folder.");
}

void PresetPanel::forgetShownName(const juce::String& name)
{
    if (titleLabel != nullptr && titleLabel->getText() == name)
        showKnobLinesInstead();
}

// Clears presetApplied as well as both lines before handing the lines back to the owner.
void PresetPanel::showKnobLinesInstead()
{
    audioProcessor.presetApplied = false;
    setLabel(titleLabel, {});
    setLabel(valueLabel, {});
    if (showKnobLines != nullptr)
        showKnobLines();
}

// slotNumber is 1-based and is checked against presetSlotNames before either write. Example: slot
// 3 stores the name in presetSlotNames[2] and in the state property "p3n".
void PresetPanel::finishSelection(const juce::String& name)
{
    audioProcessor.presetApplied = true;
    const bool slotIsValid = slotNumber >= 1 && slotNumber <= static_cast<int>(audioProcessor.presetSlotNames.size());
    if (slotIsValid)
        audioProcessor.presetSlotNames[static_cast<size_t>(slotNumber - 1)].set(name);
    // The cabinet is restored from the state after the slot name is set. A refused cabinet file is
    // reported, but the rest of the selection still runs.
    audioProcessor.restoreIRFromState();
    if (const auto& refused = audioProcessor.refusedCabinetFile(); refused && dialogs.inform != nullptr)
        dialogs.inform("Cabinet not loaded", "The preset \"" + name + "\" names the cabinet file " +
                                                 juce::File(refused->path).getFileName().quoted() +
                                                 ", which cannot be used: " + refused->problem +
                                                 ". The preset plays without a cabinet.");
    audioProcessor.adoptFxModeFromState();
    // The section button is reset to 0, in memory and as "lastBottomButton", before the owner
    // replays its section.
    audioProcessor.activeSectionButton = 0;
    auto state = audioProcessor.apvts.state;
    state.setProperty("lastBottomButton", 0, nullptr);
    state.setProperty("lastPresetButton", audioProcessor.activePresetSlot.load(), nullptr);
    if (replaySelectedSection != nullptr)
        replaySelectedSection();
    if (slotIsValid)
        audioProcessor.apvts.state.setProperty("p" + juce::String(slotNumber) + "n", name, nullptr);
    nameField.text = name;
    nameField.repaint();
    setLabel(valueLabel, {});
    setLabel(titleLabel, name);
}

// Steps through the manager's full list in a ring. With 5 presets, forward from index 4 gives 0
// and back from 0 gives 4. A current name not in the list (index -1) gives 0 forward and 4 back.
void PresetPanel::step(int direction)
{
    const auto all = presetManager.getAllPresets();
    if (all.isEmpty())
        return;
    const int current = all.indexOf(currentPresetName());
    const int last = all.size() - 1;
    int target = 0;
    if (direction < 0)
        target = current >= 1 ? current - 1 : last;
    else
        target = current < last && current >= 0 ? current + 1 : 0;

    if (!loadNamed(all[target]))
    {
        reportLoadFailure(all[target]);
        return;
    }
    // The list is read again after the load. The selection is finished only when the target index
    // still exists in it, using the name found there.
    const auto listed = presetManager.getAllPresets();
    if (target < listed.size())
    {
        audioProcessor.presetFadeRequested.exchange(true);
        finishSelection(listed[target]);
    }
}

// activePresetSlot is 0-based and slotNumber 1-based, so slot 0 becomes slot number 1. An
// out-of-range slot leaves everything unchanged.
void PresetPanel::showActiveSlot()
{
    const int slot = audioProcessor.activePresetSlot.load();
    if (slot < 0 || slot >= static_cast<int>(audioProcessor.presetSlotNames.size()))
        return;
    const auto name = audioProcessor.presetSlotNames[static_cast<size_t>(slot)].get();
    if (titleLabel != nullptr)
        titleLabel->setVisible(true);
    slotNumber = slot + 1;
    refreshLists();
    // A restore found that the slot does not hold what plays: the state's own preset is named instead.
    if (audioProcessor.activeSlotNotPlaying.load())
    {
        showPlayingPreset();
        return;
    }
    // A slot whose preset has gone since is not named; the window only shows, so nothing is reported.
    if (!isListed(name))
    {
        nameField.text = currentPresetName();
        nameField.repaint();
        showKnobLinesInstead();
        return;
    }
    // Shown as restoring, so the listed preset is named without being loaded again.
    setPresetNum(name, true);
    setLabel(valueLabel, {});
    setLabel(titleLabel, name);
}

// An empty current name hands the lines back to the owner instead of naming nothing.
void PresetPanel::showPlayingPreset()
{
    const auto name = currentPresetName();
    nameField.text = name;
    nameField.repaint();
    if (name.isEmpty())
    {
        showKnobLinesInstead();
        return;
    }
    audioProcessor.presetApplied = true;
    setLabel(valueLabel, {});
    setLabel(titleLabel, name);
}

// The chooser lives in a member while the asynchronous dialog is open. The SafePointer drops the
// answer when this panel is gone, and a cancelled dialog gives an empty File, which is ignored.
void PresetPanel::saveCurrent()
{
    fileChooser = std::make_unique<juce::FileChooser>("Please enter the name of the preset to save",
                                                      Service::PresetManager::defaultDirectory,
                                                      "*." + Service::PresetManager::extension, true);
    // The dialog lists the presets that exist, so that the user sees the names before typing one.
    launchChooser(*fileChooser, juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles,
                  [safeThis = juce::Component::SafePointer<PresetPanel>(this)](const juce::FileChooser& chooser)
                  {
                      const auto chosen = chooser.getResult();
                      if (safeThis == nullptr || chosen == juce::File())
                          return;
                      safeThis->saveChosenFile(chosen);
                  });
}

// PresetManager turns the typed file name into a preset name before any checks.
void PresetPanel::saveChosenFile(const juce::File& chosen)
{
    saveAs(Service::PresetManager::presetNameOfTypedFileName(chosen.getFileName()));
}

// Checks in order: a name presetFile rejects, a factory name in any letter case, then whether the
// file exists. Only an existing file asks before writing, and the answer is dropped if the panel
// is gone.
void PresetPanel::saveAs(const juce::String& name)
{
    const auto file = Service::PresetManager::presetFile(name);
    if (!file.has_value())
    {
        dialogs.inform("Preset not saved", "\"" + name + "\" cannot be used as a preset name.");
        return;
    }
    if (isFactoryName(name, true))
    {
        dialogs.inform("Preset not saved", "\"" + name +
                                               "\" is the name of a factory preset, which is restored at every start. "
                                               "Please choose another name.");
        return;
    }
    if (!file->existsAsFile())
    {
        writePreset(name);
        return;
    }
    dialogs.confirm("Replace preset", "The preset \"" + name + "\" already exists. Replace it?",
                    [safeThis = juce::Component::SafePointer<PresetPanel>(this), name](bool confirmed)
                    {
                        if (safeThis != nullptr && confirmed)
                            safeThis->writePreset(name);
                    });
}

// After a successful write the lists are refreshed. A valid slot takes the name both in memory and
// in the state before slotTookWhatPlays runs.
void PresetPanel::writePreset(const juce::String& name)
{
    if (!presetManager.savePreset(name))
    {
        dialogs.inform("Preset not saved", "The preset \"" + name + "\" could not be written to " +
                                               Service::PresetManager::defaultDirectory.getFullPathName() + ".");
        return;
    }
    refreshLists();
    if (slotNumber >= 1 && slotNumber <= static_cast<int>(audioProcessor.presetSlotNames.size()))
    {
        audioProcessor.presetSlotNames[static_cast<size_t>(slotNumber - 1)].set(name);
        // In the state too: a restored session finds the preset in the slot it was saved into.
        audioProcessor.apvts.state.setProperty("p" + juce::String(slotNumber) + "n", name, nullptr);
        if (slotTookWhatPlays != nullptr)
            slotTookWhatPlays();
    }
    nameField.text = name;
    nameField.repaint();
    setLabel(titleLabel, name);
}

// With no current preset, only the row is reset. Factory presets are refused by exact name; any
// other preset needs a confirmation, which arrives asynchronously.
void PresetPanel::deleteCurrent()
{
    const auto name = currentPresetName();
    if (name.isEmpty())
    {
        refreshLists();
        nameField.text = {};
        nameField.repaint();
        return;
    }
    if (isFactoryName(name, false))
    {
        dialogs.inform("Preset not deleted",
                       "\"" + name + "\" is a factory preset; it would come back at the next start.");
        return;
    }
    dialogs.confirm("Delete preset", "Delete the preset \"" + name + "\"?",
                    [safeThis = juce::Component::SafePointer<PresetPanel>(this), name](bool confirmed)
                    {
                        if (safeThis != nullptr && confirmed)
                            safeThis->deleteNamed(name);
                    });
}

// The lists are refreshed whether or not the deletion worked, so the menu follows the folder. Only
// a successful delete empties the field and the title line that shows that name.
void PresetPanel::deleteNamed(const juce::String& name)
{
    const bool deleted = presetManager.deletePreset(name);
    refreshLists();
    if (!deleted)
    {
        dialogs.inform("Preset not deleted", "The file of the preset \"" + name + "\" could not be deleted.");
        return;
    }
    nameField.text = {};
    nameField.repaint();
    forgetShownName(name);
}

// Refreshes the lists so that handleMenuResult indexes the same names the menu showed. Factory ids
// are 1-based positions; user ids are userIdBase plus the 0-based position. The current preset is
// ticked in whichever list holds it.
juce::PopupMenu PresetPanel::buildPresetMenu()
{
    refreshLists();
    const auto current = currentPresetName();

    juce::PopupMenu factory;
    for (int k = 0; k < factoryPresetNames.size(); ++k)
        factory.addItem(k + 1, factoryPresetNames[k], true, factoryPresetNames[k] == current);

    juce::PopupMenu user;
    for (int k = 0; k < userPresetNames.size(); ++k)
        user.addItem(userIdBase + k, userPresetNames[k], true, userPresetNames[k] == current);
    // An empty user list gets a disabled placeholder, whose id handleMenuResult filters out.
    if (userPresetNames.isEmpty())
        user.addItem(noUserPresetsId, "No user presets", false, false);

    juce::PopupMenu menu;
    menu.setLookAndFeel(&menuLookAndFeel);
    menu.addSectionHeader("PRESETS");
    menu.addSubMenu("Factory Presets", factory, true, TavixMenu::folderIcon());
    menu.addSubMenu("User Presets", user, true, TavixMenu::folderIcon());
    return menu;
}

void PresetPanel::showPresetMenu()
{
    nameField.showMenu(buildPresetMenu(), [this](int result) { handleMenuResult(result); });
}

// A result of 0 or below, such as a dismissed menu, does nothing. Example: the second user preset
// has id userIdBase + 1 and maps back to userPresetNames[1], and factory id 3 maps to
// factoryPresetNames[2]. The mapping holds only while the lists are as buildPresetMenu left them.
void PresetPanel::handleMenuResult(int result)
{
    nameField.menuOpen = false;
    nameField.repaint();
    if (result <= 0 || result == noUserPresetsId)
        return;
    const auto name = result < userIdBase ? factoryPresetNames[result - 1] : userPresetNames[result - userIdBase];
    if (name.isNotEmpty())
        loadAndFinish(name);
}
} // namespace Gui
