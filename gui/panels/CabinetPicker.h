#pragma once

#include <functional>
#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

#include "gui/panels/Dialogs.h"
#include "gui/widgets/MenuLookAndFeel.h"
#include "gui/widgets/NameField.h"
#include "gui/widgets/TextLink.h"
#include "plugin/PluginProcessor.h"

namespace Gui
{
// The cabinet row of the cab section: the current cabinet's name with its menu over the factory and
// user lists, stepping links through both lists, and "LOAD IR" for a folder of the user's responses.
// The processor owns the two lists' combo boxes; this row handles their changes while it lives.
// Its owner gives it the same bounds as the preset bar, which it replaces in the cab section.
class CabinetPicker : public juce::Component
{
public:
    // Menu ids: factory item k is k, user item k is userIdBase + k - 1.
    static constexpr int userIdBase = 10000;
    static constexpr int noCustomIRsId = 9999;

    CabinetPicker(EqAudioProcessor& processor, juce::Label* title, juce::Label* value);
    ~CabinetPicker() override;

    void resized() override;

    // Routes every later change of either cabinet box to comboBoxChanged.
    void attachBoxes();
    void comboBoxChanged(juce::ComboBox* box);
    // forwardButton steps on, backButton steps back, customIRButton opens the file chooser.
    void handleIRButtonClick(juce::TextButton* button);
    void showIRMenu();
    juce::PopupMenu buildIRMenu();
    void handleMenuResult(int result);
    // The file chooser's answer: reads the chosen file's folder and selects the chosen response.
    void loadIRFile(const juce::File& chosen);
    void updateIRNameField();
    // Message thread, on the window's timer: a change of "ir selection" made elsewhere (the host, a restore)
    // shows in the factory box and this row while the factory list is the chosen one. A step of this row's
    // own that has not reached the parameter yet is not put back.
    void followHostSelection();

    // Set by the main panel to its cab button's on flag: while it holds, the knob's value line shows the
    // cabinet's name and the title line is emptied. Left unset, the knob's lines are never touched.
    std::function<bool()> isCabSectionOn;

    juce::Label* titleLabel;
    juce::Label* valueLabel;
    TavixMenu::NameField nameField;
    TavixMenu::TextLink previousLink{"<", juce::Justification::centred, true};
    TavixMenu::TextLink stepSeparator{"|", juce::Justification::centred, false};
    TavixMenu::TextLink nextLink{">", juce::Justification::centred, true};
    TavixMenu::TextLink loadLink{"LOAD IR", juce::Justification::centredRight, true};
    TavixMenu::MenuLookAndFeel menuLookAndFeel;
    juce::TextButton forwardButton{">"};
    juce::TextButton backButton{"<"};
    juce::TextButton customIRButton{"Custom IR"};
    std::unique_ptr<juce::FileChooser> fileChooser;
    // Tells why a chosen file cannot be the cabinet; tests put a recorder in its place.
    Dialogs dialogs = Dialogs::alertWindows(*this);

private:
    void step(bool forward);
    // The user item at id or the next one in direction (+1 or -1) whose file can be the cabinet: a refused
    // file is stepped over. "Off" always can; 0 when the steps run past the first item.
    int usableUserId(int id, int direction) const;
    // Whether user item id names a file that cannot be the cabinet; if so the user is told why.
    bool refuseUserItem(int id);
    void tellRefused(const juce::File& file, const juce::String& problem);
    // Selects item id of box and handles the change before returning.
    void choose(juce::ComboBox& box, int id);
    void showFactorySelection(float selection);

    EqAudioProcessor& audioProcessor;
    juce::ComboBox& factoryBox;
    juce::ComboBox& userBox;
    const std::atomic<float>& irSelection;
    float shownSelection;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CabinetPicker)
};
} // namespace Gui
