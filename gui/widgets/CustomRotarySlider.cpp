/*
 * Draws a rotary knob as a lit arc with a glow and a fading trail, under a picture that rotates
 * with the value. Everything is sized to the knob's bounds and swept in proportion to its value.
 * Value changes update two labels with the knob's title and value text, unless a preset name shown
 * there should stay. Only changes made during a user's drag are written to the parameter.
 * startedDragging and stoppedDragging keep the count of active drags. setResetValueFromParameter
 * chooses the Alt-double-click value.
 */
#include "gui/widgets/CustomRotarySlider.h"

#include <array>
#include <cmath>

#include "gui/EditorKeys.h"
#include "gui/ParameterWrite.h"
#include "gui/widgets/KnobValueText.h"
#include "plugin/Constants.h"
#include "plugin/PluginProcessor.h"

namespace
{
constexpr int glowLayers = 40;
constexpr float arcStart = -2.356194490192345f;
constexpr float fullSweep = 4.71238898038469f;
constexpr float arcInset = 0.093f;
const juce::Colour trailColour(0xFFE59272);

// Layer i of the glow: 0.95 e^(-0.12 i) opacity over a band 0.012 e^(0.06 i) wide.
const std::array<float, glowLayers> opacityValues = []
{
    // Opacity falls from 0.95 at layer 0 to about 0.009 at layer 39.
    std::array<float, glowLayers> values{};
    for (int i = 0; i < glowLayers; ++i)
        values[static_cast<size_t>(i)] = static_cast<float>(0.95 * std::exp(-0.12 * i));
    return values;
}();
const std::array<float, glowLayers> eq1Values = []
{
    // The band widths rise from 0.012 at layer 0 to about 0.125 at layer 39. Each is added to the
    // ring's inner proportion.
    std::array<float, glowLayers> values{};
    for (int i = 0; i < glowLayers; ++i)
        values[static_cast<size_t>(i)] = static_cast<float>(0.012 * std::exp(0.06 * i));
    return values;
}();

juce::uint8 alphaByte(float fraction)
{
    // Clamps to 0–255 and rounds to the nearest step: 0.2 gives 51.
    if (fraction <= 0.0f)
        return 0;
    if (fraction >= 1.0f)
        return 255;
    return static_cast<juce::uint8>(std::nearbyint(255.0f * fraction));
}

void fillPiece(juce::Graphics& g, juce::Rectangle<float> box, float from, float to, float innerProportion)
{
    juce::Path piece;
    piece.addPieSegment(box, from, to, innerProportion);
    g.fillPath(piece);
}

// Both gain knobs get the thicker ring and a plain dB label instead of the title and value text.
bool isGainKnob(const juce::String& id) { return id == ParameterIds::inputGain || id == ParameterIds::outputGain; }
} // namespace

CustomRotarySlider::CustomRotarySlider(const void* imageData, int imageSize, EqAudioProcessor& owner,
                                       juce::AudioProcessorValueTreeState& parameterTree, juce::Label* first,
                                       juce::Label* second)
    : image(juce::ImageFileFormat::loadFrom(imageData, static_cast<size_t>(imageSize))), processor(&owner),
      tree(&parameterTree), firstLabel(first), secondLabel(second)
{
    setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
    setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
}

CustomRotarySlider::~CustomRotarySlider() = default;

void CustomRotarySlider::setResetValueFromParameter(const juce::String& id)
{
    auto* parameter = tree->getParameter(id);
    if (parameter == nullptr)
    {
        // Without the parameter, Alt-double-click reset is turned off.
        setDoubleClickReturnValue(false, 0.0, juce::ModifierKeys::altModifier);
        return;
    }
    // The default is stored normalised, so it is converted to the parameter's range. The noise
    // gate resets to -100, and parameters listed in resetToZero reset to 0.
    double resetValue = parameter->convertFrom0to1(parameter->getDefaultValue());
    if (id == ParameterIds::noiseGate)
        resetValue = -100.0;
    else if (EditorKeys::resetToZero.contains(id))
        resetValue = 0.0;
    setDoubleClickReturnValue(true, resetValue, juce::ModifierKeys::altModifier);
}

int CustomRotarySlider::trailRingCount(float ringRadius, float ringProportion)
{
    // The trail is 4.5 times the lit band, with about one ring per 1.2 pixels, capped at 18.
    // Radius 50 at proportion 0.96 gives a width of 9 and 8 rings. Fewer than 6 rings becomes 5.
    const float trailWidth = (1.0f - ringProportion) * ringRadius * 4.5f;
    const int count = juce::jmin(static_cast<int>(std::nearbyint(trailWidth / 1.2f)), 18);
    return count < 6 ? 5 : count;
}

// The taper is 45% of the sweep, at most 0.14 radians: a sweep of 0.2 tapers 0.09 at each end.
float CustomRotarySlider::trailTaper(float sweep) { return juce::jmin(0.45f * sweep, 0.14f); }

