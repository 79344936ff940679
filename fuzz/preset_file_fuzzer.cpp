// Loads arbitrary bytes as a preset file through the preset manager, then plays one short block. The
// output must stay finite, and a file that the manager refuses must leave the state exactly as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/FuzzedPlugin.h"

// Built before the first input: loading every model and cabinet takes longer than one input may.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    FuzzedPlugin::turnOffLeakCheckAfterEachInput(argc, argv);
    FuzzedPlugin::instance();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const juce::String name{"Fuzzed"};
    auto& plugin = FuzzedPlugin::instance();
    auto& processor = plugin.processor();
    auto& manager = *processor.presetManager;
    const auto file = plugin.presetFolder().getChildFile(name + "." + Service::PresetManager::extension);
    if (!file.replaceWithData(data, size))
        std::abort();

    // A load that is taken names the state after the preset; so the name is cleared first to tell a
    // refusal apart.
    manager.currentPreset = juce::String();
    const auto before = processor.apvts.copyState();
    manager.loadPreset(name);
    if (manager.currentPreset.toString() != name)
    {
        if (!processor.apvts.copyState().isEquivalentTo(before))
            std::abort();
    }
    for (auto* parameter : processor.getParameters())
        if (!std::isfinite(parameter->getValue()))
            std::abort();
    plugin.playOneBlockExpectingFiniteOutput();
    return 0;
}
