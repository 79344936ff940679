/*
 * Declares the link. Its fields are public and are read each time paint or a mouse handler runs,
 * so text, justification, fontHeight or onClick set later show at the next repaint.
 */
#pragma once

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

namespace Gui::TavixMenu
{
// A clickable text; disabled links serve as separators and ignore the mouse.
class TextLink : public juce::Component
{
public:
    TextLink(juce::String linkText, juce::Justification linkJustification, bool isEnabled);
    ~TextLink() override = default;

    void mouseEnter(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;

    juce::Colour textColour() const;

    std::function<void()> onClick;
    juce::String text;
    juce::Justification justification;
    // The cursor and click interception follow enabled only in the constructor; changing it later
    // does not change them.
    bool enabled;
    bool hovered = false;
    float fontHeight = 16.0f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TextLink)
};
} // namespace Gui::TavixMenu