void CustomRotarySlider::paint(juce::Graphics& g)
{
    const auto w = static_cast<float>(getWidth());
    const auto h = static_cast<float>(getHeight());
    const float inset = arcInset * w;
    const juce::Rectangle<float> arcBox(inset, inset, juce::jmax(0.0f, w - 2.0f * inset),
                                        juce::jmax(0.0f, h - 2.0f * inset));
    const auto proportion = static_cast<float>((getValue() - getMinimum()) / (getMaximum() - getMinimum()));
    const float sweep = proportion * fullSweep;
    const float ringProportion = isGainKnob(parameterID) ? 0.9f : 0.96f;

    // At the minimum value the sweep is 0 and no arc, glow or trail is drawn.
    if (sweep > 0.0f)
    {
        // The glow, trail and solid arc are drawn in that order, so the solid arc is on top; the
        // picture is drawn after them and covers them all.
        for (size_t i = 0; i < glowLayers; ++i)
        {
            g.setColour(Constants::lightColour.withAlpha(alphaByte(opacityValues[i])));
            fillPiece(g, arcBox, arcStart, arcStart + sweep, ringProportion + eq1Values[i]);
        }
        paintTrail(g, arcBox, arcStart, sweep, ringProportion);
        g.setColour(Constants::lightColour.withAlpha(static_cast<juce::uint8>(255)));
        fillPiece(g, arcBox, arcStart, arcStart + sweep, ringProportion);
    }

    // The rotation is about the centre and ends at the arc's far end, so the picture turns with
    // the value.
    if (image.isValid())
        g.drawImageTransformed(image, juce::AffineTransform::scale(w / static_cast<float>(image.getWidth()),
                                                                   h / static_cast<float>(image.getHeight()))
                                          .rotated(arcStart + sweep, w / 2.0f, h / 2.0f));
}

void CustomRotarySlider::paintTrail(juce::Graphics& g, juce::Rectangle<float> arcBox, float start, float sweep,
                                    float ringProportion) const
{
    const float radius = arcBox.getWidth() / 2.0f;
    const float trailWidth = (1.0f - ringProportion) * radius * 4.5f;
    const int rings = trailRingCount(radius, ringProportion);
    const float step = trailWidth / static_cast<float>(rings);
    const float taper = trailTaper(sweep);
    const float end = start + sweep;

    for (int i = 0; i < rings; ++i)
    {
        const float grow = static_cast<float>(i + 1) * step;
        auto ringBox = arcBox.expanded(grow);
        ringBox.setSize(juce::jmax(0.0f, ringBox.getWidth()), juce::jmax(0.0f, ringBox.getHeight()));
        // Ring i covers the band from radius + i·step to radius + (i+1)·step; with radius 50 and
        // step 1.125, ring 0 runs from 50 to 51.125.
        const float inner = (radius + static_cast<float>(i) * step) / (radius + grow);
        // Opacity falls with distance: 0.6·(1 − (i+1)/rings)^1.5, so the outermost ring is 0 and
        // is skipped.
        const auto alpha = 0.6f * std::pow(1.0f - static_cast<float>(i + 1) / static_cast<float>(rings), 1.5f);

        // The untapered middle is drawn only when the two tapers do not meet.
        if (start + taper < end - taper && alpha > 0.001f)
        {
            g.setColour(trailColour.withAlpha(alphaByte(alpha)));
            fillPiece(g, ringBox, start + taper, end - taper, inner);
        }
        // Both ends of the trail fade in four steps over the taper.
        for (int j = 0; j < 4; ++j)
        {
            // Steps 0–3 get 1/8, 3/8, 5/8 and 7/8 of the ring's opacity, so each end is dimmest at
            // the very tip.
            const float pieceAlpha = (static_cast<float>(j) + 0.5f) / 4.0f * alpha;
            if (pieceAlpha <= 0.001f)
                continue;
            g.setColour(trailColour.withAlpha(alphaByte(pieceAlpha)));
            const float near = static_cast<float>(j) * taper / 4.0f;
            const float far = static_cast<float>(j + 1) * taper / 4.0f;
            // A zero taper makes every piece empty, so none is drawn.
            if (start + far > start + near)
                fillPiece(g, ringBox, start + near, start + far, inner);
            if (end - near > end - far)
                fillPiece(g, ringBox, end - far, end - near, inner);
        }
    }
}

void CustomRotarySlider::startedDragging()
{
    // presetApplied is cleared when a drag starts, so the labels follow the knob instead of
    // keeping a preset name.
    ++userGestureDepth;
    processor->presetApplied = false;
}

// The count never goes below zero, even if stoppedDragging comes without a matching start.
void CustomRotarySlider::stoppedDragging() { userGestureDepth = juce::jmax(0, userGestureDepth - 1); }

void CustomRotarySlider::valueChanged()
{
    const double value = getValue();
    // Only the user's own change is written. A value from the parameter (its attachment, a restore, the
    // host, a preset) is shown only: an attachment made off the message thread calls this with the knob's
    // clamped initial value before the parameter's value can arrive.
    if (parameterID == ParameterIds::ampGain && userGestureDepth > 0)
    {
        // The model selection reads the parameter, which the attachment only writes after this call.
        writeParameter(*tree, ParameterIds::ampGain, static_cast<float>(value));
        // setAmp reads the amp gain just written above.
        processor->setAmp();
    }
    if (isGainKnob(parameterID))
    {
        if (firstLabel != nullptr)
            firstLabel->setText(juce::String(value, 1) + " dB", juce::dontSendNotification);
        return;
    }

    juce::AttributedString title, valueText;
    // The amp flag picks which title the knob shows.
    const bool ampOne = tree->getRawParameterValue(ParameterIds::isAmp1)->load() > 0.5f;
    makeDisplayString(knobTitle(parameterID, ampOne), static_cast<float>(value), &title, &valueText);
    // A preset name shown in the labels stays while the knob moves without being held.
    const bool keepPresetName = processor->presetApplied && !isMouseButtonDown();
    if (!keepPresetName && !processor->editorRestoring)
    {
        if (firstLabel != nullptr)
            firstLabel->setText(title.getText(), juce::dontSendNotification);
        if (secondLabel != nullptr)
            secondLabel->setText(valueText.getText(), juce::dontSendNotification);
    }
    // Cleared on every call, so a restore suppresses the label update for one value change only.
    processor->editorRestoring = false;
}
