#include <gtest/gtest.h>

#include "host/TemporaryName.h"

namespace
{
constexpr int nameLimit = 255;

juce::String repeated(juce::juce_wchar letter, int times)
{
    return juce::String::repeatedString(juce::String::charToString(letter), times);
}

// The temporary name, for a name near the limit, keeps as much of the target's stem as fits beside the
// 13 bytes of "_temp" and its 8 hex digits, cut between letters; the expected stems are counted by hand.
TEST(TemporaryName, FitsTheNameLimitCutBetweenLetters)
{
    struct Case
    {
        juce::String stem;
        juce::String extension;
        juce::String expectedStem;
        juce::String expectedExtension;
    };
    const Case cases[] = {
        {"short", ".wav", "short", ".wav"},
        {repeated('x', 238), ".wav", repeated('x', 238), ".wav"},
        {repeated('x', 251), ".wav", repeated('x', 238), ".wav"},
        // Two-byte letters after one ASCII letter: byte 238 would fall in the middle of one.
        {"a" + repeated(0xe9, 125), ".wav", "a" + repeated(0xe9, 118), ".wav"},
        {repeated(0x20ac, 83), ".wav", repeated(0x20ac, 79), ".wav"},
        {repeated(0x1d11e, 62), ".wav", repeated(0x1d11e, 59), ".wav"},
        // An extension that leaves no room is cut too.
        {"a", "." + repeated('x', 250), "", "." + repeated('x', 241)},
    };
    const auto folder = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("kez-no-such-folder");
    for (const auto& testCase : cases)
    {
        const auto target = folder.getChildFile(testCase.stem + testCase.extension);
        juce::Random random(7);
        const auto name = Host::temporaryFileBeside(target, nameLimit, random).getFileName();
        SCOPED_TRACE(target.getFileName());
        EXPECT_LE(name.getNumBytesAsUTF8(), static_cast<size_t>(nameLimit));
        ASSERT_TRUE(name.startsWith(testCase.expectedStem + "_temp")) << name;
        ASSERT_TRUE(name.endsWith(testCase.expectedExtension)) << name;
        const auto digits =
            name.substring(testCase.expectedStem.length() + 5, name.length() - testCase.expectedExtension.length());
        EXPECT_EQ(digits.length(), 8) << name;
        EXPECT_TRUE(digits.containsOnly("0123456789abcdef")) << name;
    }
}

// A name already taken in the folder is not handed out again.
TEST(TemporaryName, SkipsANameThatExists)
{
    const juce::TemporaryFile folderOwner;
    const auto folder = folderOwner.getFile();
    ASSERT_TRUE(folder.createDirectory());
    const auto target = folder.getChildFile("out.wav");
    juce::Random first(7);
    const auto taken = Host::temporaryFileBeside(target, nameLimit, first);
    EXPECT_EQ(taken.getParentDirectory(), folder);
    ASSERT_TRUE(taken.create());
    juce::Random second(7);
    const auto other = Host::temporaryFileBeside(target, nameLimit, second);
    EXPECT_EQ(other.getParentDirectory(), folder);
    EXPECT_NE(other, taken);
    EXPECT_TRUE(taken.deleteFile());
    EXPECT_TRUE(folder.deleteRecursively());
}
} // namespace
