#pragma once

#include <juce_core/juce_core.h>

// A user file named as the cabinet that could not be used, and why, in a player's words.
struct RefusedCabinetFile
{
    juce::String path;
    juce::String problem;
};
