/*
 * Tests for the host's command-line parsing. The parse helper turns C-string arguments into text
 * with argumentsFromUtf8, then hands them to parseOptions. Its ParsedOptions result carries either
 * options or an error text, along with a helpRequested flag. The cases cover options mixed with
 * positional files, UTF-8 names, defaults, refused command lines and the help flag.
 */
#include <gtest/gtest.h>

#include "host/HostOptions.h"

namespace
{
// Parses the arguments as the command line hands them over, as bytes.
Host::ParsedOptions parse(std::initializer_list<const char*> arguments)
{
    // The vector gives the contiguous pointer array and the count that argumentsFromUtf8 takes in
    // argc and argv form.
    const std::vector<const char*> argv(arguments);
    return Host::parseOptions(Host::argumentsFromUtf8(static_cast<int>(argv.size()), argv.data()));
}

TEST(HostOptions, ReadsEveryOptionInOrder)
{
    // Options and the two files may interleave. --set may repeat and keeps its order, and spaces
    // around the id and the value are trimmed (" is amp 1 = false " gives "is amp 1" and "false").
    // --float takes no value.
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
    // A relative input path is resolved against the current working directory.
    EXPECT_EQ(options.inputFile, juce::File::getCurrentWorkingDirectory().getChildFile("in.wav"));
    EXPECT_EQ(options.outputFile.getParentDirectory().getFileName(), "out");
}

// Presets, parameters and files may have names in any script; the expected strings are built from code points.
TEST(HostOptions, ReadsTheArgumentBytesAsUtf8)
{
    const auto parsed =
        parse({"--preset", "Cr\xc3\xa8me Br\xc3\xbbl\xc3\xa9\x65", "--set", "\xc3\xafnput gain=\xe2\x88\x92\x33",
               "\xc3\xafn.wav", "\xf0\x9f\x8e\xb8/\xc3\xb6ut.wav"});
    ASSERT_TRUE(parsed.options) << parsed.error;
    const auto& options = *parsed.options;
    const auto text = [](const wchar_t* codePoints) { return juce::String(juce::CharPointer_UTF32(codePoints)); };
    ASSERT_TRUE(options.presetName);
    EXPECT_EQ(*options.presetName, text(L"Cr\u00e8me Br\u00fbl\u00e9e"));
    ASSERT_EQ(options.settings.size(), 1u);
    EXPECT_EQ(options.settings[0].id, text(L"\u00efnput gain"));
    EXPECT_EQ(options.settings[0].value, text(L"\u22123"));
    EXPECT_EQ(options.inputFile.getFullPathName(),
              juce::File::getCurrentWorkingDirectory().getChildFile(text(L"\u00efn.wav")).getFullPathName());
    EXPECT_EQ(options.outputFile.getFileName(), text(L"\u00f6ut.wav"));
    // The output's parent directory uses a character outside the Basic Multilingual Plane, so
    // four-byte sequences must survive the conversion as well.
    EXPECT_EQ(options.outputFile.getParentDirectory().getFileName(), text(L"\U0001F3B8"));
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
    // Zero, one or three positional files are refused, and "./same.wav" resolves to the input
    // itself. A trailing --set lacks its value. --set needs a non-empty id and value around "=".
    // --block refuses 0, fractions, trailing letters and 65537. --tempo refuses 0 and nan.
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
        // The reason is matched with contains, so each case names only the part of the message it
        // cares about.
        EXPECT_TRUE(parsed.error.contains(c.reason)) << parsed.error;
    }
}

TEST(HostOptions, HelpFlagAsksForTheUsageText)
{
    for (const auto* flag : {"--help", "-h"})
    {
        // The help flag is honoured even after a lone input file; the missing output is not
        // reported, and no options are returned.
        const auto parsed = parse({"in.wav", flag});
        EXPECT_TRUE(parsed.helpRequested) << flag;
        EXPECT_FALSE(parsed.options);
    }
    // The usage text begins with the program name it is given.
    EXPECT_TRUE(Host::usageText("kez_host").startsWith("Usage: kez_host [options] <input.wav> <output.wav>"));
}
} // namespace
