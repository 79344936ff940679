#pragma once

#include <deque>

#include "gui/widgets/HorizontalMeter.h"

namespace Gui
{
// A light above a meter: red from a level of 0 dB until five seconds after each lighting call, or
// until it is clicked. Every lighting call schedules its own clearing, and each clearing darkens the
// light whenever it comes due, even when a later call lit it again.
class clipIndicator : public HorizontalMeter, private juce::Timer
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

    // One timer serves all pending clearings, so sustained clipping costs no timer per poll; being a
    // member, it dies with the light.
    void timerCallback() override;
    void waitForNextClearing(juce::uint32 now);

    bool lit = false;
    std::deque<juce::uint32> clearingTimes;
};
} // namespace Gui
