/*
 * Shows a red light that turns on at 0 dB and tracks a queue of clearing times. Each lighting call
 * appends now plus the hold time and starts the shared timer if it is idle. The timer removes
 * every due time, darkens the light if any came due, and waits for the next one. A click darkens
 * the light at once but leaves the queue unchanged.
 */
#include "gui/widgets/ClipIndicator.h"

namespace Gui
{
void clipIndicator::setClip(float levelDb)
{
    // The negated test also rejects NaN, which fails every comparison.
    if (!(levelDb >= 0.0f))
        return;
    lit = true;
    const auto now = juce::Time::getMillisecondCounter();
    clearingTimes.push_back(now + static_cast<juce::uint32>(holdMilliseconds));
    if (!isTimerRunning())
        waitForNextClearing(now);
}

void clipIndicator::timerCallback()
{
    const auto now = juce::Time::getMillisecondCounter();
    bool due = false;
    // The unsigned difference is read as a signed int, so the check stays correct when the
    // millisecond counter wraps around.
    while (!clearingTimes.empty() && static_cast<int>(clearingTimes.front() - now) <= 0)
    {
        clearingTimes.pop_front();
        due = true;
    }
    if (due)
    {
        lit = false;
        repaint();
    }
    waitForNextClearing(now);
}

void clipIndicator::waitForNextClearing(juce::uint32 now)
{
    if (clearingTimes.empty())
    {
        stopTimer();
        return;
    }
    // The wait is at least 1 ms, so a time that is already due still gets a callback.
    startTimer(juce::jmax(1, static_cast<int>(clearingTimes.front() - now)));
}

void clipIndicator::mouseDown(const juce::MouseEvent&)
{
    if (!lit)
        return;
    lit = false;
    repaint();
}

void clipIndicator::paint(juce::Graphics& g)
{
    g.setColour(lit ? juce::Colours::red : juce::Colours::black);
    g.fillRect(0, 0, getWidth(), juce::jmin(getHeight(), maxPaintedHeight));
}
} // namespace Gui
