/*
 * Parses the render tool's command line into HostOptions, reading arguments from left to right.
 * Options that take a value consume the next argument, and every other argument that is not an
 * option is a file name. Exactly two file names must remain, the input and then the output, and
 * both are resolved against the working directory. Any error returns at once with a message and no
 * options. --help returns as soon as it is reached.
 */
#include "host/HostOptions.h"

#include <cmath>
#include <cstdlib>

namespace Host
{
std::optional<double> parseNumber(const juce::String& text)
{
    const auto trimmed = text.trim();
    // The character filter refuses text that strtod would otherwise read, such as hex, inf or nan,
    // before strtod sees it.
    if (trimmed.isEmpty() || !trimmed.containsOnly("0123456789+-.eE"))
        return std::nullopt;
    const auto* const start = trimmed.toRawUTF8();
    char* end = nullptr;
    const double value = std::strtod(start, &end);
    // end must reach the terminator: "1-2" passes the filter, but strtod stops at the '-', so it
    // is refused here. isfinite rejects overflow such as 1e999.
    if (end == start || *end != '\0' || !std::isfinite(value))
        return std::nullopt;
    return value;
}

namespace
{
std::optional<ParameterSetting> parseSetting(const juce::String& text)
{
    const int equals = text.indexOfChar('=');
    // equals <= 0 refuses both a missing '=' (-1) and an empty id ("=5").
    if (equals <= 0)
        return std::nullopt;
    // Only the first '=' splits, so a value may contain '='. Both sides are trimmed, so "input
    // gain = 3" gives the id "input gain".
    ParameterSetting setting{text.substring(0, equals).trim(), text.substring(equals + 1).trim()};
    if (setting.id.isEmpty() || setting.value.isEmpty())
        return std::nullopt;
    return setting;
}

ParsedOptions refuse(const juce::String& message) { return {std::nullopt, message, false}; }
} // namespace

juce::String usageText(const juce::String& programName)
{
    // The block limits come from HostOptions, so the help text matches the check in parseOptions.
    return "Usage: " + programName +
           " [options] <input.wav> <output.wav>\n"
           "\n"
           "Plays a mono or stereo WAV file through Kez Tavix block by block, as a plug-in host does,\n"
           "and writes the stereo result as a 24-bit WAV file at the input's sample rate.\n"
           "The output is written under a temporary name beside it and replaces it only when complete.\n"
           "\n"
           "Options (applied in this order, before playback starts):\n"
           "  --state <file>        restore a saved state block\n"
           "  --preset <name>       load a factory or user preset by name\n"
           "  --set \"<id>=<value>\"  set a parameter by its id, in the parameter's own units\n"
           "                        (e.g. --set \"input gain=3\", --set \"is amp 1=false\"); repeatable\n"
           "  --block <frames>      block size, 1 to " +
           juce::String(HostOptions::maxBlockSize) + " (default " + juce::String(HostOptions::defaultBlockSize) +
           ")\n"
           "  --tempo <bpm>         tempo the play head reports, for the delay (default 120)\n"
           "  --float               write 32-bit float samples, which never clip, instead of 24-bit ones\n"
           "  --help                show this text\n";
}

juce::StringArray argumentsFromUtf8(int count, const char* const* arguments)
{
    juce::StringArray strings;
    // Each argument is decoded as UTF-8; count must not exceed the array's length.
    for (int i = 0; i < count; ++i)
        strings.add(juce::String::fromUTF8(arguments[i]));
    return strings;
}

ParsedOptions parseOptions(const juce::StringArray& arguments)
{
    HostOptions options;
    juce::StringArray files;
    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];
        // Returns at once, so arguments after --help are never checked. An earlier error has
        // already returned.
        if (argument == "--help" || argument == "-h")
            return {std::nullopt, {}, true};
        if (argument == "--float")
        {
            options.floatOutput = true;
            continue;
        }

        const bool takesValue = argument == "--state" || argument == "--preset" || argument == "--set" ||
                                argument == "--block" || argument == "--tempo";
        if (!takesValue)
        {
            // A lone "-" counts as a file name, not an option.
            if (argument.startsWith("-") && argument != "-")
                return refuse("unknown option " + argument.quoted());
            files.add(argument);
            continue;
        }
        if (i + 1 >= arguments.size())
            return refuse(argument + " needs a value");
        // ++i consumes the value even when it starts with '-', so "--tempo -5" reaches the tempo
        // check and is refused there.
        const auto value = arguments[++i];

        // A later --state or --preset replaces an earlier one, while --set settings pile up in
        // order.
        if (argument == "--state")
            options.stateFile = juce::File::getCurrentWorkingDirectory().getChildFile(value);
        else if (argument == "--preset")
            options.presetName = value;
        else if (argument == "--set")
        {
            const auto setting = parseSetting(value);
            if (!setting)
                return refuse("--set takes \"<id>=<value>\", got " + value.quoted());
            options.settings.push_back(*setting);
        }
        else if (argument == "--block")
        {
            const auto frames = parseNumber(value);
            // Fractions and out-of-range counts are refused: "512.0" passes as 512 and "1e3" as
            // 1000, but "0.5" fails.
            if (!frames || *frames != std::floor(*frames) || *frames < 1 || *frames > HostOptions::maxBlockSize)
                return refuse("--block takes a whole number of frames from 1 to " +
                              juce::String(HostOptions::maxBlockSize) + ", got " + value.quoted());
            options.blockSize = static_cast<int>(*frames);
        }
        else
        {
            const auto bpm = parseNumber(value);
            if (!bpm || *bpm <= 0.0 || *bpm > 999.0)
                return refuse("--tempo takes beats per minute above 0 and up to 999, got " + value.quoted());
            options.tempo = *bpm;
        }
    }

    if (files.size() != 2)
        return refuse("expected an input and an output WAV file, got " + juce::String(files.size()) +
                      " file argument(s)");
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    options.inputFile = cwd.getChildFile(files[0]);
    options.outputFile = cwd.getChildFile(files[1]);
    // This compares resolved path names, so "out.wav" and "./out.wav" match.
    if (options.inputFile == options.outputFile)
        return refuse("the output file must not be the input file");
    return {options, {}, false};
}
} // namespace Host
