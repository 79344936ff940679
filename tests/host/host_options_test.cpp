#include <gtest/gtest.h>

#include "host/HostOptions.h"

namespace
{
Host::ParsedOptions parse(std::initializer_list<const char*> arguments)
{
    juce::StringArray list;
    for (const auto* argument : arguments)
        list.add(argument);
    return Host::parseOptions(list);
}

TEST(HostOptions, ReadsEveryOptionInOrder)
{
    const auto parsed =
        parse({"--block", "256", "--set", "input gain=3", "--state", "saved.bin", "--set", " is amp 1 = false ",
               "--preset", "Neo Soul", "--tempo", "90.5", "--float", "in.wav", "out/result.wav"});
    ASSERT_TRUE(parsed.options) << parsed.error;
    const auto& options = *parsed.options;
    EXPECT_EQ(options.blockSize, 256);
    EXPECT_EQ(options.tempo, 90.5);
    EXPECT_TRUE(options.floatOutput);
    ASSERT_TRUE(options.presetName);
    EXPECT_EQ(*options.presetName, "Neo Soul");
    ASSERT_TRUE(options.stateFile);
    EXPECT_EQ(options.stateFile->getFileName(), "saved.bin");
    ASSERT_EQ(options.settings.size(), 2u);
    EXPECT_EQ(options.settings[0].id, "input gain");
    EXPECT_EQ(options.settings[0].value, "3");
    EXPECT_EQ(options.settings[1].id, "is amp 1");
    EXPECT_EQ(options.settings[1].value, "false");
    EXPECT_EQ(options.inputFile, juce::File::getCurrentWorkingDirectory().getChildFile("in.wav"));
    EXPECT_EQ(options.outputFile.getParentDirectory().getFileName(), "out");
}

TEST(HostOptions, DefaultsToBlocksOf512)
{
    const auto parsed = parse({"in.wav", "out.wav"});
    ASSERT_TRUE(parsed.options);
    EXPECT_EQ(parsed.options->blockSize, 512);
    EXPECT_FALSE(parsed.options->stateFile);
    EXPECT_FALSE(parsed.options->presetName);
    EXPECT_FALSE(parsed.options->floatOutput);
    EXPECT_TRUE(parsed.options->settings.empty());
}

TEST(HostOptions, RefusesBadCommandLinesWithAReason)
{
    struct Case
    {
        std::initializer_list<const char*> arguments;
        const char* reason;
    };
    const Case cases[] = {
        {{}, "expected an input and an output"},
        {{"in.wav"}, "expected an input and an output"},
        {{"a.wav", "b.wav", "c.wav"}, "expected an input and an output"},
        {{"same.wav", "./same.wav"}, "must not be the input"},
        {{"--loud", "in.wav", "out.wav"}, "unknown option \"--loud\""},
        {{"in.wav", "out.wav", "--set"}, "--set needs a value"},
        {{"--set", "input gain", "in.wav", "out.wav"}, "--set takes"},
        {{"--set", "=3", "in.wav", "out.wav"}, "--set takes"},
        {{"--set", "input gain=", "in.wav", "out.wav"}, "--set takes"},
        {{"--block", "0", "in.wav", "out.wav"}, "--block takes"},
        {{"--block", "12.5", "in.wav", "out.wav"}, "--block takes"},
        {{"--block", "65537", "in.wav", "out.wav"}, "--block takes"},
        {{"--block", "512k", "in.wav", "out.wav"}, "--block takes"},
        {{"--tempo", "0", "in.wav", "out.wav"}, "--tempo takes"},
        {{"--tempo", "nan", "in.wav", "out.wav"}, "--tempo takes"},
    };
    for (const auto& c : cases)
    {
        const auto parsed = parse(c.arguments);
        EXPECT_FALSE(parsed.options) << c.reason;
        EXPECT_TRUE(parsed.error.contains(c.reason)) << parsed.error;
    }
}

TEST(HostOptions, HelpFlagAsksForTheUsageText)
{
    for (const auto* flag : {"--help", "-h"})
    {
        const auto parsed = parse({"in.wav", flag});
        EXPECT_TRUE(parsed.helpRequested) << flag;
        EXPECT_FALSE(parsed.options);
    }
    EXPECT_TRUE(Host::usageText("kez_host").startsWith("Usage: kez_host [options] <input.wav> <output.wav>"));
}
} // namespace
