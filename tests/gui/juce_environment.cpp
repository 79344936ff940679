#include <memory>

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

namespace
{
// Every test runs with JUCE's message thread set up and without a display; JUCE shuts down when the
// tests end, before static destruction begins.
class JuceEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { initialiser.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
};

[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new JuceEnvironment);
} // namespace
