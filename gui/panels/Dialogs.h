#pragma once

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

namespace Gui
{
// The questions and messages the panels put to the user. By default JUCE's asynchronous alert windows
// (hosts on Linux allow no modal loops), kept in front of the given component's window; tests put scripted
// answers in their place.
struct Dialogs
{
    using Answer = std::function<void(bool confirmed)>;

    std::function<void(const juce::String& title, const juce::String& message, Answer answer)> confirm;
    std::function<void(const juce::String& title, const juce::String& message)> inform;

    static Dialogs alertWindows(juce::Component& owner);
    // What a box of the owner is centred on: the plug-in window around it, so that the box lies over that
    // window rather than over a strip of it (and half over the host's window).
    static juce::Component& centreFor(juce::Component& owner);
};
} // namespace Gui
