/*
 * Lays out and drives the editor's central panel: the main knob, two gain knobs, five section
 * buttons, five preset slot buttons, and a top bar that holds either the cabinet picker or the
 * preset panel. A section click picks the parameter the main knob attaches to, and a slot click
 * loads or shows a preset. Both store their choice in the processor and in the tree's state, so
 * that restoreButtonState and the slot handlers can replay it later. Every child is placed on a
 * 980-unit design square that is scaled separately by the panel's width and height.
 */
#include "gui/CentralComponents.h"

#include <cmath>
#include <utility>

#include "BinaryData.h"
#include "gui/EditorKeys.h"
#include "gui/ParameterWrite.h"
#include "gui/look/Fonts.h"
#include "gui/widgets/KnobValueText.h"
#include "plugin/Constants.h"

namespace
{
// Side of the design square. On a 490 by 490 panel every coordinate is halved: the amp button's x
// of 326.5 becomes 163.25, which rounds to 163.
constexpr double designSize = 980.0;
// A press this many pixels outside a gain knob's bounds still reaches the knob, through mouseDown.
constexpr int gainKnobPressMargin = 10;

// Halfway values round away from zero, so 37.5 becomes 38.
int nearest(double value) { return static_cast<int>(std::lround(value)); }

// A child placed at a design position and as large as its picture at scale 1.0.
void placeAtDesign(juce::Component& child, double x, double y, double width, double height, int panelWidth,
                   int panelHeight)
{
    // Width and height scale separately, so on a panel that is not square the children are
    // stretched.
    const double w = panelWidth / designSize;
    const double h = panelHeight / designSize;
    child.setBounds(nearest(x * w), nearest(y * h), nearest(width * w), nearest(height * h));
}

// The raw value counts as on above 0.5, so any stored value between 0 and 1 still reads as one of
// the two states.
bool isOn(const juce::AudioProcessorValueTreeState& tree, const char* id)
{
    return tree.getRawParameterValue(id)->load() > 0.5f;
}

// Always writes exactly 0 or 1, the opposite of what isOn reads.
void flip(juce::AudioProcessorValueTreeState& tree, const char* id)
{
    writeParameter(tree, id, isOn(tree, id) ? 0.0f : 1.0f);
}

// Any mode other than reverb, chorus or 3, out-of-range values included, gets the delay mix.
juce::String fxParameter(int mode)
{
    if (mode == EqAudioProcessor::reverbMode)
        return ParameterIds::reverb;
    if (mode == EqAudioProcessor::chorusMode || mode == 3)
        return ParameterIds::chorusMix;
    return ParameterIds::delayMix;
}

// Delay, reverb, chorus, delay again; a stored 3 means chorus.
EqAudioProcessor::FxMode nextFxMode(int mode)
{
    // Reverb, and any value that is neither delay nor chorus, advances to chorus.
    if (mode == EqAudioProcessor::delayMode)
        return EqAudioProcessor::reverbMode;
    if (mode == EqAudioProcessor::chorusMode)
        return EqAudioProcessor::delayMode;
    return EqAudioProcessor::chorusMode;
}
} // namespace

