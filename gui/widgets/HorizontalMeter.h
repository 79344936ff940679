#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Gui
{
// A level bar that rises from the bottom, linear in dB from -60 dB (empty) to +6 dB (full). It shows the
// level its owner last wrote, with no ballistics of its own.
class HorizontalMeter : public juce::Component
{
public:
    static constexpr float floorDb = -60.0f;
    static constexpr float spanDb = 66.0f;

    void paint(juce::Graphics& g) override;

    float level = floorDb;
};
} // namespace Gui
