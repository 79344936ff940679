#include "gui/widgets/ClipIndicator.h"

namespace Gui
{
void clipIndicator::setClip(float levelDb)
{
    if (!(levelDb >= 0.0f))
        return;
    lit = true;
    // The clearing may outlive the window; it only holds a weak reference.
    juce::Timer::callAfterDelay(holdMilliseconds,
                                [light = juce::Component::SafePointer<clipIndicator>(this)]
                                {
                                    if (light != nullptr)
                                    {
                                        light->lit = false;
                                        light->repaint();
                                    }
                                });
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
