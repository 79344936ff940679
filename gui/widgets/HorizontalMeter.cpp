/*
 * Paints a black field, then a white bar that rises from the bottom edge.
 */
#include "gui/widgets/HorizontalMeter.h"

namespace Gui
{
void HorizontalMeter::paint(juce::Graphics& g)
{
    const auto w = static_cast<float>(getWidth());
    const auto h = static_cast<float>(getHeight());
    g.setColour(juce::Colours::black);
    g.fillRect(0.0f, 0.0f, w, h);

    // For example, -27 dB at a height of 66 px gives (−27+60)·66/66 = 33 px. jmin caps levels
    // above +6 dB at full height.
    const float barHeight = juce::jmin((level - floorDb) * h / spanDb, h);
    if (barHeight > 0.0f)
    {
        g.setColour(juce::Colours::white);
        g.fillRect(0.0f, h - barHeight, w, barHeight);
    }
}
} // namespace Gui
