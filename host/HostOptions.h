#pragma once

#include <optional>
#include <vector>

#include <juce_core/juce_core.h>

namespace Host
{
struct ParameterSetting
{
    juce::String id;
    juce::String value;
};

struct HostOptions
{
    static constexpr int defaultBlockSize = 512;
    static constexpr int maxBlockSize = 65536;

    juce::File inputFile;
    juce::File outputFile;
    int blockSize = defaultBlockSize;
    double tempo = 120.0;
    bool floatOutput = false; // 32-bit float samples instead of 24-bit integers
    std::optional<juce::File> stateFile;
    std::optional<juce::String> presetName;
    std::vector<ParameterSetting> settings;
};

// Either the options or the message that explains why the command line was refused.
struct ParsedOptions
{
    std::optional<HostOptions> options;
    juce::String error;
    bool helpRequested = false;
};

// A finite decimal number with nothing else around it but blanks.
std::optional<double> parseNumber(const juce::String& text);

// The command line as strings: Linux passes each argument as the UTF-8 bytes that were typed, which a
// plain juce::String would read as Latin-1 and so miss presets, parameters and files with such names.
juce::StringArray argumentsFromUtf8(int count, const char* const* arguments);

ParsedOptions parseOptions(const juce::StringArray& arguments);
juce::String usageText(const juce::String& programName);
} // namespace Host
