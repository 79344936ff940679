/*
 * Tests PresetManager through the processor shared by SharedProcessorTest. It covers how
 * getAllPresets orders factory and user presets, and which state properties a load carries over or
 * drops. It also checks that unreadable, foreign or directory "presets" and names that would
 * escape the folder change nothing. Further tests cover how a typed file name becomes a preset
 * name, and that save, load and delete move currentPreset only when they succeed. SetUp removes
 * user presets before each fixture test, because the processor and its folder outlive single
 * tests.
 */
#include <thread>

#include "tests/plugin/state_presets_support.h"

namespace
{
using Service::PresetManager;

class PresetManagerTest : public kez::test::SharedProcessorTest
{
protected:
    // The processor is shared, so files left by an earlier test would otherwise change listings
    // and counts here.
    void SetUp() override { kez::test::removeUserPresets(); }

    // These accessors are static because they only reach the shared static processor and the
    // static default folder.
    static PresetManager& manager() { return *processor->presetManager; }
    static juce::ValueTree& state() { return processor->apvts.state; }
    static juce::File folder() { return PresetManager::defaultDirectory; }
};

TEST_F(PresetManagerTest, ListsFactoryNamesThenUserPresetsNewestFirst)
{
    ASSERT_TRUE(folder().getChildFile("Older.preset").replaceWithText("<ZAZivaveVav/>"));
    // The pause gives the two files distinguishable modification times, so the newest-first order
    // is defined.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(folder().getChildFile("Newer.preset").replaceWithText("<ZAZivaveVav/>"));
    // Files without the .preset extension and presets inside subfolders must not be listed.
    ASSERT_TRUE(folder().getChildFile("Notes.txt").replaceWithText("x"));
    ASSERT_TRUE(folder().getChildFile("Sub").getChildFile("Nested.preset").create());
    // This name differs from the factory "Bliss" only in case, yet it still counts as a user
    // preset. The expected count is the factory names plus Older, Newer and bliss.
    ASSERT_TRUE(folder().getChildFile("bliss.preset").replaceWithText("<ZAZivaveVav/>"));

    const auto all = manager().getAllPresets();
    // The full list is joined into the failure message so a wrong count shows what was found.
    ASSERT_EQ(all.size(), Constants::NUM_FACTORY_PRESETS + 3) << all.joinIntoString("|");
    for (int i = 0; i < Constants::NUM_FACTORY_PRESETS; ++i)
        EXPECT_EQ(all[i], Constants::factoryPresets[i]);
    juce::StringArray users;
    for (int i = Constants::NUM_FACTORY_PRESETS; i < all.size(); ++i)
        users.add(all[i]);
    EXPECT_TRUE(users.contains("bliss"));
    EXPECT_LT(users.indexOf("Newer"), users.indexOf("Older"));
    EXPECT_EQ(Constants::factoryPresets.size(), Constants::NUM_FACTORY_PRESETS);
}

TEST_F(PresetManagerTest, LoadCarriesOverTheInstancePropertiesOnly)
{
    // Of these values, size, p3n and bufferSizeInitialized must survive the load. presetPath and
    // lastBottomButton must be dropped.
    state().setProperty("size", 0.5, nullptr);
    state().setProperty("p3n", "Moonlit", nullptr);
    state().setProperty("bufferSizeInitialized", "yes", nullptr);
    state().setProperty("presetPath", "/keep/me/not", nullptr);
    state().setProperty("lastBottomButton", 4, nullptr);
    // Because p5n is absent before the load, the load must not bring it back from the preset file.
    state().removeProperty("p5n", nullptr);
    manager().loadPreset("Bliss");

    EXPECT_EQ(state().getProperty("size").toString(), "0.5");
    EXPECT_EQ(state().getProperty("p3n").toString(), "Moonlit");
    EXPECT_EQ(state().getProperty("bufferSizeInitialized").toString(), "yes");
    EXPECT_FALSE(state().hasProperty("p5n"));
    EXPECT_FALSE(state().hasProperty("presetPath"));
    EXPECT_FALSE(state().hasProperty("lastBottomButton"));
    // version and lastTouchedDropdown come from the preset file, not from the instance.
    EXPECT_EQ(state().getProperty("version").toString(), "1.0.0");
    EXPECT_EQ(state().getProperty("lastTouchedDropdown").toString(), "1");
    EXPECT_EQ(state().getProperty("presetName").toString(), "Bliss");
    EXPECT_EQ(manager().currentPreset.toString(), "Bliss");

    // After size is removed, a later load must not restore it, so a load carries over only the
    // instance's current properties.
    state().removeProperty("size", nullptr);
    manager().loadPreset("Tidal");
    EXPECT_FALSE(state().hasProperty("size"));
    EXPECT_EQ(manager().currentPreset.toString(), "Tidal");
}

TEST_F(PresetManagerTest, LoadsThatFindNoStatePresetChangeNothing)
{
    // The cases are a directory named like a preset, text that is not XML, XML with another root
    // tag, and XML with a DOCTYPE naming another file plus an entity reference.
    ASSERT_TRUE(folder().getChildFile("Folder.preset").createDirectory());
    ASSERT_TRUE(folder().getChildFile("Broken.preset").replaceWithText("just some words"));
    ASSERT_TRUE(folder().getChildFile("Other.preset").replaceWithText("<Other presetName=\"x\"/>"));
    ASSERT_TRUE(folder()
                    .getChildFile("Entity.preset")
                    .replaceWithText("<!DOCTYPE ZAZivaveVav SYSTEM \"Notes.txt\"><ZAZivaveVav presetName=\"&x;\"/>"));
    manager().loadPreset("Neo Soul");
    // Changing reverb after the load makes the state differ from the Neo Soul file, so any load
    // that did succeed would show up in the comparison.
    kez::test::setParameter(processor->apvts, "reverb", 0.5f);
    const auto before = kez::test::stateOf(*processor);

    for (const char* name : {"", "Nothing Here", "Folder", "Broken", "Other", "Entity", "../Neo Soul"})
    {
        manager().loadPreset(name);
        EXPECT_EQ(kez::test::stateOf(*processor), before) << name;
        // A failed load must also leave currentPreset at the last successful preset.
        EXPECT_EQ(manager().currentPreset.toString(), "Neo Soul") << name;
    }
}

TEST_F(PresetManagerTest, NamesThatCouldLeaveTheFolderAreRefusedEverywhere)
{
    // A real preset file sits beside the folder, so an escaping load, save or delete would find it
    // or touch it.
    const auto outside = folder().getSiblingFile("Outside.preset");
    ASSERT_TRUE(outside.replaceWithText("<ZAZivaveVav presetName=\"outside\"/>"));
    const juce::String refused[] = {"",
                                    ".",
                                    "..",
                                    "../Outside",
                                    "..\\Outside",
                                    "Sub/Name",
                                    "~",
                                    "~root",
                                    "Line\nBreak",
                                    juce::String::charToString(0x7f),
                                    juce::String::repeatedString("x", 300),
                                    folder().getSiblingFile("Outside").getFullPathName()};
    for (const auto& name : refused)
    {
        // presetFile returns an empty optional for every refused name; saving and deleting must
        // refuse the same names.
        EXPECT_FALSE(PresetManager::presetFile(name).has_value()) << name;
        EXPECT_FALSE(manager().savePreset(name)) << name;
        EXPECT_FALSE(manager().deletePreset(name)) << name;
    }
    // The outside file survives, so no refused delete escaped the folder.
    EXPECT_TRUE(outside.existsAsFile());
    // Only the factory files remain, so no refused save created anything; this relies on SetUp
    // having removed user presets.
    EXPECT_EQ(folder().findChildFiles(juce::File::findFilesAndDirectories, false).size(),
              Constants::NUM_FACTORY_PRESETS);
    outside.deleteFile();

    // A leading dot, a tilde inside a name, non-ASCII letters, an extension-like suffix and a
    // 200-character name are all accepted. The 300-character name above is refused.
    const juce::String accepted[] = {"Neo Soul", "Riff.txt", juce::CharPointer_UTF8("Cr\xc3\xa8me"),
                                     ".hidden",  "a~b",      juce::String::repeatedString("x", 200)};
    for (const auto& name : accepted)
    {
        const auto file = PresetManager::presetFile(name);
        ASSERT_TRUE(file.has_value()) << name;
        EXPECT_EQ(file->getParentDirectory(), folder());
        // The name is used unchanged plus ".preset", so "Riff.txt" becomes "Riff.txt.preset" here;
        // only presetNameOfTypedFileName strips extensions.
        EXPECT_EQ(file->getFileName(), name + ".preset");
    }
}

// The save dialog hands over a file name; an extension typed with it goes, a dot inside the name stays.
TEST(PresetNameOfTypedFileName, DropsOnlyWhatLooksLikeAFileExtension)
{
    // A stacked .preset and a following extension are both dropped, without regard to case. Digits
    // after the dot, a trailing bare dot, a non-ASCII suffix and "Intro.Chorus" are kept.
    const struct
    {
        juce::String typed, name;
    } cases[] = {
        {"Riff.txt", "Riff"},
        {"Riff.preset", "Riff"},
        {"Riff.PRESET", "Riff"},
        {"Tone.wav", "Tone"},
        {"Take.mp3", "Take"},
        {"Riff.preset.txt", "Riff"},
        {"Riff.preset.PRESET", "Riff"},
        {juce::CharPointer_UTF8("Cr\xc3\xa8me.txt"), juce::CharPointer_UTF8("Cr\xc3\xa8me")},
        {"Riff", "Riff"},
        {"v1.2 lead", "v1.2 lead"},
        {"Lead v2.0", "Lead v2.0"},
        {"My.Song 2", "My.Song 2"},
        {"1.5", "1.5"},
        {"v1.2b", "v1.2b"},
        {"Bass.", "Bass."},
        {"Intro.Chorus", "Intro.Chorus"},
        {juce::CharPointer_UTF8("Tone.w\xc3\xa4v"), juce::CharPointer_UTF8("Tone.w\xc3\xa4v")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PresetManager::presetNameOfTypedFileName(c.typed), c.name) << c.typed;
}

TEST_F(PresetManagerTest, SavesTheNewestValuesAndDeletesByName)
{
    // A changed value is set before saving, so the file can be checked for the newest value rather
    // than a loaded one.
    kez::test::setParameter(processor->apvts, "delay mix", 0.4f);
    ASSERT_TRUE(manager().savePreset("My Tone"));
    EXPECT_EQ(manager().currentPreset.toString(), "My Tone");
    const auto saved = juce::XmlDocument::parse(folder().getChildFile("My Tone.preset"));
    ASSERT_NE(saved, nullptr);
    const auto tree = juce::ValueTree::fromXml(*saved);
    EXPECT_EQ(tree.getProperty("presetName").toString(), "My Tone");
    // Each parameter is stored as a child carrying its id and a value property.
    EXPECT_NEAR(static_cast<float>(tree.getChildWithProperty("id", "delay mix").getProperty("value")), 0.4f, 1e-6f);

    // The value is reset first, so reading 0.4 afterwards proves the load restored it.
    kez::test::setParameter(processor->apvts, "delay mix", 0.0f);
    manager().loadPreset("My Tone");
    EXPECT_NEAR(kez::test::parameterValue(processor->apvts, "delay mix"), 0.4f, 1e-6f);

    EXPECT_TRUE(manager().deletePreset("My Tone"));
    EXPECT_FALSE(folder().getChildFile("My Tone.preset").exists());
    // Deleting the current preset clears currentPreset.
    EXPECT_EQ(manager().currentPreset.toString(), "");
    manager().currentPreset = "Kept";
    // A second delete of the same name fails and must leave an unrelated currentPreset untouched.
    EXPECT_FALSE(manager().deletePreset("My Tone"));
    EXPECT_EQ(manager().currentPreset.toString(), "Kept");
}

TEST_F(PresetManagerTest, AFailedWriteOrAMissingFileLeavesTheCurrentPresetAlone)
{
    manager().currentPreset = "Bliss";
    // A folder with content stands where the file would go, so the write fails even for root.
    ASSERT_TRUE(folder().getChildFile("Blocked.preset").getChildFile("inside").create());
    // The failed save must change neither currentPreset nor the tree's presetName.
    EXPECT_FALSE(manager().savePreset("Blocked"));
    EXPECT_EQ(manager().currentPreset.toString(), "Bliss");
    EXPECT_EQ(state().getProperty("presetName").toString(), "Bliss");

    // A missing preset makes loadPreset return false and keeps "Bliss". The successful load that
    // follows shows currentPreset still updates normally.
    EXPECT_FALSE(manager().loadPreset("No Such Preset"));
    EXPECT_EQ(manager().currentPreset.toString(), "Bliss");
    EXPECT_TRUE(manager().loadPreset("Tidal"));
    EXPECT_EQ(manager().currentPreset.toString(), "Tidal");
}
} // namespace
