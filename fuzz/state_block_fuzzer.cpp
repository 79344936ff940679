// Restores arbitrary bytes as the host's state block, then plays one short block. The output must stay
// finite, and a block that the restore refuses must leave the saved state and the selections the
// editor remembers exactly as they were.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/FuzzedPlugin.h"
#include "fuzz/RememberedSelections.h"
#include "plugin/StateRestore.h"

// Built before the first input: loading every model and cabinet takes longer than one input may.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    FuzzedPlugin::turnOffLeakCheckAfterEachInput(argc, argv);
    FuzzedPlugin::instance();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > INT_MAX)
        return 0;
    auto& plugin = FuzzedPlugin::instance();
    auto& processor = plugin.processor();

    // The tree a save writes: comparing it is comparing the saved state, without writing the text.
    const auto before = processor.apvts.copyState();
    const RememberedSelections selections(processor);

    // The host's call, setStateInformation, is this restore without its answer.
    if (!StateRestore::restore(processor, data, static_cast<int>(size)))
    {
        if (!processor.apvts.copyState().isEquivalentTo(before) || RememberedSelections(processor) != selections)
            std::abort();
    }
    for (auto* parameter : processor.getParameters())
        if (!std::isfinite(parameter->getValue()))
            std::abort();
    plugin.playOneBlockExpectingFiniteOutput();
    return 0;
}
