/*
 * Tests for the tuner panel and for the controls that tie it to the processor. The panel cases
 * cover several behaviours: how reference edits are clamped, how texts are built from a reading,
 * which needle pixels are drawn, whether show() asks for a repaint, and how the close button is
 * sized. TunerControlsTest builds controls over the fixture's processor. Its cases check that
 * opening and closing are mirrored into the processor's tunerShown and tunerEnabled flags, and how
 * copyReading moves the reference pitch between the processor and the panel.
 */
#include "gui/panels/TunerControls.h"
#include "tests/gui/GuiTestSupport.h"

namespace
{
// Builds a reading with a pitch at note 69 and 440 Hz that varies only in cents; passing active as
// false keeps the pitch but turns the tuner off.
TunerReading pitched(float cents, bool active = true)
{
    TunerReading reading;
    reading.active = active;
    reading.hasPitch = true;
    reading.midiNote = 69;
    reading.frequencyHz = 440.0f;
    reading.cents = cents;
    return reading;
}

TEST(TunerPanel, ReferenceEditsAreClampedAndShownRounded)
{
    struct Case
    {
        const char* typed;
        float stored;
        const char* shown;
    };
    // "450" stores 448, so 448 is the upper bound. "abc", "" and "12" all fall to 432, the lower
    // bound. "441.6" is stored unrounded but shown as 442, and "440.5" shows 441, so halves round
    // up. "A= 437 Hertz" shows that the label's own format parses back.
    const Case cases[] = {
        {"450", 448.0f, "A= 448 Hertz"},   {"abc", 432.0f, "A= 432 Hertz"},          {"", 432.0f, "A= 432 Hertz"},
        {"441.6", 441.6f, "A= 442 Hertz"}, {"A= 437 Hertz", 437.0f, "A= 437 Hertz"}, {"440.5", 440.5f, "A= 441 Hertz"},
        {"12", 432.0f, "A= 432 Hertz"},
    };
    Gui::TunerPanel panel;
    float received = 0.0f;
    // sendNotificationSync runs the label's change handling before setText returns, so received
    // already holds the stored value when the next line checks it.
    panel.onReferenceChange = [&received](float hertz) { received = hertz; };
    for (const auto& c : cases)
    {
        panel.referenceLabel.setText(c.typed, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ(received, c.stored) << c.typed;
        EXPECT_EQ(panel.referenceLabel.getText(), c.shown) << c.typed;
    }
}

TEST(TunerPanel, TextsFollowTheReading)
{
    struct Case
    {
        TunerReading reading;
        const char* note;
        const char* cents;
        const char* frequency;
    };
    auto withNote = [](int note, float cents, float hertz)
    {
        auto reading = pitched(cents);
        reading.midiNote = note;
        reading.frequencyHz = hertz;
        return reading;
    };
    // The default reading shows dashes everywhere. Cents are rounded with halves away from zero
    // (2.5 gives +3, -2.5 gives -3), and a rounded zero has no sign. ±73 is capped at ±50. Notes
    // 40 and 64 both name E, so the name follows the pitch class. Notes outside 0 to 127 give "?".
    const Case cases[] = {
        {TunerReading{}, "--", "-- Cents", "-- Hertz"},
        {withNote(69, 0.4f, 440.4f), "A", "0 Cents", "440 Hertz"},
        {withNote(61, 2.5f, 277.5f), "C#", "+3 Cents", "278 Hertz"},
        {withNote(40, -2.5f, 82.0f), "E", "-3 Cents", "82 Hertz"},
        {withNote(64, 73.0f, 330.0f), "E", "+50 Cents", "330 Hertz"},
        {withNote(64, -73.0f, 330.0f), "E", "-50 Cents", "330 Hertz"},
        {withNote(-1, 0.0f, 10.0f), "?", "0 Cents", "10 Hertz"},
        {withNote(128, 0.0f, 10.0f), "?", "0 Cents", "10 Hertz"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(Gui::TunerPanel::noteText(c.reading), c.note);
        EXPECT_EQ(Gui::TunerPanel::centsText(c.reading), c.cents);
        EXPECT_EQ(Gui::TunerPanel::frequencyText(c.reading), c.frequency);
    }
}

TEST(TunerPanel, NeedleTurnsGreenWithinFiveCentsAndRestsAtTheBarEnds)
{
    const juce::Colour green{0xFF56F97Cu}, orange{0xFFF5A623u};
    struct Case
    {
        float cents;
        bool active;
        float position;
        std::optional<juce::Colour> needle;
    };
    // A position is 0.5 plus cents divided by 100, so 5 cents sits at 0.55. ±80 cents rest at the
    // bar ends 0 and 1. The needle is green up to 5 cents away from zero and orange from 5.01.
    const Case cases[] = {
        {5.0f, true, 0.55f, green},        {-5.0f, true, 0.45f, green}, {5.01f, true, 0.5501f, orange},
        {-5.01f, true, 0.4499f, orange},   {80.0f, true, 1.0f, orange}, {-80.0f, true, 0.0f, orange},
        {0.0f, false, 0.5f, std::nullopt},
    };
    Gui::TunerPanel panel;
    panel.setBounds(0, 0, 800, 400);
    // The bar spans x from 0.035 W to 0.965 W and y from 0.5 H to 0.64 H.
    const float margin = 28.0f, barWidth = 744.0f;
    // With an 800 by 400 panel the margin is 0.035 × 800 = 28 and the bar width is 0.93 × 800 =
    // 744. Row 228 lies between 200 and 256, inside the bar.
    const int y = 228;
    for (const auto& c : cases)
    {
        panel.show(pitched(c.cents, c.active), 440.0f);
        // For example, 0.55 gives x = 28 + 409.2, which truncates to 437.
        const int x = static_cast<int>(margin + c.position * barWidth);
        const auto pixel = kez::test::pixelOf(panel, x, y);
        // The inactive case has no needle colour to expect, so it only checks that the pixel is
        // not green.
        if (c.needle.has_value())
            EXPECT_EQ(pixel.getARGB(), c.needle->getARGB()) << c.cents;
        else
            EXPECT_NE(pixel.getARGB(), green.getARGB()) << "an inactive tuner draws no needle";
    }
}

// Successive readings: only what changes the picture asks for a repaint.
TEST(TunerPanel, RepaintsOnlyWhenTheReadingOrReferenceChanges)
{
    auto quieter = pitched(3.0f);
    quieter.rms = 0.01f;
    quieter.confidence = 0.2f;
    auto otherNote = pitched(4.0f);
    otherNote.midiNote = 70;
    auto otherFrequency = otherNote;
    otherFrequency.frequencyHz = 441.0f;
    // Each step is compared with the one before it. Repeating a step gives false. The quieter step
    // differs only in rms and confidence and also gives false, so those fields never reach the
    // picture. Changes to cents, reference, active, note and frequency each give true, as does the
    // first default reading.
    const struct
    {
        TunerReading reading;
        float reference;
        bool changed;
    } steps[] = {
        {pitched(3.0f), 440.0f, true},        {pitched(3.0f), 440.0f, false}, {quieter, 440.0f, false},
        {pitched(4.0f), 440.0f, true},        {pitched(4.0f), 442.0f, true},  {pitched(4.0f), 442.0f, false},
        {pitched(4.0f, false), 442.0f, true}, {pitched(4.0f), 442.0f, true},  {otherNote, 442.0f, true},
        {otherFrequency, 442.0f, true},       {TunerReading{}, 442.0f, true}, {TunerReading{}, 442.0f, false},
    };
    Gui::TunerPanel panel;
    for (size_t k = 0; k < std::size(steps); ++k)
        EXPECT_EQ(panel.show(steps[k].reading, steps[k].reference), steps[k].changed) << k;
}

TEST(TunerPanel, ASmallPanelKeepsAUsableCloseButton)
{
    Gui::TunerPanel panel;
    // An 823 by 441 panel gets a 44 px square button and a 100 by 60 panel gets 18 px. In both,
    // the button's right edge stays inside the panel.
    for (const auto& [width, height, size] : {std::tuple{823, 441, 44}, std::tuple{100, 60, 18}})
    {
        panel.setBounds(0, 0, width, height);
        EXPECT_EQ(panel.closeButton.getWidth(), size);
        EXPECT_EQ(panel.closeButton.getHeight(), size);
        EXPECT_LE(panel.closeButton.getRight(), width);
    }
}

class TunerControlsTest : public kez::test::EditorTest
{
protected:
    // The button is added visible but the panel only as a hidden child, so the panel's visibility
    // can show the open state.
    void SetUp() override
    {
        EditorTest::SetUp();
        controls = std::make_unique<Gui::TunerControls>(*processor);
        parent.addAndMakeVisible(controls->button);
        parent.addChildComponent(controls->panel);
    }

    void TearDown() override
    {
        // Controls are destroyed first, while the processor they were built from still exists.
        controls.reset();
        EditorTest::TearDown();
    }

    // analysing needs both flags set, and silent needs both cleared; a state with one flag set
    // counts as neither.
    bool analysing() const { return processor->tunerShown.load() && processor->tunerEnabled.load(); }
    bool silent() const { return !processor->tunerShown.load() && !processor->tunerEnabled.load(); }

    juce::Component parent;
    std::unique_ptr<Gui::TunerControls> controls;
};

TEST_F(TunerControlsTest, ClosingByEitherWayLeavesTheSameState)
{
    // The toggle button opens on the first click and closes on the second; the panel's close
    // button is the other way to close.
    const std::function<void()> closers[] = {[this] { controls->button.onClick(); },
                                             [this] { controls->panel.closeButton.onClick(); }};
    for (const auto& close : closers)
    {
        controls->button.onClick();
        EXPECT_TRUE(controls->panel.isVisible());
        EXPECT_TRUE(controls->isOpen());
        EXPECT_TRUE(analysing());
        close();
        EXPECT_FALSE(controls->panel.isVisible());
        EXPECT_FALSE(controls->isOpen());
        EXPECT_TRUE(silent());
    }
    // The panel is reopened before the controls are destroyed, so the check below shows that
    // destruction alone clears both flags.
    controls->button.onClick();
    controls.reset();
    EXPECT_TRUE(silent()) << "closing the window stops the analysis and the mute";
}

TEST_F(TunerControlsTest, TheTimerCopiesOnlyWhileOpenAndKeepsAnEditedReference)
{
    processor->tunerReferencePitch = 444.0f;
    controls->copyReading();
    // The label keeps its initial empty text because copyReading does nothing while the panel is
    // closed.
    EXPECT_EQ(controls->panel.referenceLabel.getText(), "") << "a closed panel is not updated";

    controls->button.onClick();
    controls->copyReading();
    EXPECT_FLOAT_EQ(controls->panel.referencePitch, 444.0f);
    EXPECT_EQ(controls->panel.referenceLabel.getText(), "A= 444 Hertz");

    // An edit goes the other way too: the accepted value is written into the processor's
    // tunerReferencePitch.
    controls->panel.referenceLabel.setText("446", juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(processor->tunerReferencePitch.load(), 446.0f);

    controls->panel.setBounds(0, 0, 400, 200);
    controls->panel.referenceLabel.showEditor();
    ASSERT_TRUE(controls->panel.referenceLabel.isBeingEdited());
    controls->panel.referenceLabel.getCurrentTextEditor()->setText("43");
    processor->tunerReferencePitch = 440.0f;
    // While the label's editor is open, copying a new processor reference leaves the typed text
    // alone.
    controls->copyReading();
    EXPECT_EQ(controls->panel.referenceLabel.getCurrentTextEditor()->getText(), "43");
}
} // namespace
