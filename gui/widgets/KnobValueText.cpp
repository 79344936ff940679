/*
 * Finds the main knob's title line from its parameter, then formats the value by matching that
 * exact title, trailing newline included, so knobTitle and valueLine must spell every title the
 * same way. Amp gain shows one decimal, the four mix knobs show a rounded percentage, the two tone
 * knobs show their place across -6..+6 as a percentage, and the gate shows its dB value.
 */
#include "gui/widgets/KnobValueText.h"

#include <cmath>

#include "plugin/ParameterIds.h"

namespace
{
juce::String valueLine(const juce::String& title, float value)
{
    if (title == "AMP 1\n" || title == "AMP 2\n")
        return juce::String(value, 1);
    if (title == "REVERB\n" || title == "DELAY\n" || title == "CHORUS\n" || title == "COMPRESSOR\n")
    {
        // Rounded: a value snapped to its 0.01 step, such as 0.29999998 for 0.3, reads as the step it is.
        const auto percent = static_cast<int>(std::lround(value * 100.0f));
        // A value of 0.26 reads 26%, and 0.004 rounds to 0 and reads Off, as does any negative
        // value.
        return percent <= 0 ? juce::String("Off") : juce::String(percent) + "%";
    }
    if (title == "UNDERTOW\n" || title == "SHIMMER\n")
    {
        // A tone knob runs from -6 to +6; halves round to the even neighbour.
        const auto percent = std::nearbyint((value + 6.0f) / 12.0f * 100.0f);
        // A value of -1 gives 5/12·100 = 41.67, shown as 42%. jlimit keeps values outside -6..+6
        // within 0..100%.
        return juce::String(static_cast<int>(juce::jlimit(0.0f, 100.0f, percent))) + "%";
    }
    if (title == "GATE\n")
        return static_cast<double>(value) < -99.9 ? juce::String("OFF") : juce::String(value, 1) + " dB";
    // An unknown title gives an empty value line.
    return {};
}
} // namespace

void makeDisplayString(const juce::String& title, float value, juce::AttributedString* titleOut,
                       juce::AttributedString* valueOut)
{
    // Both outputs are cleared first, so a repeated call replaces the text instead of adding to
    // it.
    titleOut->clear();
    valueOut->clear();
    titleOut->append(title);
    valueOut->append(valueLine(title, value));
}

juce::String knobTitle(const juce::String& parameterID, bool ampOneSelected)
{
    if (parameterID == ParameterIds::reverb)
        return "REVERB\n";
    if (parameterID == ParameterIds::delayMix)
        return "DELAY\n";
    if (parameterID == ParameterIds::chorusMix)
        return "CHORUS\n";
    if (parameterID == ParameterIds::compressor)
        return "COMPRESSOR\n";
    if (parameterID == ParameterIds::eq1)
        return "UNDERTOW\n";
    if (parameterID == ParameterIds::eq2)
        return "SHIMMER\n";
    if (parameterID == ParameterIds::noiseGate)
        return "GATE\n";
    // The amp gain title depends on which amp is selected, not on the parameter alone.
    if (parameterID == ParameterIds::ampGain)
        return ampOneSelected ? "AMP 1\n" : "AMP 2\n";
    return {};
}
