#include "plugin/AmpModelTable.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

#include <juce_core/juce_core.h>

#include "BinaryData.h"
#include "neural/builtin_architectures.h"
#include "plugin/ModelFile.h"

namespace Utility
{
namespace
{
constexpr int kAmps = 2;
constexpr int kGainsPerAmp = 19;
constexpr unsigned kMaxThreads = 8;

// The embedded file of one amp at one gain, for example "AMP2GAIN4_5_wav_model".
juce::String resourceName(int amp, double gain)
{
    return "AMP" + juce::String(amp) + "GAIN" + juce::String(gain, 1).replaceCharacter('.', '_') + "_wav_model";
}
} // namespace

std::vector<std::shared_ptr<KezNeuralDsp>> buildAmpModelTable()
{
    neural::register_builtin_architectures();

    struct File
    {
        const char* data = nullptr;
        int size = 0;
    };
    std::vector<File> files;
    for (int amp = 1; amp <= kAmps; ++amp)
        for (int step = 0; step < kGainsPerAmp; ++step)
        {
            File file;
            file.data = BinaryData::getNamedResource(resourceName(amp, 1.0 + 0.5 * step).toRawUTF8(), file.size);
            files.push_back(file);
        }

    // Each model is built from its own file by whichever thread takes its slot next.
    std::vector<std::shared_ptr<KezNeuralDsp>> table(files.size());
    std::atomic<std::size_t> nextSlot{0};
    const auto buildSlots = [&]
    {
        for (std::size_t slot = nextSlot++; slot < files.size(); slot = nextSlot++)
            table[slot] = createModelFromFile(files[slot].data, files[slot].size);
    };

    const unsigned helpers = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThreads) - 1;
    std::vector<std::thread> threads;
    try
    {
        for (unsigned i = 0; i < helpers; ++i)
            threads.emplace_back(buildSlots);
    }
    catch (const std::system_error&)
    {
        // Fewer threads than hoped: this one builds the rest.
    }
    buildSlots();
    for (std::thread& thread : threads)
        thread.join();
    return table;
}
} // namespace Utility
