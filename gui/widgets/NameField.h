#pragma once

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

namespace Gui::TavixMenu
{
// A rounded field showing the current selection, with a chevron; a click asks its owner to open a menu.
class NameField : public juce::Component
{
public:
    // The text and chevron areas of a field, in the field's own pixels.
    struct Layout
    {
        juce::Rectangle<int> textArea;
        juce::Point<float> chevronCentre;
        float chevronSize = 0.0f;
    };

    NameField();
    ~NameField() override = default;

    void mouseEnter(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;

    Layout layout() const;

    // Opens the menu below the field, marked open until a choice or a dismissal arrives; onResult runs
    // only while the field, and so its owner, still exists.
    void showMenu(juce::PopupMenu menu, std::function<void(int)> onResult);

    std::function<void()> onClick;
    juce::String text;
    bool menuOpen = false;
    bool hovered = false;
    float fontHeight = 20.0f;
    float cornerRadius = 5.0f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(NameField)
};
} // namespace Gui::TavixMenu
