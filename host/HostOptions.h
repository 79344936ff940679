#pragma once

#include <optional>
#include <utility>
#include <vector>

#include <juce_core/juce_core.h>

// What the command line asks the host to do.
struct HostOptions
{
    juce::File input;
    juce::File output;
    int blockSize = 512;
    std::optional<juce::File> state;
    std::optional<juce::String> preset;
    std::vector<std::pair<juce::String, float>> parameters;

    static constexpr const char* usage =
        "usage: kez_host [options] <input.wav> <output.wav>   (or --in <input.wav> --out <output.wav>)\n"
        "options: --block <frames>  --state <saved state file>  --preset <factory preset name>\n"
        "         --set \"<parameter id>=<value>\" (repeatable)\n"
        "Plays a mono or stereo WAV file through the plug-in and writes the stereo result as a WAV file.\n"
        "Parameters are set after the state and the preset; a new \"amp gain\" re-selects the amp model as\n"
        "the main knob does.\n";

    // Returns an error message, or nothing when the arguments are complete and valid.
    std::optional<juce::String> parse(const juce::StringArray& arguments);
};
