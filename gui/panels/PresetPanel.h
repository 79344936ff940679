#pragma once

#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

#include "gui/panels/Dialogs.h"
#include "gui/widgets/MenuLookAndFeel.h"
#include "gui/widgets/NameField.h"
#include "gui/widgets/TextLink.h"
#include "plugin/PluginProcessor.h"

namespace Gui
{
// The preset bar: the current preset's name with its menu, stepping links, SAVE and DELETE.
class PresetPanel : public juce::Component
{
public:
    // Menu ids: factory entry k is k + 1, user entry k is userIdBase + k.
    static constexpr int userIdBase = 10000;
    static constexpr int noUserPresetsId = 9999;

    PresetPanel(Service::PresetManager& manager, EqAudioProcessor& processor, juce::Label* title, juce::Label* value);
    ~PresetPanel() override;

    void resized() override;

    void refreshLists();
    // Shows (restoring) or loads and selects a listed preset by name. A preset that is gone or cannot be read
    // is reported, nothing is loaded or selected, and the answer is false.
    bool setPresetNum(const juce::String& name, bool restoring);
    // Brings the slot, the cabinet, the section and the labels in line with a loaded preset.
    void finishSelection(const juce::String& name);
    void step(int direction);
    // Shows the active slot's preset at editor start-up without loading it.
    void showActiveSlot();

    void saveCurrent();
    // The save dialog's choice: only the file's name counts, the preset always goes into the preset folder.
    void saveChosenFile(const juce::File& chosen);
    // The save dialog's answer: refuses factory names, asks before replacing a file, reports a failed write.
    void saveAs(const juce::String& name);
    // Asks first; refuses factory presets.
    void deleteCurrent();

    void showPresetMenu();
    void handleMenuResult(int result);
    juce::PopupMenu buildPresetMenu();

    juce::String currentPresetName() const;

    int slotNumber = 1;
    juce::Label* titleLabel;
    juce::Label* valueLabel;
    TavixMenu::NameField nameField;
    TavixMenu::TextLink previousLink{"<", juce::Justification::centred, true};
    TavixMenu::TextLink stepSeparator{"|", juce::Justification::centred, false};
    TavixMenu::TextLink nextLink{">", juce::Justification::centred, true};
    TavixMenu::TextLink saveLink{"SAVE", juce::Justification::centredRight, true};
    TavixMenu::TextLink commandSeparator{"|", juce::Justification::centred, false};
    TavixMenu::TextLink deleteLink{"DELETE", juce::Justification::centredRight, true};
    TavixMenu::MenuLookAndFeel menuLookAndFeel;
    juce::StringArray factoryPresetNames;
    juce::StringArray userPresetNames;
    Service::PresetManager& presetManager;
    std::unique_ptr<juce::FileChooser> fileChooser;
    EqAudioProcessor& audioProcessor;
    Dialogs dialogs = Dialogs::alertWindows(*this);
    // Opens a file chooser with the given flags; tests, which have no display, record what is opened.
    std::function<void(juce::FileChooser&, int chooserFlags, std::function<void(const juce::FileChooser&)>)>
        launchChooser =
            [](juce::FileChooser& chooser, int chooserFlags, std::function<void(const juce::FileChooser&)> done)
    { chooser.launchAsync(chooserFlags, std::move(done)); };
    // Set by the main panel: replays the selected section after a load, so the main knob shows the loaded
    // amp gain, and selects the loaded amp model.
    std::function<void()> replaySelectedSection;
    // Set by the main panel: the slot a preset was saved into holds what plays, and is lit.
    std::function<void()> slotTookWhatPlays;
    // Set by the main panel: the knob's own lines take the place of a preset name that no longer exists.
    std::function<void()> showKnobLines;

private:
    bool loadAndFinish(const juce::String& name);
    // The preset's state from the preset folder; a factory preset whose file is gone or broken comes from the
    // plug-in's own copy. An invalid tree when neither can be read.
    juce::ValueTree readNamed(const juce::String& name) const;
    bool loadNamed(const juce::String& name);
    void reportLoadFailure(const juce::String& name);
    bool isListed(const juce::String& name) const;
    // A preset name that no longer exists leaves the knob's lines; the knob's own lines take its place.
    void forgetShownName(const juce::String& name);
    void showKnobLinesInstead();
    // The state's own preset name, which is what plays, in the name field and the knob's title.
    void showPlayingPreset();
    void writePreset(const juce::String& name);
    void deleteNamed(const juce::String& name);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PresetPanel)
};
} // namespace Gui
