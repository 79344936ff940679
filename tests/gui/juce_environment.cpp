#include <memory>

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "plugin/PresetManager.h"

namespace
{
// Every test runs with JUCE's message thread set up and without a display; JUCE shuts down when the
// tests end, before static destruction begins.
class JuceEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        Service::PresetManager::setDefaultDirectory(presetFolder);
    }

    void TearDown() override
    {
        presetFolder.deleteRecursively();
        initialiser.reset();
    }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
    // Every processor of the binary installs its factory presets here, never into the user's folder. The
    // name is unique per process: test processes started together must not share, and delete, one folder.
    const juce::File presetFolder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                                        .getChildFile("kez-gui-presets-" + juce::Uuid().toDashedString());
};

[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new JuceEnvironment);
} // namespace
