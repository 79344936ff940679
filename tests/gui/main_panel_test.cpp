#include <atomic>
#include <cmath>
#include <thread>

#include "tests/gui/GuiTestSupport.h"

#include "gui/EditorKeys.h"
#include "plugin/Constants.h"
#include "plugin/PresetManager.h"

namespace
{
using kez::test::EditorTest;
using kez::test::pressAt;
using kez::test::stateText;
using kez::test::treeOf;

// The wheel turned one notch over a point of a component, no button held. A slider takes one turn per
// event time, so each call gives its own.
void turnWheelAt(juce::Component& component, juce::Point<float> position, juce::Time now)
{
    const auto event = kez::test::hoverAt(component, position, now);
    component.mouseWheelMove(event, juce::MouseWheelDetails{0.0f, 0.25f, false, false, false});
}

// A press, a drag 40 px up and a release, each delivered as JUCE delivers the mouse: to the component that
// the panel's hit test finds at the press.
void dragUpFrom(juce::Component& panel, juce::Component& target, juce::Point<int> point)
{
    const auto start = target.getLocalPoint(&panel, point).toFloat();
    const auto end = start.translated(0.0f, -40.0f);
    target.mouseDown(pressAt(target, start, {}));
    target.mouseDrag(pressAt(target, end, {}));
    target.mouseUp(pressAt(target, end, {}));
}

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

    // Saves the sound as a user preset of that name and picks it from the menu, so that the lit slot holds it.
    void saveAndPickUserPreset(const juce::String& name)
    {
        auto& bar = editor->centralComponents.presetPanel;
        bar.saveAs(name);
        bar.refreshLists();
        bar.handleMenuResult(Gui::PresetPanel::userIdBase + bar.userPresetNames.indexOf(name));
    }

    // The plug-in closed and created again from its saved state, as a host reopens a session.
    void restartFromSavedState()
    {
        juce::MemoryBlock block;
        processor->getStateInformation(block);
        closeEditor();
        processor = std::make_unique<EqAudioProcessor>();
        processor->setStateInformation(block.getData(), static_cast<int>(block.getSize()));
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
// The knob lines over the main knob's middle and the gain values under the gain knobs let the mouse through:
// a drag or a wheel turn that starts there turns the knob like one from its rim.
TEST_F(MainPanelTest, TheMouseReachesTheKnobsThroughTheirLabels)
{
    auto& panel = openEditor().centralComponents;
    const auto inWindow = [&panel](float x, float y)
    { return juce::Point<int>(juce::roundToInt(x * panel.getWidth()), juce::roundToInt(y * panel.getHeight())); };
    const auto main = panel.mainKnob.getBounds();
    const auto input = panel.inputKnob.getBounds();
    const auto output = panel.outputKnob.getBounds();
    const struct
    {
        const char* where;
        CustomRotarySlider* knob;
        juce::Point<int> point;
    } cases[] = {
        {"main knob, rim", &panel.mainKnob, {main.getX() + main.getWidth() / 8, main.getCentreY()}},
        {"main knob, centre", &panel.mainKnob, inWindow(0.5f, 0.5f)},
        {"main knob, on the title", &panel.mainKnob, inWindow(0.42f, 0.47f)},
        {"main knob, on the value", &panel.mainKnob, inWindow(0.58f, 0.53f)},
        {"input knob, left of it", &panel.inputKnob, {input.getX() - 4, input.getCentreY()}},
        {"input knob, below it", &panel.inputKnob, {input.getCentreX(), input.getBottom() + 4}},
        {"output knob, below it", &panel.outputKnob, {output.getCentreX(), output.getBottom() + 4}},
    };
    juce::int64 wheelTurns = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.where);
        auto& knob = *c.knob;
        const double middle = (knob.getMinimum() + knob.getMaximum()) / 2.0;
        // Well above what the parameter's rounding leaves of an untouched knob.
        const double turned = middle + 0.02 * (knob.getMaximum() - knob.getMinimum());
        auto* target = panel.getComponentAt(c.point);
        ASSERT_NE(target, nullptr);
        // Over a knob the knob takes the mouse; beside it the panel does, and hands a press on to it.
        EXPECT_EQ(target, knob.getBounds().contains(c.point) ? static_cast<juce::Component*>(&knob)
                                                             : static_cast<juce::Component*>(&panel));

        knob.setValue(middle, juce::sendNotificationSync);
        dragUpFrom(panel, *target, c.point);
        EXPECT_GT(knob.getValue(), turned) << "a drag up turns the knob up";

        if (!knob.getBounds().contains(c.point))
            continue;
        knob.setValue(middle, juce::sendNotificationSync);
        turnWheelAt(*target, target->getLocalPoint(&panel, c.point).toFloat(), juce::Time(++wheelTurns));
        EXPECT_GT(knob.getValue(), turned) << "the wheel turns the knob";
    }
}

