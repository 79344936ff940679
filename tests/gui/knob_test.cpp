#include "tests/gui/GuiTestSupport.h"

#include "gui/EditorKeys.h"
#include "gui/widgets/KnobValueText.h"
#include "plugin/Constants.h"

namespace
{
using kez::test::EditorTest;

TEST(KnobValueText, LinesFollowTheTitle)
{
    const struct
    {
        const char* title;
        float value;
        const char* line;
    } cases[] = {
        {"AMP 1\n", 7.0f, "7.0"},       {"AMP 2\n", 2.25f, "2.2"},      {"REVERB\n", 0.26f, "26%"},
        {"REVERB\n", 0.0f, "Off"},      {"DELAY\n", 0.009f, "1%"},      {"DELAY\n", 0.004f, "Off"},
        {"CHORUS\n", 1.0f, "100%"},     {"COMPRESSOR\n", 0.5f, "50%"},  {"SHIMMER\n", 0.9f, "58%"},
        {"UNDERTOW\n", 1.4f, "62%"},    {"UNDERTOW\n", -6.0f, "0%"},    {"SHIMMER\n", 6.0f, "100%"},
        {"UNDERTOW\n", 0.0f, "50%"},    {"GATE\n", -100.0f, "OFF"},     {"GATE\n", -99.9f, "OFF"},
        {"GATE\n", -99.8f, "-99.8 dB"}, {"GATE\n", -72.4f, "-72.4 dB"}, {"GATE\n", 0.0f, "0.0 dB"},
    };
    for (const auto& c : cases)
    {
        juce::AttributedString title, value;
        title.append("stale");
        value.append("stale");
        makeDisplayString(c.title, c.value, &title, &value);
        EXPECT_EQ(title.getText(), c.title);
        EXPECT_EQ(value.getText(), c.line) << c.title << c.value;
    }
}

TEST(KnobValueText, TitleNamesTheEditedParameter)
{
    const struct
    {
        const char* id;
        bool ampOne;
        const char* title;
    } cases[] = {
        {"reverb", true, "REVERB\n"},     {"delay mix", true, "DELAY\n"},
        {"chorus mix", true, "CHORUS\n"}, {"compressor", true, "COMPRESSOR\n"},
        {"eq1", true, "UNDERTOW\n"},      {"eq2", true, "SHIMMER\n"},
        {"noise gate", true, "GATE\n"},   {"amp gain", true, "AMP 1\n"},
        {"amp gain", false, "AMP 2\n"},   {"input gain", true, ""},
        {"ir selection", true, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(knobTitle(c.id, c.ampOne), c.title) << c.id;
}

TEST(KnobTrail, RingCountAndTaperFollowTheKnobSize)
{
    // Ring radius of a knob w pixels wide: (w - 2 * 0.093 w) / 2.
    const struct
    {
        float width, proportion;
        int rings;
    } knobs[] = {{55.0f, 0.9f, 8}, {28.0f, 0.9f, 5}, {41.0f, 0.9f, 6}, {496.0f, 0.96f, 18}, {248.0f, 0.96f, 15}};
    for (const auto& knob : knobs)
        EXPECT_EQ(CustomRotarySlider::trailRingCount(knob.width * (1.0f - 2.0f * 0.093f) / 2.0f, knob.proportion),
                  knob.rings)
            << knob.width;

    EXPECT_NEAR(CustomRotarySlider::trailTaper(0.2356f), 0.1060f, 1e-4f);
    EXPECT_FLOAT_EQ(CustomRotarySlider::trailTaper(0.32f), 0.14f);
    EXPECT_FLOAT_EQ(CustomRotarySlider::trailTaper(4.71f), 0.14f);
}

class KnobTest : public EditorTest
{
protected:
    juce::Label first, second;
    const char notAPicture[4] = {1, 2, 3, 4};
};

// Every step of the four percentage knobs, set as a host sets it and snapped as the parameter snaps it
// (0.3 becomes 0.29999998), reads as the percentage of its step.
TEST_F(KnobTest, APercentageReadsAsTheStepItsValueSnapsTo)
{
    const struct
    {
        const char* id;
        const char* title;
    } knobs[] = {
        {"reverb", "REVERB\n"}, {"delay mix", "DELAY\n"}, {"chorus mix", "CHORUS\n"}, {"compressor", "COMPRESSOR\n"}};
    for (const auto& knob : knobs)
        for (int step = 0; step <= 100; ++step)
        {
            setParameter(knob.id, static_cast<float>(step) / 100.0f);
            juce::AttributedString title, value;
            makeDisplayString(knob.title, parameter(knob.id), &title, &value);
            EXPECT_EQ(value.getText(), step == 0 ? juce::String("Off") : juce::String(step) + "%")
                << knob.id << " at step " << step;
        }
}

TEST_F(KnobTest, ResetValuesComeFromTheParameter)
{
    const struct
    {
        const char* id;
        bool enabled;
        double value;
    } cases[] = {
        {"noise gate", true, -100.0},      {"eq1", true, 0.0},           {"eq2", true, 0.0},
        {"amp gain", true, 7.0},           {"compressor", true, 0.0},    {"reverb", true, 0.0},
        {"input gain", true, 0.0},         {"delay timing", true, 10.0}, {"delay feedback", true, 0.3},
        {"no such parameter", false, 0.0},
    };
    CustomRotarySlider knob(notAPicture, 4, *processor, tree(), &first, &second);
    for (const auto& c : cases)
    {
        knob.setResetValueFromParameter(c.id);
        EXPECT_EQ(knob.isDoubleClickReturnEnabled(), c.enabled) << c.id;
        EXPECT_NEAR(knob.getDoubleClickReturnValue(), c.value, 1e-6) << c.id;
    }
}

TEST_F(KnobTest, ValueChangesWriteTheLabelsUnlessAPresetNameIsShown)
{
    CustomRotarySlider knob(notAPicture, 4, *processor, tree(), &first, &second);
    knob.parameterID = ParameterIds::reverb;
    knob.setRange(0.0, 1.0);
    knob.setValue(0.26);
    EXPECT_EQ(first.getText(), "REVERB\n");
    EXPECT_EQ(second.getText(), "26%");

    first.setText("Neo Soul", juce::dontSendNotification);
    second.setText({}, juce::dontSendNotification);
    processor->presetApplied = true;
    knob.setValue(0.5);
    EXPECT_EQ(first.getText(), "Neo Soul") << "a host change keeps the preset name";

    knob.startedDragging();
    EXPECT_FALSE(processor->presetApplied.load());
    knob.setValue(0.4);
    EXPECT_EQ(first.getText(), "REVERB\n");
    EXPECT_EQ(second.getText(), "40%");

    // While the editor replays its selection the labels stay, once.
    processor->editorRestoring = true;
    knob.setValue(0.3);
    EXPECT_EQ(second.getText(), "40%");
    EXPECT_FALSE(processor->editorRestoring.load());
}

TEST_F(KnobTest, GainKnobsWriteDecibelsIntoOneLabel)
{
    CustomRotarySlider knob(notAPicture, 4, *processor, tree(), &first, nullptr);
    knob.parameterID = ParameterIds::inputGain;
    knob.setRange(-20.0, 20.0);
    knob.setValue(-3.5);
    EXPECT_EQ(first.getText(), "-3.5 dB");
}

// Only the user's change is written: JUCE wraps each in the drag notifications, a value pushed from the
// parameter arrives without them and is only shown.
TEST_F(KnobTest, AmpGainReselectsTheModelOnlyForTheUsersChange)
{
    CustomRotarySlider knob(notAPicture, 4, *processor, tree(), &first, &second);
    knob.parameterID = ParameterIds::ampGain;
    knob.setRange(1.0, 10.0);
    setParameter(ParameterIds::isAmp1, 1.0f);
    {
        const juce::Slider::ScopedDragNotification gesture(knob);
        knob.setValue(3.0);
    }
    const int atThree = processor->modelIndex.load();
    {
        const juce::Slider::ScopedDragNotification gesture(knob);
        knob.setValue(9.0);
    }
    EXPECT_FLOAT_EQ(parameter(ParameterIds::ampGain), 9.0f);
    EXPECT_NE(processor->modelIndex.load(), atThree);
    EXPECT_EQ(first.getText(), "AMP 1\n");
    EXPECT_EQ(second.getText(), "9.0");

    const int atNine = processor->modelIndex.load();
    knob.setValue(1.0);
    EXPECT_FLOAT_EQ(parameter(ParameterIds::ampGain), 9.0f) << "a pushed value is not written back";
    EXPECT_EQ(processor->modelIndex.load(), atNine);
    EXPECT_EQ(second.getText(), "1.0") << "but it is shown";
}

// The tree's copy of a parameter lags behind a host change; the knob's write must reach the parameter
// all the same, or the model is chosen for the host's gain.
TEST_F(KnobTest, AmpGainWriteReachesTheParameterAfterAHostChange)
{
    setParameter(ParameterIds::isAmp1, 1.0f);
    setParameter(ParameterIds::ampGain, 7.0f);
    processor->setAmp();
    const int atSeven = processor->modelIndex.load();
    tree().state.getChildWithProperty("id", ParameterIds::ampGain).setProperty("value", 7.0f, nullptr);

    CustomRotarySlider knob(notAPicture, 4, *processor, tree(), &first, &second);
    knob.parameterID = ParameterIds::ampGain;
    knob.setRange(1.0, 10.0);
    knob.setValue(3.0, juce::dontSendNotification);
    setParameter(ParameterIds::ampGain, 3.0f);
    {
        const juce::Slider::ScopedDragNotification gesture(knob);
        knob.setValue(7.0);
    }
    EXPECT_FLOAT_EQ(parameter(ParameterIds::ampGain), 7.0f);
    EXPECT_EQ(processor->modelIndex.load(), atSeven);
}

using kez::test::hoverAt;

// The user's own changes of the main knob through the slider's mouse handling, with amp 2 chosen: each
// is one host gesture, writes "amp gain" and selects amp 2's model at the new gain (19 models per amp,
// one per half step from 1.0).
TEST_F(KnobTest, UserGesturesOnTheMainKnobWriteAmpGainAndSelectItsModel)
{
    setParameter(ParameterIds::isAmp1, 0.0f);
    setParameter(ParameterIds::ampGain, 5.5f);
    auto& knob = openEditor().centralComponents.mainKnob;
    ASSERT_EQ(knob.parameterID, ParameterIds::ampGain);
    ASSERT_DOUBLE_EQ(knob.getValue(), 5.5);
    const juce::Point<float> centre(knob.getLocalBounds().getCentre().toFloat());
    const auto press = kez::test::pressAt(knob, centre, {});
    juce::MouseWheelDetails notchDown{};
    notchDown.deltaY = -0.5f;

    const struct
    {
        const char* name;
        std::function<void()> gesture;
        float gain;
        int model;
    } gestures[] = {
        // Up by 100 of the 250 pixels of a full turn: from 50% to 90% of 1..10.
        {"drag",
         [&]
         {
             knob.mouseDown(press);
             knob.mouseDrag(press.withNewPosition(centre.translated(0.0f, -100.0f)));
             knob.mouseUp(press.withNewPosition(centre.translated(0.0f, -100.0f)));
         },
         9.1f, 19 + 16},
        {"double-click", [&] { knob.mouseDoubleClick(press); }, 7.0f, 19 + 12},
        // A wheel notch down takes 15% of the turn.
        {"wheel", [&] { knob.mouseWheelMove(hoverAt(knob, centre), notchDown); }, 6.3f, 19 + 10},
    };
    for (const auto& step : gestures)
    {
        SCOPED_TRACE(step.name);
        kez::test::HostCounter host(*processor);
        step.gesture();
        // At once, not later through the processor's own following of parameter changes.
        EXPECT_NEAR(knob.getValue(), step.gain, 1e-4);
        EXPECT_NEAR(parameter(ParameterIds::ampGain), step.gain, 1e-4f);
        EXPECT_EQ(processor->modelIndex.load(), step.model);
        EXPECT_LT(parameter(ParameterIds::isAmp1), 0.5f);
        runMessagesFor(20);
        EXPECT_EQ(host.gestureBegins, 1);
        EXPECT_EQ(host.gestureEnds, 1);
    }
}

// The arc runs clockwise from -135 degrees to the value; its ring lies just inside the 0.093 inset.
TEST_F(KnobTest, ArcCoversTheSweepUpToTheValue)
{
    CustomRotarySlider knob(notAPicture, 4, *processor, tree(), &first, &second);
    knob.parameterID = ParameterIds::reverb;
    knob.setRange(0.0, 1.0);
    knob.setSize(100, 100);
    // Points on the ring (radius 40.7 minus a pixel) at 9, 12 and 3 o'clock.
    const juce::Point<int> left(10, 50), top(50, 10), right(89, 50);
    const struct
    {
        double value;
        bool left, top, right;
    } cases[] = {
        {0.0, false, false, false}, {0.5, true, false, false}, {0.6, true, true, false}, {1.0, true, true, true}};
    for (const auto& c : cases)
    {
        knob.setValue(c.value, juce::dontSendNotification);
        const auto picture = knob.createComponentSnapshot(knob.getLocalBounds(), false, 1.0f);
        const auto lit = [&](juce::Point<int> p)
        { return picture.getPixelAt(p.x, p.y).getAlpha() > 200 && picture.getPixelAt(p.x, p.y).getBlue() > 200; };
        EXPECT_EQ(lit(left), c.left) << c.value;
        EXPECT_EQ(lit(top), c.top) << c.value;
        EXPECT_EQ(lit(right), c.right) << c.value;
    }

    knob.setValue(0.0, juce::dontSendNotification);
    const auto empty = knob.createComponentSnapshot(knob.getLocalBounds(), false, 1.0f);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            ASSERT_EQ(empty.getPixelAt(x, y).getAlpha(), 0) << x << "," << y;
}
} // namespace
