/*
 * Renders the tuner display from the reading and reference pitch passed to show, which stores them
 * and repaints only when the picture changes. Static helpers turn a reading into the note, cents
 * and frequency texts that paint draws. paint and resized size everything as fractions of the
 * panel's width and height. The reference label is the only input: its edit is filtered, clamped
 * to the allowed range, passed to onReferenceChange and written back as text.
 */
#include "gui/panels/TunerPanel.h"

#include <algorithm>
#include <cmath>

namespace Gui
{
namespace
{
// Halves round away from zero, as the readings are shown.
long roundedAway(float value) { return std::lround(value); }

const juce::Colour needleInTune{0xFF56F97Cu};
const juce::Colour needleOutOfTune{0xFFF5A623u};
const juce::Colour quietText = juce::Colours::white.withAlpha(static_cast<juce::uint8>(0x73));
// A needle within this many cents of zero either way takes the in-tune colour: 4.9 does, 5.1 does
// not.
constexpr float inTuneCents = 5.0f;

// Each value is truncated toward zero, so 12.7 becomes 12.
juce::Rectangle<int> box(float x, float y, float width, float height)
{
    return {static_cast<int>(x), static_cast<int>(y), static_cast<int>(width), static_cast<int>(height)};
}

juce::Font defaultFont(float height, int style) { return juce::Font(height, style); }

// Whether two readings draw the same picture.
bool looksTheSame(const TunerReading& a, const TunerReading& b)
{
    // The floats are compared exactly, so any change in cents or frequency, however small, counts
    // as a new picture.
    return a.active == b.active && a.hasPitch == b.hasPitch && a.midiNote == b.midiNote && a.cents == b.cents &&
           a.frequencyHz == b.frequencyHz;
}
} // namespace

TunerPanel::TunerPanel()
{
    closeButton.setButtonText("X");
    closeButton.setColour(juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    closeButton.setColour(juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
    closeButton.setColour(juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
    closeButton.setColour(juce::TextButton::textColourOffId, juce::Colours::white);
    closeButton.setColour(juce::TextButton::textColourOnId, juce::Colours::white);
    closeButton.onClick = [this]
    {
        if (onClose != nullptr)
            onClose();
    };
    addAndMakeVisible(closeButton);

    referenceLabel.setEditable(true, false, false);
    referenceLabel.setJustificationType(juce::Justification::centredRight);
    referenceLabel.setColour(juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    referenceLabel.setColour(juce::Label::outlineColourId, juce::Colours::transparentBlack);
    referenceLabel.setColour(juce::Label::textColourId, quietText);
    referenceLabel.setColour(juce::Label::backgroundWhenEditingColourId, juce::Colour(0xFF222222u));
    referenceLabel.setColour(juce::Label::textWhenEditingColourId, juce::Colours::white);
    referenceLabel.onTextChange = [this] { applyReferenceEdit(); };
    addAndMakeVisible(referenceLabel);
}

bool TunerPanel::show(const TunerReading& newReading, float newReferencePitch)
{
    // The comparison runs before the stored reading is replaced; a change in reference pitch alone
    // also counts.
    const bool changed = !looksTheSame(reading, newReading) || referencePitch != newReferencePitch;
    reading = newReading;
    referencePitch = newReferencePitch;
    // Without this check, the editor timer's next call would overwrite text the user is still
    // typing.
    if (!referenceLabel.isBeingEdited())
        referenceLabel.setText(referenceText(referencePitch), juce::dontSendNotification);
    if (changed)
        repaint();
    return changed;
}

void TunerPanel::applyReferenceEdit()
{
    // Keeps only digits and points, so "A= 442 Hertz" becomes "442". Text with no digits reads as
    // 0, which the clamp raises to the lowest reference.
    const auto digits = referenceLabel.getText().retainCharacters("0123456789.");
    const float hertz = juce::jlimit(lowestReferenceHz, highestReferenceHz, digits.getFloatValue());
    if (onReferenceChange != nullptr)
        onReferenceChange(hertz);
    // Shows the value actually applied, so typing 460 shows "A= 448 Hertz". No notification is
    // sent, so this method does not run again.
    referenceLabel.setText(referenceText(hertz), juce::dontSendNotification);
}

float TunerPanel::needlePosition(float cents)
{
    // Beyond ±50 cents the needle stays at the bar's ends. Within that range, -50 maps to 0, 0 to
    // 0.5 and +25 to 0.75.
    if (cents > 50.0f)
        return 1.0f;
    if (cents < -50.0f)
        return 0.0f;
    return (50.0f + cents) / 100.0f;
}

juce::String TunerPanel::noteText(const TunerReading& reading)
{
    if (!reading.hasPitch)
        return "--";
    // A note number outside 0–127 shows "?" instead of being passed to the name lookup.
    if (reading.midiNote < 0 || reading.midiNote > 127)
        return "?";
    return TunerProcessor::midiNoteToName(reading.midiNote);
}

juce::String TunerPanel::centsText(const TunerReading& reading)
{
    if (!reading.hasPitch)
        return "-- Cents";
    // The clamp comes before rounding, so the text stays on the bar's scale: 63.4 shows "+50
    // Cents", 2.5 shows "+3 Cents", and 0 shows "0 Cents" with no sign.
    const auto cents = roundedAway(juce::jlimit(-50.0f, 50.0f, reading.cents));
    return (cents > 0 ? "+" : "") + juce::String(cents) + " Cents";
}

juce::String TunerPanel::frequencyText(const TunerReading& reading)
{
    if (!reading.hasPitch)
        return "-- Hertz";
    return juce::String(roundedAway(reading.frequencyHz)) + " Hertz";
}

juce::String TunerPanel::referenceText(float hertz) { return "A= " + juce::String(roundedAway(hertz)) + " Hertz"; }

void TunerPanel::resized()
{
    const auto width = static_cast<float>(getWidth());
    const auto height = static_cast<float>(getHeight());
    // The close button's side is 10% of the height but at least 18 pixels: a panel 150 high gives
    // 15, raised to 18. The button sits against a right margin of 3.5% of the width.
    const float right = width - 0.035f * width;
    const int size = std::max(18, static_cast<int>(0.1f * height));
    closeButton.setBounds(static_cast<int>(right - static_cast<float>(size)), static_cast<int>(0.015f * height), size,
                          size);
    referenceLabel.setFont(defaultFont(0.05f * height, juce::Font::plain));
    // The reference label sits at the bottom right, 24% of the width across, starting 90% of the
    // way down.
    referenceLabel.setBounds(static_cast<int>(right - 0.24f * width), static_cast<int>(0.9f * height),
                             static_cast<int>(0.24f * width), static_cast<int>(0.07f * height));
}

void TunerPanel::paint(juce::Graphics& g)
{
    const auto width = static_cast<float>(getWidth());
    const auto height = static_cast<float>(getHeight());
    const float margin = 0.035f * width;
    const float barWidth = width - 2.0f * margin;
    const float barTop = 0.5f * height;
    const float barHeight = 0.14f * height;

    g.setColour(juce::Colour(0xFF000000u));
    g.fillRoundedRectangle(0.0f, 0.0f, width, height, 8.0f);
    g.setColour(juce::Colour(0xFF2E2E2Eu));
    // The half-pixel offset lands the one-pixel border on whole pixels; the max calls keep a panel
    // narrower than a pixel from giving a negative size.
    g.drawRoundedRectangle(0.5f, 0.5f, std::max(width - 1.0f, 0.0f), std::max(height - 1.0f, 0.0f), 8.0f, 1.0f);

    g.setColour(juce::Colours::white);
    g.setFont(defaultFont(0.075f * height, juce::Font::bold));
    g.drawText("TUNER", box(margin, 0.02f * height, width - 2.0f * margin, 0.1f * height),
               juce::Justification::centred);

    // The note name is drawn at half opacity when there is no pitch.
    g.setColour(reading.hasPitch ? juce::Colours::white
                                 : juce::Colours::white.withAlpha(static_cast<juce::uint8>(0x80)));
    g.setFont(defaultFont(0.26f * height, juce::Font::bold));
    // The note box is 42% of the width, and its left edge is half of the remaining 58%, which
    // centres it.
    g.drawText(noteText(reading), box(0.5f * (width - 0.42f * width), 0.15f * height, 0.42f * width, 0.3f * height),
               juce::Justification::centred);

    const juce::Rectangle<float> bar{margin, barTop, barWidth, barHeight};
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xFF3A3A3Au), margin, barTop, juce::Colour(0xFF1E1E1Eu), margin,
                                           barTop + barHeight, false));
    g.fillRoundedRectangle(bar, 4.0f);
    g.setColour(juce::Colour(0xFF4A4A4Au));
    g.drawRoundedRectangle(bar, 4.0f, 1.0f);

    // A tall tick marks 0 cents and shorter ticks mark ±25 cents, each 1.5 pixels wide and centred
    // on its position.
    g.setColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(0x4C)));
    g.fillRect(margin + 0.5f * barWidth - 0.75f, barTop + 0.12f * barHeight, 1.5f, 0.76f * barHeight);
    for (const float quarter : {0.25f, 0.75f})
        g.fillRect(margin + quarter * barWidth - 0.75f, barTop + 0.28f * barHeight, 1.5f, 0.44f * barHeight);

