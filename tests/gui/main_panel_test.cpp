#include "tests/gui/GuiTestSupport.h"

#include "gui/EditorKeys.h"
#include "plugin/Constants.h"

namespace
{
using kez::test::EditorTest;

class MainPanelTest : public EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        setParameter(ParameterIds::isAmp1, 1.0f);
        setParameter(ParameterIds::isPreGate, 1.0f);
        setParameter(ParameterIds::isEq1, 1.0f);
        setParameter(ParameterIds::noiseGate, -100.0f);
        setParameter(ParameterIds::compressor, 0.26f);
        setParameter(ParameterIds::eq1, 1.4f);
        setParameter(ParameterIds::eq2, 0.9f);
        setParameter(ParameterIds::reverb, 0.26f);
        setParameter(ParameterIds::delayMix, 0.0f);
        setParameter(ParameterIds::chorusMix, 0.5f);
        setParameter(ParameterIds::ampGain, 7.0f);
        processor->setFxMode(EqAudioProcessor::chorusMode);
    }
};

// Clicks on the section buttons, in order; each row is the state after its click.
TEST_F(MainPanelTest, SectionButtonsFollowTheirStateMachine)
{
    enum Button
    {
        amp,
        pre,
        eq,
        cab,
        fx
    };
    const struct
    {
        Button click;
        const char* knobParameter;
        const char* title;
        const char* value;
        int fxMode;
        bool isAmp1, isPreGate, isEq1;
    } steps[] = {
        {pre, "noise gate", "GATE\n", "OFF", 2, true, true, true},
        {pre, "compressor", "COMPRESSOR\n", "26%", 2, true, false, true},
        {eq, "eq1", "UNDERTOW\n", "62%", 2, true, false, true},
        {eq, "eq2", "SHIMMER\n", "58%", 2, true, false, false},
        {fx, "chorus mix", "CHORUS\n", "50%", 2, true, false, false},
        {fx, "delay mix", "DELAY\n", "Off", 0, true, false, false},
        {fx, "reverb", "REVERB\n", "26%", 1, true, false, false},
        {fx, "chorus mix", "CHORUS\n", "50%", 2, true, false, false},
        {amp, "amp gain", "AMP 1\n", "7.0", 2, true, false, false},
        {amp, "amp gain", "AMP 2\n", "7.0", 2, false, false, false},
        {cab, "ir selection", nullptr, nullptr, 2, false, false, false},
        {cab, "ir selection", nullptr, nullptr, 2, false, false, false},
        {pre, "compressor", "COMPRESSOR\n", "26%", 2, false, false, false},
    };

    auto& panel = openEditor().centralComponents;
    CustomButton* const buttons[] = {&panel.ampButton, &panel.preButton, &panel.eqButton, &panel.cabButton,
                                     &panel.fxButton};
    const juce::String sectionStates[] = {"gain state", "gate state", "eq state", "ir state", "fx state"};
    int previousModel = processor->modelIndex.load();
    for (size_t row = 0; row < std::size(steps); ++row)
    {
        const auto& step = steps[row];
        SCOPED_TRACE(row);
        buttons[step.click]->onClick();

        EXPECT_EQ(processor->mainKnobParameterID.get(), step.knobParameter);
        EXPECT_EQ(processor->fxMode.load(), step.fxMode);
        EXPECT_EQ(static_cast<int>(tree().state.getProperty("currentFxMode", 2)), step.fxMode);
        EXPECT_EQ(parameter(ParameterIds::isAmp1) > 0.5f, step.isAmp1);
        EXPECT_EQ(parameter(ParameterIds::isPreGate) > 0.5f, step.isPreGate);
        EXPECT_EQ(parameter(ParameterIds::isEq1) > 0.5f, step.isEq1);
        EXPECT_EQ(processor->activeSectionButton.load(), step.click);
        EXPECT_EQ(static_cast<int>(tree().state.getProperty(StateProperties::lastBottomButton)), step.click);
        for (int section = 0; section < 5; ++section)
            EXPECT_EQ(buttons[section]->on, section == step.click ? 1 : 0) << section;
        // The click writes every section's state; the cab section's names no parameter.
        for (const char* id : {"gain state", "gate state", "eq state", "fx state"})
            EXPECT_EQ(parameter(id) > 0.5f, sectionStates[step.click] == id) << id;
        EXPECT_TRUE(panel.titleLabel.isVisible());

        const bool cabSection = step.click == cab;
        EXPECT_EQ(panel.mainKnob.isVisible(), !cabSection);
        EXPECT_EQ(panel.cabinetPicker.isVisible(), cabSection);
        if (cabSection)
        {
            EXPECT_FALSE(panel.presetPanel.isVisible());
            EXPECT_FALSE(processor->presetVisible.load());
            EXPECT_FALSE(processor->factoryIRBox.getText().isEmpty());
            EXPECT_EQ(panel.valueLabel.getText(), processor->factoryIRBox.getText()) << "the cabinet's name";
            continue;
        }
        EXPECT_EQ(panel.mainKnob.parameterID, step.knobParameter);
        EXPECT_EQ(panel.titleLabel.getText(), step.title);
        EXPECT_EQ(panel.valueLabel.getText(), step.value);
        if (step.click == amp && row > 0 && steps[row - 1].click == amp)
        {
            EXPECT_NE(processor->modelIndex.load(), previousModel) << "switching the amp reselects its model";
        }
        previousModel = processor->modelIndex.load();
    }
}

