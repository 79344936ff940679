/*
 * Installs a global test environment that first records the platform's default preset folder and
 * then redirects PresetManager to a temporary test folder before any test runs. It also checks
 * where that recorded platform folder sits.
 */
#include "tests/plugin/state_presets_support.h"

namespace
{
// This is set in SetUp before the redirect, because the test needs the platform folder after
// defaultDirectory already points elsewhere.
juce::File platformPresetFolder;

// Points the preset folder of every test in this binary at a temporary folder before any processor exists.
class TemporaryPresetFolder : public ::testing::Environment
{
public:
    void SetUp() override
    {
        platformPresetFolder = Service::PresetManager::defaultDirectory;
        ASSERT_TRUE(kez::test::testPresetFolder().createDirectory());
        Service::PresetManager::setDefaultDirectory(kez::test::testPresetFolder());
    }
    // This removes the test folder and everything in it, but does not restore the platform
    // default.
    void TearDown() override { kez::test::testPresetFolder().deleteRecursively(); }
};

// Registering during static initialisation puts the environment in place before the tests run;
// gtest takes ownership of the object.
[[maybe_unused]] auto* const temporaryPresetFolder = ::testing::AddGlobalTestEnvironment(new TemporaryPresetFolder);

TEST(PresetFolder, LivesInTheMakersFolderUnderAWritableDocumentsFolder)
{
    EXPECT_EQ(platformPresetFolder.getFileName(), "Kez Presets");
    EXPECT_EQ(platformPresetFolder.getParentDirectory().getFileName(), "Brennik DSP");
#if JUCE_LINUX
    EXPECT_EQ(platformPresetFolder.getParentDirectory().getParentDirectory(),
              juce::File::getSpecialLocation(juce::File::userDocumentsDirectory));
#endif
    // This confirms that the redirect from SetUp is in effect for the tests.
    EXPECT_EQ(Service::PresetManager::defaultDirectory, kez::test::testPresetFolder());
}
} // namespace
