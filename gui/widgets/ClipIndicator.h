#pragma once

#include "gui/widgets/HorizontalMeter.h"

namespace Gui
{
// A light above a meter: red from a level of 0 dB until five seconds after each lighting call, or
// until it is clicked.
class clipIndicator : public HorizontalMeter
{
public:
    static constexpr int holdMilliseconds = 5000;

    // Lights for a level of 0 dB or more and schedules the clearing; the owner repaints.
    void setClip(float levelDb);
    bool isLit() const { return lit; }

    void mouseDown(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;

private:
    static constexpr int maxPaintedHeight = 20;

    bool lit = false;
};
} // namespace Gui