// The main knob, the preset panel and the cabinet picker all write to the shared title and value
// labels, while each gain knob gets only its own label. The five slot buttons use
// EditorKeys::presetSelection for both of their parameters. shownAmpOne starts from the tree, so
// followHostAmpChoice reacts only to a later change.
CentralComponents::CentralComponents(const void* mainKnobImage, int mainKnobImageSize, EqAudioProcessor& owner,
                                     juce::AudioProcessorValueTreeState& parameterTree, const void* gainKnobImage,
                                     int gainKnobImageSize)
    : presetPanel(*owner.presetManager, owner, &titleLabel, &valueLabel),
      cabinetPicker(owner, &titleLabel, &valueLabel),
      fxButton(parameterTree, BinaryData::button_fx_on_png, BinaryData::button_fx_on_pngSize,
               BinaryData::button_fx_off_png, BinaryData::button_fx_off_pngSize, "fx state", "fx",
               ParameterIds::delayMix, ParameterIds::delayMix),
      preButton(parameterTree, BinaryData::button_pre_on_png, BinaryData::button_pre_on_pngSize,
                BinaryData::button_pre_off_png, BinaryData::button_pre_off_pngSize, "gate state", "gate",
                ParameterIds::noiseGate, ParameterIds::compressor),
      ampButton(parameterTree, BinaryData::button_amp_on_png, BinaryData::button_amp_on_pngSize,
                BinaryData::button_amp_off_png, BinaryData::button_amp_off_pngSize, "gain state", "gain",
                ParameterIds::ampGain, ParameterIds::ampGain),
      eqButton(parameterTree, BinaryData::button_eq_on_png, BinaryData::button_eq_on_pngSize,
               BinaryData::button_eq_off_png, BinaryData::button_eq_off_pngSize, "eq state", "eq", ParameterIds::eq1,
               ParameterIds::eq2),
      cabButton(parameterTree, BinaryData::button_cab_on_png, BinaryData::button_cab_on_pngSize,
                BinaryData::button_cab_off_png, BinaryData::button_cab_off_pngSize, "ir state", "ir",
                ParameterIds::irSelection, ParameterIds::irSelection),
      p1Button(parameterTree, BinaryData::button_P1_on_png, BinaryData::button_P1_on_pngSize,
               BinaryData::button_P1_off_png, BinaryData::button_P1_off_pngSize, "p1 state", "p1",
               EditorKeys::presetSelection, EditorKeys::presetSelection),
      p2Button(parameterTree, BinaryData::button_P2_on_png, BinaryData::button_P2_on_pngSize,
               BinaryData::button_P2_off_png, BinaryData::button_P2_off_pngSize, "p2 state", "p2",
               EditorKeys::presetSelection, EditorKeys::presetSelection),
      p3Button(parameterTree, BinaryData::button_P3_on_png, BinaryData::button_P3_on_pngSize,
               BinaryData::button_P3_off_png, BinaryData::button_P3_off_pngSize, "p3 state", "p3",
               EditorKeys::presetSelection, EditorKeys::presetSelection),
      p4Button(parameterTree, BinaryData::button_P4_on_png, BinaryData::button_P4_on_pngSize,
               BinaryData::button_P4_off_png, BinaryData::button_P4_off_pngSize, "p4 state", "p4",
               EditorKeys::presetSelection, EditorKeys::presetSelection),
      p5Button(parameterTree, BinaryData::button_P5_on_png, BinaryData::button_P5_on_pngSize,
               BinaryData::button_P5_off_png, BinaryData::button_P5_off_pngSize, "p5 state", "p5",
               EditorKeys::presetSelection, EditorKeys::presetSelection),
      mainKnob(mainKnobImage, mainKnobImageSize, owner, parameterTree, &titleLabel, &valueLabel),
      inputKnob(gainKnobImage, gainKnobImageSize, owner, parameterTree, &inputLabel, nullptr),
      outputKnob(gainKnobImage, gainKnobImageSize, owner, parameterTree, &outputLabel, nullptr),
      shownAmpOne(isOn(parameterTree, ParameterIds::isAmp1)), factoryIRBox(&owner.factoryIRBox),
      customIRBox(&owner.customIRBox), tree(&parameterTree), processor(&owner)
{
    // Transparent backgrounds let the picker's buttons and boxes show the panel behind them, while
    // menus and lists get the dark colour.
    buttonLookAndFeel.setColour(juce::ComboBox::backgroundColourId, juce::Colours::transparentBlack);
    buttonLookAndFeel.setColour(juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    buttonLookAndFeel.setColour(juce::PopupMenu::backgroundColourId, Constants::darkBackgroundColour);
    buttonLookAndFeel.setColour(juce::ListBox::backgroundColourId, Constants::darkBackgroundColour);

    // Read once here; resized compares it with 0.625 to choose the small-window label look.
    scale = processor->uiScale.load();

    // This order fills bottomButtons, and the index of each button there is what
    // activeSectionButton and lastBottomButton store.
    for (auto* button : {&ampButton, &preButton, &eqButton, &cabButton, &fxButton})
        setComponentInfo(button);

    addChildComponent(cabinetPicker);
    // The picker asks through this callback whether the cab section is the selected one.
    cabinetPicker.isCabSectionOn = [this] { return cabButton.on != 0; };

    // p1 to p5 land at indices 0 to 4, the index used for presetSlotNames, factoryPresets and
    // activePresetSlot.
    for (auto* button : {&p1Button, &p2Button, &p3Button, &p4Button, &p5Button})
        setPresetComponentInfo(button);

    addAndMakeVisible(mainKnob);
    attachGainKnob(inputKnob, ParameterIds::inputGain, inputAttachment);
    attachGainKnob(outputKnob, ParameterIds::outputGain, outputAttachment);

    // The processor's cabinet boxes hold the lists behind the picker; they are never shown.
    addChildComponent(factoryIRBox);
    addChildComponent(customIRBox);
    for (auto* button : {&cabinetPicker.forwardButton, &cabinetPicker.backButton, &cabinetPicker.customIRButton})
    {
        button->setMouseCursor(juce::MouseCursor::PointingHandCursor);
        button->setLookAndFeel(&buttonLookAndFeel);
    }

    addChildComponent(presetPanel);
    presetPanel.replaySelectedSection = [this]
    {
        // The knob is reattached to the stored section first, so the lines and the buttons then
        // describe the loaded preset.
        restoreButtonState();
        // The user chose the preset: its amp plays at once and the buttons' states follow the selection.
        processor->setAmp();
        // The slot is lit before the states are written, so the written slot state includes it.
        lightSlotThatHoldsWhatPlays();
        writeSelectionStates();
    };
    presetPanel.slotTookWhatPlays = [this]
    {
        lightSlotThatHoldsWhatPlays();
        writeSelectionStates();
    };
    presetPanel.showKnobLines = [this] { showKnobLines(); };
    // Both top bars start hidden; a section click, a slot click or restoreButtonState shows one of
    // them.
    makeIRVisible(false);
    presetPanel.setVisible(false);

    // The knob lines lie over the main knob's middle and the gain values over and under the gain knobs:
    // the mouse passes through them to the knob, or to this panel, which hands a press near a gain knob on.
    for (auto* label : {&titleLabel, &valueLabel, &inputLabel, &outputLabel})
    {
        addAndMakeVisible(label);
        label->setInterceptsMouseClicks(false, false);
    }
    titleLabel.setJustificationType(juce::Justification::centredBottom);
    for (auto* label : {&valueLabel, &inputLabel, &outputLabel})
        label->setJustificationType(juce::Justification::centred);
    // Only the two knob lines use labelLookAndFeel; the gain labels keep the default look.
    titleLabel.setLookAndFeel(&labelLookAndFeel);
    valueLabel.setLookAndFeel(&labelLookAndFeel);
    factoryIRBox->setLookAndFeel(&buttonLookAndFeel);
    customIRBox->setLookAndFeel(&buttonLookAndFeel);
}

CentralComponents::~CentralComponents()
{
    // The look-and-feel objects are members of this panel; the processor's boxes and the picker's
    // buttons are cleared so that nothing keeps pointing at them after this panel is gone.
    titleLabel.setLookAndFeel(nullptr);
    valueLabel.setLookAndFeel(nullptr);
    for (auto* button : {&cabinetPicker.forwardButton, &cabinetPicker.backButton, &cabinetPicker.customIRButton})
        button->setLookAndFeel(nullptr);
    factoryIRBox->setLookAndFeel(nullptr);
    customIRBox->setLookAndFeel(nullptr);
    // The attachments are dropped while the knobs they drive still exist.
    inputAttachment.reset();
    outputAttachment.reset();
    mainKnobAttachment.reset();
    // The boxes belong to the processor and outlive this panel.
    removeChildComponent(factoryIRBox);
    removeChildComponent(customIRBox);
}

// Gives a gain knob its parameter id, an attachment that keeps it and the tree in step, and a
// reset value taken from the parameter.
void CentralComponents::attachGainKnob(
    CustomRotarySlider& knob, const char* id,
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>& attachment)
{
    addAndMakeVisible(knob);
    knob.parameterID = id;
    attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment>(*tree, id, knob);
    knob.setResetValueFromParameter(id);
}

void CentralComponents::setComponentInfo(CustomButton* button)
{
    addAndMakeVisible(button);
    // bottomButtons.add runs in the constructor's order, which fixes the indices that are stored
    // and restored.
    bottomButtons.add(button);
    button->onClick = [this, button] { sectionClicked(button); };
    // Runs once, when the cab button is registered, so the picker binds its boxes a single time.
    if (button == &cabButton)
        cabinetPicker.attachBoxes();
}

void CentralComponents::setPresetComponentInfo(CustomButton* button)
{
    addAndMakeVisible(button);
    presetButtons.add(button);
    button->onClick = [this, button] { slotClicked(button); };
}

// Maps a section button to the main knob's parameter. The pre and eq sections choose between two
// parameters by their switch, and fx follows the processor's mode. A slot button, or any other,
// gets an empty id.
juce::String CentralComponents::getMainKnobIDForButton(const CustomButton* button) const
{
    if (button == &ampButton)
        return ParameterIds::ampGain;
    if (button == &preButton)
        return isOn(*tree, ParameterIds::isPreGate) ? ParameterIds::noiseGate : ParameterIds::compressor;
    if (button == &eqButton)
        return isOn(*tree, ParameterIds::isEq1) ? ParameterIds::eq1 : ParameterIds::eq2;
    if (button == &cabButton)
        return ParameterIds::irSelection;
    if (button == &fxButton)
        return fxParameter(processor->fxMode.load());
    return {};
}

// Makes the knob's parameter and the button's current and both alternate parameters the same id;
// reverb mode, for example, gives ParameterIds::reverb to all four. The knob itself is reattached
// later, by showSection.
void CentralComponents::syncFxButtonToMode(CustomButton* button, EqAudioProcessor::FxMode mode)
{
    const auto id = fxParameter(mode);
    processor->mainKnobParameterID.set(id);
    button->currentParameter = id;
    button->parameterA = id;
    button->parameterB = id;
}

// The old attachment is reset before the new one is built, so only one attachment drives the knob.
// The value is then set without notification, so nothing is written back to the tree.
void CentralComponents::attachMainKnob(const juce::String& id)
{
    processor->mainKnobParameterID.set(id);
    mainKnobAttachment.reset();
    mainKnob.parameterID = id;
    mainKnobAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment>(*tree, id, mainKnob);
    mainKnob.setResetValueFromParameter(id);
    // For an id the tree does not know, the knob keeps whatever the attachment gave it.
    if (auto* parameter = tree->getParameter(id))
        mainKnob.setValue(parameter->convertFrom0to1(parameter->getValue()), juce::dontSendNotification);
    mainKnob.setVisible(true);
    makeIRVisible(false);
}

// Re-reads the current parameter into the knob without notifying, and rewrites the lines only for
// the five ids listed below.
void CentralComponents::refreshMainKnobValueAndLabel()
{
    const auto id = processor->mainKnobParameterID.get();
    auto* parameter = tree->getParameter(id);
    if (parameter == nullptr)
        return;
    const auto value = parameter->convertFrom0to1(parameter->getValue());
    mainKnob.setValue(value, juce::dontSendNotification);

    // Only the effect and pre-section knobs are refreshed here; the others keep their lines.
    const bool refreshed = id == ParameterIds::reverb || id == ParameterIds::delayMix ||
                           id == ParameterIds::chorusMix || id == ParameterIds::compressor ||
                           id == ParameterIds::noiseGate;
    if (refreshed)
        writeKnobLines(id, value);
}

// While the cab section is on, the top bar shows the cabinet name instead of knob lines.
void CentralComponents::showKnobLines()
{
    if (cabButton.on != 0)
    {
        cabinetPicker.updateIRNameField();
        return;
    }
    const auto id = processor->mainKnobParameterID.get();
    if (auto* parameter = tree->getParameter(id))
        writeKnobLines(id, parameter->convertFrom0to1(parameter->getValue()));
}

// Does nothing unless the tree's amp switch differs from the one last seen, so repeated calls
// without a change are harmless.
void CentralComponents::followHostAmpChoice()
{
    const bool ampOne = isOn(*tree, ParameterIds::isAmp1);
    if (ampOne == shownAmpOne)
        return;
    shownAmpOne = ampOne;
    // A preset name in the lines stays, as it does while the knob moves without being held.
    if (mainKnob.parameterID == ParameterIds::ampGain && cabButton.on == 0 && !processor->presetApplied.load())
        showKnobLines();
}

// The title depends on which amp is selected, so the same id can read differently for amp one and
// amp two.
void CentralComponents::writeKnobLines(const juce::String& id, float value)
{
    juce::AttributedString titleText, valueText;
    makeDisplayString(knobTitle(id, isOn(*tree, ParameterIds::isAmp1)), value, &titleText, &valueText);
    titleLabel.setText(titleText.getText(), juce::dontSendNotification);
    valueLabel.setText(valueText.getText(), juce::dontSendNotification);
}

// The boxes and the picker's buttons are hidden either way. Showing the picker hides the preset
// panel and clears presetVisible, so the two never share the top bar.
void CentralComponents::makeIRVisible(bool show)
{
    cabinetPicker.setVisible(show);
    factoryIRBox->setVisible(false);
    customIRBox->setVisible(false);
    for (auto* button : {&cabinetPicker.forwardButton, &cabinetPicker.backButton, &cabinetPicker.customIRButton})
        button->setVisible(false);
    if (!show)
        return;
    cabinetPicker.updateIRNameField();
    presetPanel.setVisible(false);
    processor->presetVisible = false;
}

// The cab section drops the main knob's attachment and hides the knob in favour of the picker.
// Every other section reattaches the knob to the stored id, and fx and pre also refresh their
// lines.
void CentralComponents::showSection(CustomButton* button)
{
    titleLabel.setVisible(true);
    if (button == &cabButton)
    {
        mainKnobAttachment.reset();
        mainKnob.setVisible(false);
        makeIRVisible(true);
        return;
    }
    attachMainKnob(processor->mainKnobParameterID.get());
    if (button == &fxButton || button == &preButton)
        refreshMainKnobValueAndLabel();
}

// A press on the selected section switches its variant: amp flips isAmp1 and calls setAmp, eq and
// pre flip their switch, and fx advances its mode, for example from delay to reverb. A press on
// another section only selects it. Either way the index is then stored and the states are written.
void CentralComponents::sectionClicked(CustomButton* button)
{
    processor->presetApplied = false;
    const int index = bottomButtons.indexOf(button);
    for (auto* other : bottomButtons)
        if (other != button)
            other->turnOff();

    // Cleared where the parameter is already settled: by syncFxButtonToMode for fx, and left as it
    // was for a second press on cab.
    bool chooseParameter = true;
    if (button->on != 0)
    {
        if (button == &ampButton)
        {
            flip(*tree, ParameterIds::isAmp1);
            processor->setAmp();
        }
        else if (button == &eqButton)
            flip(*tree, ParameterIds::isEq1);
        else if (button == &preButton)
            flip(*tree, ParameterIds::isPreGate);
        else if (button == &fxButton)
        {
            const auto next = nextFxMode(processor->fxMode.load());
            processor->setFxMode(next);
            syncFxButtonToMode(button, next);
            chooseParameter = false;
        }
        else
            chooseParameter = false;
    }
    else
    {
        button->on = 1;
        button->repaint();
        if (button == &fxButton)
        {
            syncFxButtonToMode(button, static_cast<EqAudioProcessor::FxMode>(processor->fxMode.load()));
            chooseParameter = false;
        }
    }

    if (chooseParameter)
    {
        const auto id = getMainKnobIDForButton(button);
        processor->mainKnobParameterID.set(id);
        button->currentParameter = id;
    }
    if (button == &cabButton)
        titleLabel.setVisible(true);
    showSection(button);

    // Kept in both the processor and the tree, so a later restore can replay this section.
    processor->activeSectionButton = index;
    tree->state.setProperty(StateProperties::lastBottomButton, index, nullptr);
    writeSelectionStates();
}

// Outside the cab section only the panel is updated; in it, the title follows whether the preset
// panel is showing.
void CentralComponents::showActiveSlot()
{
    presetPanel.showActiveSlot();
    if (cabButton.on == 0)
        return;
    processor->presetApplied = false;
    titleLabel.setVisible(presetPanel.isVisible());
    cabinetPicker.updateIRNameField();
}

void CentralComponents::restoreButtonState()
{
    int index = processor->activeSectionButton.load();
    // A stored index can come from any state block; anything out of range falls back to the amp section.
    if (index < 0 || index >= bottomButtons.size())
        index = ampSection;
    // Each id is set before showSection, which attaches the knob to whatever mainKnobParameterID
    // holds.
    auto* button = bottomButtons.getUnchecked(index);
    processor->mainKnobParameterID.set(getMainKnobIDForButton(button));
    button->showOn(true);
    if (button == &fxButton)
        syncFxButtonToMode(button, static_cast<EqAudioProcessor::FxMode>(processor->fxMode.load()));
    else
        button->currentParameter = processor->mainKnobParameterID.get();
    for (auto* other : bottomButtons)
        if (other != button)
            other->showOn(false);
    showSection(button);
}

void CentralComponents::slotClicked(CustomButton* button)
{
    if (presetButtons.isEmpty())
        return;
    // The slot's index selects its stored name and is what activePresetSlot and lastPresetButton
    // keep.
    const int index = presetButtons.indexOf(button);
    const auto slotName = processor->presetSlotNames[static_cast<size_t>(index)].get();
    // Taken before the load, which lights the slot where a restore left none lit.
    const bool wasLit = button->on != 0;
    // A slot whose preset cannot be loaded is not selected: the slot that holds what plays stays lit and
    // remembered, so neither this window nor a restored one names a preset other than the one playing.
    if (!wasLit && !processor->editorRestoring.load() && !selectSlotPreset(index, slotName))
        return;
    for (auto* other : presetButtons)
        if (other != button)
            other->turnOff();

    // On an already lit slot, the first click after a restore names its preset, and any later
    // click toggles the preset bar.
    if (wasLit)
    {
        if (processor->firstSlotClick.load())
        {
            processor->firstSlotClick = false;
            titleLabel.setVisible(true);
            presetPanel.slotNumber = index + 1;
            presetPanel.setPresetNum(slotName, restoring);
        }
        else
        {
            processor->presetVisible = !processor->presetVisible.load();
            if (processor->activeSectionButton.load() == cabSection)
                titleLabel.setVisible(processor->presetVisible.load());
        }
    }
    else
    {
        button->on = 1;
        button->repaint();
    }

    // The preset bar and the cabinet row take turns in the top bar: showing one hides the other.
    presetPanel.setVisible(processor->presetVisible.load());
    if (processor->presetVisible.load())
        makeIRVisible(false);
    // The cab section's top bar is the cabinet row whenever the preset bar is put away.
    else if (processor->activeSectionButton.load() == cabSection && !cabinetPicker.isVisible())
        makeIRVisible(true);

    // Stored in both places, so a restored editor lights this slot again.
    processor->activePresetSlot = index;
    tree->state.setProperty(StateProperties::lastPresetButton, index, nullptr);
    writeSelectionStates();
}

bool CentralComponents::selectSlotPreset(int index, const juce::String& slotName)
{
    // The panel is given the new slot number before loading, and gets the old one back if the load
    // is refused. Slot 3 (index 2), for example, sets slotNumber to 3.
    const int previousSlotNumber = std::exchange(presetPanel.slotNumber, index + 1);
    if (!presetPanel.setPresetNum(slotName, false))
    {
        presetPanel.slotNumber = previousSlotNumber;
        // When a refused name is not among the presets at all, the slot falls back to the name of
        // its factory preset.
        if (!processor->presetManager->getAllPresets().contains(slotName))
            nameSlotAfterItsFactoryPreset(index);
        return false;
    }
    titleLabel.setVisible(true);
    processor->firstSlotClick = false;
    return true;
}

// Stores the factory name under the key "p" + slot number + "n", so index 2 writes "p3n".
void CentralComponents::nameSlotAfterItsFactoryPreset(int index)
{
    const auto name = Constants::factoryPresets[index];
    processor->presetSlotNames[static_cast<size_t>(index)].set(name);
    tree->state.setProperty("p" + juce::String(index + 1) + "n", name, nullptr);
}

// The exchange clears the flag, so the slot is lit once per flag. A slotNumber of 0 asks for index
// -1, which juce::Array's operator[] answers with nullptr, so nothing is lit.
void CentralComponents::lightSlotThatHoldsWhatPlays()
{
    // Also where a restore left no slot lit.
    if (processor->activeSlotNotPlaying.exchange(false))
        if (auto* slot = presetButtons[presetPanel.slotNumber - 1])
            slot->showOn(true);
}

// Writes the state of every section and slot button, so each handler ends with all ten saved
// together.
void CentralComponents::writeSelectionStates()
{
    for (auto* button : bottomButtons)
        button->writeState();
    for (auto* button : presetButtons)
        button->writeState();
}

// The labels pass presses through to this panel. A press near a gain knob is sent on in the knob's
// own coordinates, and the knob is remembered so that the drag and the release reach the same
// knob.
void CentralComponents::mouseDown(const juce::MouseEvent& event)
{
    for (auto* knob : {&inputKnob, &outputKnob})
    {
        if (knob->getBounds().expanded(gainKnobPressMargin).contains(event.getPosition()))
        {
            pressedKnob = knob;
            knob->mouseDown(event.getEventRelativeTo(knob));
            return;
        }
    }
}

void CentralComponents::mouseDrag(const juce::MouseEvent& event)
{
    if (pressedKnob != nullptr)
        pressedKnob->mouseDrag(event.getEventRelativeTo(pressedKnob));
}

void CentralComponents::mouseUp(const juce::MouseEvent& event)
{
    if (pressedKnob == nullptr)
        return;
    // The knob is cleared before the release is sent on, so a later drag without a press goes
    // nowhere.
    auto* const knob = std::exchange(pressedKnob, nullptr);
    knob->mouseUp(event.getEventRelativeTo(knob));
}

// Places every child from design coordinates. The main knob's width comes from its picture as a
// fraction of the design square, less 0.003: a 490-wide picture on a 980-wide panel gives (0.5 -
// 0.003) * 980 = 487.06, which rounds to 487.
void CentralComponents::resized()
{
    const int width = getWidth();
    const int height = getHeight();
    const double w = width / designSize;
    const double h = height / designSize;
    const auto knobImage = mainKnob.getImageBounds();
    const auto gainImage = inputKnob.getImageBounds();
    // Below a scale of 0.625 the labels switch to their small-window look.
    labelLookAndFeel.smallWindow = scale < 0.625;

    mainKnob.setBounds(nearest(242 * w), nearest(254 * h), nearest((knobImage.getWidth() / designSize - 0.003) * width),
                       nearest(knobImage.getHeight() * h));

    struct Placement
    {
        CustomButton* button;
        double x, y;
    };
    // Left to right the sections run pre, amp, eq, cab, fx, which differs from their order in
    // bottomButtons.
    const Placement buttons[] = {{&preButton, 211.5, 746.5}, {&ampButton, 326.5, 747.5}, {&eqButton, 438, 745},
                                 {&cabButton, 549.5, 747},   {&fxButton, 662.5, 747.5},  {&p1Button, 212, 183.5},
                                 {&p2Button, 327, 185.5},    {&p3Button, 437.5, 183},    {&p4Button, 550, 185},
                                 {&p5Button, 663, 185.5}};
    for (const auto& placement : buttons)
    {
        const auto picture = placement.button->getImageBounds();
        placeAtDesign(*placement.button, placement.x, placement.y, picture.getWidth(), picture.getHeight(), width,
                      height);
    }

    // 75 design units high, capped at the panel height: 75 px on a 980-high panel, and 37.5
    // rounded to 38 px on a 490-high one.
    const juce::Rectangle<int> topBar(0, 0, width, juce::jmin(height, nearest(75.0 * height / designSize)));
    cabinetPicker.setBounds(topBar);
    presetPanel.setBounds(topBar);

    // In the cab section the title line stays hidden unless the preset panel covers the cabinet
    // row.
    const bool cabWithoutPresets = processor->activeSectionButton.load() == cabSection && !presetPanel.isVisible();
    titleLabel.setVisible(!cabWithoutPresets);
    // The fonts scale with the square the panel fills, as the art and every child do, also where a host grants a
    // size between the window's three scales.
    titleLabel.setBoundsRelative(0.4f, 0.45f, 0.2f, 0.06f);
    titleLabel.setFont(Gui::Fonts::impact(static_cast<float>(40.0 * w)));
    valueLabel.setBoundsRelative(0.4f, 0.505f, 0.2f, 0.04f);
    valueLabel.setFont(Gui::Fonts::impact(static_cast<float>(28.0 * w)));

    placeAtDesign(inputKnob, 132, 104, gainImage.getWidth(), gainImage.getHeight(), width, height);
    placeAtDesign(inputLabel, 131, 125, 57, 98, width, height);
    inputLabel.setFont(juce::Font(static_cast<float>(15.0 * w)));
    placeAtDesign(outputKnob, 804, 103.5, gainImage.getWidth(), gainImage.getHeight(), width, height);
    placeAtDesign(outputLabel, 803, 125, 57, 98, width, height);
    outputLabel.setFont(juce::Font(static_cast<float>(15.0 * w)));
    // The gain labels overlap their knobs, and toBack draws them beneath.
    inputLabel.toBack();
    outputLabel.toBack();
}
