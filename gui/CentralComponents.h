#pragma once

#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "gui/look/CustomLookAndFeel1.h"
#include "gui/look/ShadowedLabelLookAndFeel.h"
#include "gui/panels/CabinetPicker.h"
#include "gui/panels/PresetPanel.h"
#include "gui/widgets/CustomButton.h"
#include "gui/widgets/CustomRotarySlider.h"
#include "plugin/PluginProcessor.h"

// The main panel: the main knob that edits the selected section's parameter, the five section buttons,
// the five preset slots, the gain knobs with their labels and the two text lines in the main knob.
// Every choice is kept in the processor and the state tree, so a reopened editor replays it.
class CentralComponents : public juce::Component
{
public:
    // Section indices, shared with the processor and the state property "lastBottomButton".
    static constexpr int ampSection = 0;
    static constexpr int cabSection = 3;

    CentralComponents(const void* mainKnobImage, int mainKnobImageSize, EqAudioProcessor& processor,
                      juce::AudioProcessorValueTreeState& tree, const void* gainKnobImage, int gainKnobImageSize);
    ~CentralComponents() override;

    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void resized() override;

    // Replays the section that the processor remembers and re-attaches the main knob. It only shows: opening
    // the window or a restore writes no parameter.
    void restoreButtonState();
    // The active slot's preset in the knob area; in the cab section the cabinet's name takes its place.
    void showActiveSlot();
    juce::String getMainKnobIDForButton(const CustomButton* button) const;
    void syncFxButtonToMode(CustomButton* button, EqAudioProcessor::FxMode mode);
    void attachMainKnob(const juce::String& id);
    void refreshMainKnobValueAndLabel();
    void makeIRVisible(bool show);
    // Message thread, on the window's timer: a change of "is amp 1" made elsewhere (the host, a restore) shows in
    // the amp knob's title, as a change of the knob's own parameter shows through its attachment.
    void followHostAmpChoice();

    const bool restoring = true;
    juce::Label titleLabel;
    juce::Label valueLabel;
    juce::Label inputLabel;
    juce::Label outputLabel;
    double scale = 1.0;
    Gui::PresetPanel presetPanel;
    juce::Array<CustomButton*> presetButtons;
    Gui::CabinetPicker cabinetPicker;
    CustomButton fxButton, preButton, ampButton, eqButton, cabButton;
    CustomButton p1Button, p2Button, p3Button, p4Button, p5Button;
    CustomRotarySlider mainKnob, inputKnob, outputKnob;
    juce::Array<CustomButton*> bottomButtons;

private:
    void setComponentInfo(CustomButton* button);
    void setPresetComponentInfo(CustomButton* button);
    void sectionClicked(CustomButton* button);
    void slotClicked(CustomButton* button);
    // Loads the preset of the slot at the index into it; false when the preset is gone or unreadable, and a
    // slot whose preset is gone is renamed after its factory preset, so that its next click loads that.
    bool selectSlotPreset(int index, const juce::String& slotName);
    // What a restore gives a slot whose preset no longer exists: its factory preset's name, nothing loaded.
    // Without it the slot would refuse every click until the next restore.
    void nameSlotAfterItsFactoryPreset(int index);
    // The slot the preset bar loaded or saved a preset into holds what plays.
    void lightSlotThatHoldsWhatPlays();
    // After the user's click: every section and slot button's state parameter follows what is shown.
    void writeSelectionStates();
    void showSection(CustomButton* button);
    // The main knob's title and value lines, or in the cab section the cabinet's name.
    void showKnobLines();
    void writeKnobLines(const juce::String& id, float value);
    void attachGainKnob(CustomRotarySlider& knob, const char* id,
                        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>& attachment);

    // The gain knob that took a press just beside it; it gets the drag and the release too, so the
    // host gesture the press began also ends.
    CustomRotarySlider* pressedKnob = nullptr;
    // The amp that the knob's title last followed.
    bool shownAmpOne;
    juce::ComboBox* factoryIRBox;
    juce::ComboBox* customIRBox;
    juce::AudioProcessorValueTreeState* tree;
    EqAudioProcessor* processor;
    CustomLookAndFeel1 buttonLookAndFeel;
    ShadowedLabelLookAndFeel labelLookAndFeel;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> mainKnobAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> inputAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> outputAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CentralComponents)
};