// Showing the preset bar in the cab section puts the cabinet row away; putting the bar away brings the row
// back, so the top bar is never blank.
TEST_F(MainPanelTest, PuttingThePresetBarAwayInTheCabSectionShowsTheCabinetRow)
{
    auto& panel = openEditor().centralComponents;
    auto& activeSlot = *panel.presetButtons.getUnchecked(processor->activePresetSlot.load());
    panel.cabButton.onClick();
    const struct
    {
        const char* click;
        bool presetBar;
    } steps[] = {{"first, shows the slot's preset", false},
                 {"shows the preset bar", true},
                 {"puts it away", false},
                 {"shows it again", true},
                 {"puts it away again", false}};
    bool barShown = false;
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.click);
        activeSlot.onClick();
        EXPECT_EQ(panel.presetPanel.isVisible(), step.presetBar);
        EXPECT_EQ(panel.cabinetPicker.isVisible(), !step.presetBar);
        EXPECT_EQ(processor->activeSectionButton.load(), CentralComponents::cabSection);
        if (!step.presetBar)
        {
            EXPECT_EQ(panel.cabinetPicker.nameField.text, processor->factoryIRBox.getText());
        }
        if (!step.presetBar && barShown)
        {
            EXPECT_EQ(panel.valueLabel.getText(), processor->factoryIRBox.getText()) << "the knob names the cabinet";
            EXPECT_FALSE(panel.titleLabel.isVisible());
        }
        barShown = step.presetBar;
    }
}

// A preset deleted from the preset bar leaves the knob's title line, which shows the knob's own lines again;
// a slot whose preset file is gone, however it went, is reported like a failed load from the menu.
TEST_F(MainPanelTest, ASlotWhosePresetIsGoneReportsItAndDropsItsName)
{
    const auto userPreset = Service::PresetManager::defaultDirectory.getChildFile("Short Lived.preset");
    const auto otherPreset = Constants::factoryPresets[2];
    auto& panel = openEditor().centralComponents;
    juce::StringArray messages;
    panel.presetPanel.dialogs.confirm = [](const juce::String&, const juce::String&, Gui::Dialogs::Answer answer)
    { answer(true); };
    panel.presetPanel.dialogs.inform = [&messages](const juce::String&, const juce::String& message)
    { messages.add(message); };
    auto& slots = panel.presetButtons;

    for (const bool fromThePresetBar : {true, false})
    {
        SCOPED_TRACE(fromThePresetBar ? "deleted from the preset bar" : "deleted outside the plug-in");
        ASSERT_TRUE(userPreset.replaceWithText("<ZAZivaveVav presetName=\"Short Lived\"/>"));
        processor->presetSlotNames[0].set(otherPreset);
        processor->presetSlotNames[1].set("Short Lived");
        slots.getUnchecked(0)->onClick();
        slots.getUnchecked(1)->onClick();
        ASSERT_EQ(panel.titleLabel.getText(), "Short Lived");

        if (fromThePresetBar)
        {
            panel.presetPanel.deleteCurrent();
            ASSERT_FALSE(userPreset.exists());
            EXPECT_EQ(panel.titleLabel.getText(), parameter(ParameterIds::isAmp1) > 0.5f ? "AMP 1\n" : "AMP 2\n");
            EXPECT_EQ(panel.valueLabel.getText(), juce::String(parameter(ParameterIds::ampGain), 1));
            EXPECT_FALSE(processor->presetApplied.load()) << "the labels follow the knob again";
        }
        else
        {
            ASSERT_TRUE(userPreset.deleteFile());
        }
        slots.getUnchecked(0)->onClick();
        ASSERT_EQ(panel.titleLabel.getText(), otherPreset);
        messages.clear();
        slots.getUnchecked(1)->onClick();

        EXPECT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages[0].contains("Short Lived"));
        EXPECT_EQ(processor->presetManager->currentPreset.toString(), otherPreset) << "nothing is loaded";
        EXPECT_EQ(panel.titleLabel.getText(), otherPreset);
        EXPECT_EQ(panel.presetPanel.nameField.text, otherPreset);
    }
}