    // The needle is 4 pixels wide and centred on its position. For a bar of width 300 with margin
    // 10.5 and +10 cents, the position is 0.6 and the left edge is 10.5 + 180 - 2.
    if (reading.active && reading.hasPitch)
    {
        g.setColour(std::abs(reading.cents) <= inTuneCents ? needleInTune : needleOutOfTune);
        g.fillRoundedRectangle(margin + needlePosition(reading.cents) * barWidth - 2.0f, barTop + 0.1f * barHeight,
                               4.0f, 0.8f * barHeight, 1.5f);
    }

    g.setColour(quietText);
    g.setFont(defaultFont(0.039f * height, juce::Font::plain));
    const float scaleTop = barTop + barHeight + 0.005f * height;
    g.drawText("-50 Cents", box(margin, scaleTop, 0.4f * barWidth, 0.07f * height), juce::Justification::centredLeft);
    g.drawText("+50 Cents", box(margin + 0.6f * barWidth, scaleTop, 0.4f * barWidth, 0.07f * height),
               juce::Justification::centredRight);

    // The cents and frequency lines share a centred box 34% of the width across, stacked inside a
    // band that starts at 72% of the height and is 20% high.
    const float textX = 0.5f * (width - 0.34f * width);
    g.setColour(juce::Colours::white);
    g.setFont(defaultFont(0.064f * height, juce::Font::plain));
    g.drawText(centsText(reading),
               box(textX, 0.72f * height + 0.08f * 0.2f * height, 0.34f * width, 0.44f * 0.2f * height),
               juce::Justification::centred);
    g.setFont(defaultFont(0.054f * height, juce::Font::plain));
    g.drawText(frequencyText(reading),
               box(textX, 0.72f * height + 0.5f * 0.2f * height, 0.34f * width, 0.42f * 0.2f * height),
               juce::Justification::centred);
}
} // namespace Gui