// A stored section index outside the buttons selects the amp section.
TEST_F(MainPanelTest, RestoringAnOutOfRangeSectionSelectsTheAmp)
{
    auto& panel = openEditor().centralComponents;
    for (const int stored : {5, -1, 1000})
    {
        processor->activeSectionButton = stored;
        panel.restoreButtonState();
        EXPECT_EQ(panel.ampButton.on, 1) << stored;
        EXPECT_EQ(panel.mainKnob.parameterID, ParameterIds::ampGain) << stored;
        EXPECT_GT(parameter("gain state"), 0.5f) << stored;
    }
}

// A window that opens in the cab section names the cabinet where the preset's name would stand.
TEST_F(MainPanelTest, OpeningInTheCabSectionNamesTheCabinet)
{
    processor->activeSectionButton = 3;
    processor->presetApplied = true;
    auto& panel = openEditor().centralComponents;
    ASSERT_EQ(panel.cabButton.on, 1);
    EXPECT_FALSE(processor->presetApplied.load());
    EXPECT_FALSE(processor->factoryIRBox.getText().isEmpty());
    EXPECT_EQ(panel.valueLabel.getText(), processor->factoryIRBox.getText());
}

TEST_F(MainPanelTest, AHostCabinetChangeRenamesTheOpenCabinetRow)
{
    processor->activeSectionButton = 3;
    auto& panel = openEditor().centralComponents;
    ASSERT_EQ(panel.cabButton.on, 1);
    setParameter(ParameterIds::irSelection, 5.0f);
    panel.cabinetPicker.followHostSelection();
    const auto name = processor->factoryIRNames[5];
    EXPECT_EQ(panel.cabinetPicker.nameField.text, name);
    EXPECT_EQ(panel.valueLabel.getText(), name);
}

TEST_F(MainPanelTest, AHostCabinetChangeMadeWhileNoWindowWasOpenShowsWhenItOpens)
{
    processor->activeSectionButton = 3;
    setParameter(ParameterIds::irSelection, 7.0f);
    auto& panel = openEditor().centralComponents;
    ASSERT_EQ(panel.cabButton.on, 1);
    const auto name = processor->factoryIRNames[7];
    EXPECT_EQ(panel.cabinetPicker.nameField.text, name);
    EXPECT_EQ(panel.valueLabel.getText(), name);
}

// The first click on the active slot shows its preset without loading; the next toggles the preset bar;
// a click on another slot loads that slot's preset.
TEST_F(MainPanelTest, SlotClicksShowToggleAndLoad)
{
    auto& panel = openEditor().centralComponents;
    auto& slots = panel.presetButtons;
    ASSERT_EQ(slots.getUnchecked(0)->on, 1);
    processor->presetSlotNames[0].set(Constants::factoryPresets[4]);
    processor->presetSlotNames[2].set(Constants::factoryPresets[7]);
    setParameter(ParameterIds::reverb, 0.93f);
    processor->presetFadeRequested = false;

    slots.getUnchecked(0)->onClick();
    EXPECT_EQ(panel.titleLabel.getText(), Constants::factoryPresets[4]);
    EXPECT_TRUE(processor->presetApplied.load());
    EXPECT_FALSE(processor->presetFadeRequested.load()) << "the first click loads nothing";
    EXPECT_FLOAT_EQ(parameter(ParameterIds::reverb), 0.93f);
    EXPECT_FALSE(processor->firstSlotClick.load());

    slots.getUnchecked(0)->onClick();
    EXPECT_TRUE(processor->presetVisible.load());
    EXPECT_TRUE(panel.presetPanel.isVisible());
    slots.getUnchecked(0)->onClick();
    EXPECT_FALSE(processor->presetVisible.load());
    EXPECT_FALSE(panel.presetPanel.isVisible());

    slots.getUnchecked(2)->onClick();
    EXPECT_TRUE(processor->presetFadeRequested.load());
    EXPECT_EQ(processor->presetManager->currentPreset.toString(), Constants::factoryPresets[7]);
    EXPECT_EQ(processor->activePresetSlot.load(), 2);
    EXPECT_EQ(static_cast<int>(tree().state.getProperty(StateProperties::lastPresetButton)), 2);
    for (int slot = 0; slot < 5; ++slot)
        EXPECT_EQ(slots.getUnchecked(slot)->on, slot == 2 ? 1 : 0) << slot;
}

TEST_F(MainPanelTest, AnAltPressBesideAGainKnobResetsIt)
{
    auto& panel = openEditor().centralComponents;
    setParameter(ParameterIds::inputGain, -7.5f);
    const auto knob = panel.inputKnob.getBounds();
    const juce::Point<float> beside(static_cast<float>(knob.getX() - 5), static_cast<float>(knob.getCentreY()));
    panel.mouseDown(kez::test::pressAt(panel, beside, juce::ModifierKeys::altModifier));
    EXPECT_NEAR(parameter(ParameterIds::inputGain), 0.0f, 1e-5f);
    EXPECT_EQ(panel.inputLabel.getText(), "0.0 dB");
}

TEST_F(MainPanelTest, APressBesideAGainKnobEndsTheGestureItBegins)
{
    auto& panel = openEditor().centralComponents;
    const auto knob = panel.outputKnob.getBounds();
    const juce::Point<float> beside(static_cast<float>(knob.getRight() + 5), static_cast<float>(knob.getCentreY()));
    kez::test::HostCounter host(*processor);
    panel.mouseDown(kez::test::pressAt(panel, beside, {}));
    panel.mouseDrag(kez::test::pressAt(panel, beside.translated(0.0f, -20.0f), {}));
    panel.mouseUp(kez::test::pressAt(panel, beside.translated(0.0f, -20.0f), {}));
    EXPECT_EQ(host.gestureBegins, 1);
    EXPECT_EQ(host.gestureEnds, host.gestureBegins);
}
} // namespace