// Everything a failed slot click must leave alone: which slot is lit and remembered, the slots' names, what
// the window names and what plays.
juce::String selectionAndSound(EqAudioProcessor& processor, CentralComponents& panel)
{
    juce::StringArray lines;
    for (int slot = 0; slot < 5; ++slot)
    {
        const auto property = "p" + juce::String(slot + 1) + "n";
        lines.add("slot " + juce::String(slot + 1) + ": lit " +
                  juce::String(panel.presetButtons.getUnchecked(slot)->on) + ", name " +
                  processor.presetSlotNames[static_cast<size_t>(slot)].get() + ", " + property + " " +
                  processor.apvts.state.getProperty(property, "absent").toString());
    }
    lines.add("active slot " + juce::String(processor.activePresetSlot.load()) + ", lastPresetButton " +
              processor.apvts.state.getProperty(StateProperties::lastPresetButton, "absent").toString() +
              ", slot a selection names " + juce::String(panel.presetPanel.slotNumber));
    lines.add("title " + panel.titleLabel.getText() + ", value " + panel.valueLabel.getText() + ", field " +
              panel.presetPanel.nameField.text + ", bar shown " + juce::String(int{panel.presetPanel.isVisible()}));
    lines.add("playing " + processor.presetManager->currentPreset.toString() + ", section " +
              juce::String(processor.activeSectionButton.load()) + ", effects mode " +
              juce::String(processor.fxMode.load()));
    for (auto* parameter : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(parameter))
            lines.add(withId->paramID + " " + juce::String(parameter->getValue()));
    return lines.joinIntoString("\n");
}

// A user preset is saved and loaded into P1, deleted, and P2 is selected. Each row is what comes next; a
// click on P1 is refused and leaves the selection, the other names and the sound as they were, and P1 takes
// its factory preset's name as a restore would; so it stays in a reopened window and in a plug-in restarted
// from its saved state.
TEST_F(MainPanelTest, ASlotWhosePresetIsGoneKeepsTheSelectionThatPlays)
{
    const juce::String riff = "My Riff";
    const auto riffFile = Service::PresetManager::defaultDirectory.getChildFile(riff + ".preset");
    riffFile.deleteFile();
    int alerts = 0;
    const auto openWindow = [&]
    {
        auto& bar = openEditor().centralComponents.presetPanel;
        bar.dialogs.confirm = [](const juce::String&, const juce::String&, Gui::Dialogs::Answer answer)
        { answer(true); };
        bar.dialogs.inform = [&alerts](const juce::String&, const juce::String&) { ++alerts; };
    };
    const auto panel = [&]() -> CentralComponents& { return editor->centralComponents; };
    const auto clickSlot = [&](int slot) { panel().presetButtons.getUnchecked(slot)->onClick(); };

    openWindow();
    ASSERT_EQ(processor->activePresetSlot.load(), 0);
    ASSERT_EQ(processor->presetSlotNames[1].get(), Constants::factoryPresets[1]);
    setParameter(ParameterIds::reverb, 0.77f);
    saveAndPickUserPreset(riff);
    ASSERT_EQ(processor->presetSlotNames[0].get(), riff);
    panel().presetPanel.deleteCurrent();
    ASSERT_FALSE(riffFile.exists());
    clickSlot(1);
    ASSERT_EQ(processor->presetManager->currentPreset.toString(), Constants::factoryPresets[1]);
    ASSERT_EQ(alerts, 0);
    const auto before = selectionAndSound(*processor, panel());
    const auto renamed = before.replace("name " + riff + ", p1n " + riff, "name " + Constants::factoryPresets[0] +
                                                                              ", p1n " + Constants::factoryPresets[0]);

    struct Step
    {
        const char* what;
        std::function<void()> perform;
        int alerts;
        juce::String expected;
    };
    const Step steps[] = {
        {"P1 clicked", [&] { clickSlot(0); }, 1, renamed},
        {"window closed and reopened", openWindow, 0, renamed},
        {"plug-in restarted from its saved state",
         [&]
         {
             restartFromSavedState();
             openWindow();
         },
         0, renamed},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.what);
        alerts = 0;
        step.perform();
        EXPECT_EQ(alerts, step.alerts);
        EXPECT_EQ(selectionAndSound(*processor, panel()), step.expected);
    }

    clickSlot(0);
    EXPECT_EQ(processor->presetManager->currentPreset.toString(), Constants::factoryPresets[0])
        << "P1 loads the preset it is named after";
    EXPECT_EQ(panel().titleLabel.getText(), Constants::factoryPresets[0]);
    EXPECT_EQ(panel().presetButtons.getUnchecked(0)->on, 1);
}

