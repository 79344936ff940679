#include "host/HostOptions.h"

namespace
{
juce::File fileArgument(const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile(path);
}
} // namespace

std::optional<juce::String> HostOptions::parse(const juce::StringArray& arguments)
{
    bool haveInput = false, haveOutput = false;
    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& flag = arguments[i];
        if (!flag.startsWith("--"))
        {
            // Positional form: input, then output.
            if (haveOutput)
                return "unexpected argument " + flag;
            (haveInput ? output : input) = fileArgument(flag);
            (haveInput ? haveOutput : haveInput) = true;
            continue;
        }
        if (i + 1 >= arguments.size())
            return "missing value after " + flag;
        const auto value = arguments[++i];
        if (flag == "--in")
        {
            input = fileArgument(value);
            haveInput = true;
        }
        else if (flag == "--out")
        {
            output = fileArgument(value);
            haveOutput = true;
        }
        else if (flag == "--block")
        {
            blockSize = value.getIntValue();
            if (blockSize < 1 || blockSize > 65536 || !value.containsOnly("0123456789"))
                return "block size must be a whole number from 1 to 65536";
        }
        else if (flag == "--state")
            state = fileArgument(value);
        else if (flag == "--preset")
            preset = value;
        else if (flag == "--set")
        {
            const auto id = value.upToLastOccurrenceOf("=", false, false).trim();
            const auto number = value.fromLastOccurrenceOf("=", false, false).trim();
            if (!value.contains("=") || id.isEmpty() || number.isEmpty()
                || !number.containsOnly("0123456789.-+eE"))
                return "--set expects <parameter id>=<number>, got: " + value;
            parameters.emplace_back(id, number.getFloatValue());
        }
        else
            return "unknown option " + flag;
    }
    if (!haveInput || !haveOutput)
        return juce::String("both --in and --out are needed");
    return std::nullopt;
}