// A steady tone of whole periods through the processor; the level of what comes out on the left.
float playedLevel(EqAudioProcessor& processor, int numSamples)
{
    juce::AudioBuffer<float> buffer(2, numSamples);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample(channel, i,
                             0.1f * static_cast<float>(std::sin(juce::MathConstants<double>::twoPi * i / 100.0)));
    juce::MidiBuffer midi;
    processor.processBlock(buffer, midi);
    return buffer.getRMSLevel(0, 0, numSamples);
}

// A preset file that is listed but cannot be loaded is refused whichever way it is chosen, and the refusal
// changes nothing: the selection stays, and the output goes on at its level instead of fading in again.
TEST_F(MainPanelTest, ABrokenPresetFileChangesNeitherTheSelectionNorTheSound)
{
    constexpr int blockLength = 2400;
    const juce::String broken = "Broken";
    const auto brokenFile = Service::PresetManager::defaultDirectory.getChildFile(broken + ".preset");
    processor->setPlayConfigDetails(2, 2, 48000.0, blockLength);
    processor->prepareToPlay(48000.0, blockLength);
    auto& panel = openEditor().centralComponents;
    auto& bar = panel.presetPanel;
    int alerts = 0;
    bar.dialogs.inform = [&alerts](const juce::String&, const juce::String&) { ++alerts; };
    processor->presetSlotNames[2].set(broken);

    struct Way
    {
        const char* what;
        std::function<void()> choose;
    };
    const Way ways[] = {
        {"the preset menu",
         [&] { bar.handleMenuResult(Gui::PresetPanel::userIdBase + bar.userPresetNames.indexOf(broken)); }},
        {"the next link, from the last factory preset", [&] { bar.step(1); }},
        {"a slot named after it", [&] { panel.presetButtons.getUnchecked(2)->onClick(); }},
    };
    struct Content
    {
        const char* what;
        const char* text;
    };
    const Content contents[] = {
        {"XML cut short", "<ZAZivaveVav presetName=\"Bro"},
        {"another root than the state", "<Other presetName=\"Broken\"/>"},
        {"no XML", "just words"},
        {"empty", ""},
    };
    for (const auto& way : ways)
        for (const auto& content : contents)
        {
            SCOPED_TRACE(juce::String(way.what) + ", " + content.what);
            ASSERT_TRUE(brokenFile.deleteFile() && brokenFile.create().wasOk() && brokenFile.appendText(content.text));
            bar.handleMenuResult(Constants::NUM_FACTORY_PRESETS);
            bar.refreshLists();
            ASSERT_EQ(bar.userPresetNames[0], broken) << "the newest user preset, which \">\" steps onto";
            playedLevel(*processor, 48000);
            ASSERT_FALSE(processor->presetFadeRequested.load()) << "the fade-in of the last load is over";
            const float level = playedLevel(*processor, blockLength);
            const auto before = selectionAndSound(*processor, panel);
            alerts = 0;

            way.choose();

            EXPECT_EQ(alerts, 1);
            EXPECT_FALSE(processor->presetFadeRequested.load());
            EXPECT_GT(playedLevel(*processor, blockLength), 0.8f * level) << "the output does not dip";
            EXPECT_EQ(selectionAndSound(*processor, panel), before);
        }
    brokenFile.deleteFile();
}

// P1 holds a user preset whose file is deleted while P2 plays. A click on P1 is refused and reported, and P1
// takes what a restore would give it: its factory preset's name, unlit. The lit slot, the sound and their
// saved state stay. The next click on P1 loads that preset, in the same window, a reopened one or a plug-in
// restarted from its saved state; the refused click may itself come in a window opened after the deletion.
TEST_F(MainPanelTest, ASlotWhosePresetIsGoneTakesItsFactoryPresetForTheNextClick)
{
    const juce::String riff = "My Riff";
    const auto riffFile = Service::PresetManager::defaultDirectory.getChildFile(riff + ".preset");
    const auto factoryName = Constants::factoryPresets[0];
    int alerts = 0;
    const auto openWindow = [&]
    {
        auto& bar = openEditor().centralComponents.presetPanel;
        bar.dialogs.inform = [&alerts](const juce::String&, const juce::String&) { ++alerts; };
    };
    const auto restart = [&]
    {
        restartFromSavedState();
        openWindow();
    };
    const auto panel = [&]() -> CentralComponents& { return editor->centralComponents; };
    const auto clickSlot = [&](int slot) { panel().presetButtons.getUnchecked(slot)->onClick(); };

    struct Case
    {
        const char* what;
        bool refusedInAReopenedWindow;
        std::function<void()> beforeTheNextClick;
    };
    const Case cases[] = {
        {"next click in the same window", false, [] {}},
        {"next click in a reopened window", false, openWindow},
        {"next click after a restart", false, restart},
        {"refused in a window opened after the deletion", true, [] {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        closeEditor();
        processor = std::make_unique<EqAudioProcessor>();
        openWindow();
        setParameter(ParameterIds::reverb, 0.77f);
        saveAndPickUserPreset(riff);
        ASSERT_EQ(processor->presetSlotNames[0].get(), riff);
        clickSlot(1);
        ASSERT_EQ(processor->presetManager->currentPreset.toString(), Constants::factoryPresets[1]);
        ASSERT_TRUE(riffFile.deleteFile());
        if (c.refusedInAReopenedWindow)
            openWindow();
        const auto before = selectionAndSound(*processor, panel());
        alerts = 0;

        clickSlot(0);

        EXPECT_EQ(alerts, 1);
        EXPECT_EQ(selectionAndSound(*processor, panel()),
                  before.replace("name " + riff + ", p1n " + riff, "name " + factoryName + ", p1n " + factoryName));

        c.beforeTheNextClick();
        clickSlot(0);

        EXPECT_EQ(alerts, 1) << "the next click is not refused";
        EXPECT_EQ(processor->presetManager->currentPreset.toString(), factoryName);
        EXPECT_EQ(panel().titleLabel.getText(), factoryName);
        EXPECT_EQ(processor->activePresetSlot.load(), 0);
        for (int slot = 0; slot < 5; ++slot)
            EXPECT_EQ(panel().presetButtons.getUnchecked(slot)->on, slot == 0 ? 1 : 0) << slot;
    }
}

// P2 holds the user preset "UserB", lit and playing, when the state is saved; then its file is deleted outside
// the plug-in and the state is restored, by a restart or while the window is open. The restore names P2 after
// its factory preset, so P2 holds nothing that plays: no slot is lit and the window names UserB, which plays,
// also in a reopened window, and the state saved is the one restored. The next click, on a slot or in the
// preset menu, loads the preset it names and lights the slot that holds it.
TEST_F(MainPanelTest, ARestoredSlotWhosePresetIsGoneIsNotLitAndTheWindowNamesWhatPlays)
{
    const juce::String userB = "UserB";
    const auto userBFile = Service::PresetManager::defaultDirectory.getChildFile(userB + ".preset");
    int alerts = 0;
    const auto openWindow = [&]
    {
        auto& bar = openEditor().centralComponents.presetPanel;
        bar.dialogs.inform = [&alerts](const juce::String&, const juce::String&) { ++alerts; };
    };
    const auto panel = [&]() -> CentralComponents& { return editor->centralComponents; };
    const auto clickSlot = [&](int slot) { panel().presetButtons.getUnchecked(slot)->onClick(); };
    const auto litSlots = [&]
    {
        juce::String lit;
        for (int slot = 0; slot < 5; ++slot)
            if (panel().presetButtons.getUnchecked(slot)->on != 0)
                lit << "P" << slot + 1;
        return lit;
    };
    const auto restoreFrom = [&](const juce::MemoryBlock& block)
    { processor->setStateInformation(block.getData(), static_cast<int>(block.getSize())); };

    struct Order
    {
        const char* what;
        std::function<void(const juce::MemoryBlock&)> restore;
    };
    const Order orders[] = {
        {"a restart, the window opened after it",
         [&](const juce::MemoryBlock& block)
         {
             closeEditor();
             processor = std::make_unique<EqAudioProcessor>();
             restoreFrom(block);
             openWindow();
         }},
        {"a restore while the window is open", restoreFrom},
        {"a restore on a host thread while the window is open",
         [&](const juce::MemoryBlock& block)
         {
             std::atomic<bool> restored{false};
             std::thread host(
                 [&]
                 {
                     restoreFrom(block);
                     restored = true;
                 });
             runMessagesUntil([&] { return restored.load(); });
             host.join();
             runMessagesUntil([&] { return litSlots().isEmpty(); });
         }},
    };
    struct NextClick
    {
        const char* what;
        std::function<void()> click;
        juce::String loaded;
        juce::String lit;
    };
    const NextClick nextClicks[] = {
        {"P2 clicked", [&] { clickSlot(1); }, Constants::factoryPresets[1], "P2"},
        {"P3 clicked", [&] { clickSlot(2); }, Constants::factoryPresets[2], "P3"},
        {"a factory preset picked from the menu, into P2", [&] { panel().presetPanel.handleMenuResult(5 + 1); },
         Constants::factoryPresets[5], "P2"},
    };
    for (const auto& order : orders)
        for (const auto& next : nextClicks)
        {
            SCOPED_TRACE(juce::String(order.what) + ", " + next.what);
            userBFile.deleteFile();
            closeEditor();
            processor = std::make_unique<EqAudioProcessor>();
            openWindow();
            clickSlot(1);
            setParameter(ParameterIds::reverb, 0.77f);
            setParameter(ParameterIds::ampGain, 3.5f);
            setParameter(ParameterIds::outputGain, -4.0f);
            saveAndPickUserPreset(userB);
            ASSERT_EQ(litSlots(), "P2");
            ASSERT_EQ(processor->presetSlotNames[1].get(), userB);
            juce::MemoryBlock saved;
            processor->getStateInformation(saved);
            // With the window open, another slot plays until the host brings the saved state back.
            clickSlot(2);
            ASSERT_EQ(processor->presetManager->currentPreset.toString(), Constants::factoryPresets[2]);
            ASSERT_TRUE(userBFile.deleteFile());
            alerts = 0;

            order.restore(saved);

            // What the restore writes into the state: P2's new name, and the window scale, which the state lacked.
            auto restored = treeOf(saved);
            ASSERT_FALSE(restored.hasProperty(StateProperties::size));
            restored.setProperty("p2n", Constants::factoryPresets[1], nullptr);
            restored.setProperty(StateProperties::size, "0.75", nullptr);
            for (const char* window : {"the window", "a reopened window"})
            {
                SCOPED_TRACE(window);
                EXPECT_EQ(litSlots(), "");
                EXPECT_EQ(panel().titleLabel.getText(), userB);
                EXPECT_EQ(panel().presetPanel.nameField.text, userB);
                EXPECT_EQ(panel().valueLabel.getText(), "");
                EXPECT_EQ(processor->presetManager->currentPreset.toString(), userB);
                EXPECT_FLOAT_EQ(parameter(ParameterIds::reverb), 0.77f);
                EXPECT_FLOAT_EQ(parameter(ParameterIds::ampGain), 3.5f);
                EXPECT_FLOAT_EQ(parameter(ParameterIds::outputGain), -4.0f);
                juce::MemoryBlock now;
                processor->getStateInformation(now);
                EXPECT_EQ(stateText(treeOf(now)), stateText(restored));
                openWindow();
            }

            const bool barShown = processor->presetVisible.load();

            next.click();

            EXPECT_EQ(alerts, 0);
            EXPECT_EQ(processor->presetVisible.load(), barShown) << "a click that loads leaves the preset bar";
            for (const char* window : {"the window", "a reopened window"})
            {
                SCOPED_TRACE(window);
                EXPECT_EQ(processor->presetManager->currentPreset.toString(), next.loaded);
                EXPECT_EQ(panel().titleLabel.getText(), next.loaded);
                EXPECT_EQ(panel().presetPanel.nameField.text, next.loaded);
                EXPECT_EQ(litSlots(), next.lit);
                EXPECT_EQ("P" + juce::String(processor->activePresetSlot.load() + 1), next.lit);
                EXPECT_EQ(processor->presetSlotNames[static_cast<size_t>(processor->activePresetSlot.load())].get(),
                          next.loaded);
                openWindow();
            }
        }
}
} // namespace
