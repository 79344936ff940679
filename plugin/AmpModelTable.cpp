/*
 * Builds the table of amp models from embedded model files and readies it for a host rate.
 * Resource lookup runs sequentially in amp-then-gain order, which fixes each slot's index. The
 * parsing then runs in parallel, with each task writing only its own slot. Preparation later
 * visits the same slots and skips empty ones.
 */
#include "plugin/AmpModelTable.h"

#include <juce_core/juce_core.h>

#include "BinaryData.h"
#include "neural/builtin_architectures.h"
#include "plugin/ModelFile.h"
#include "plugin/ParallelSlots.h"

namespace Utility
{
namespace
{
// 2 amps times 19 gains gives 38 slots; amp 2 starts at slot 19, which is tableSize / 2 in
// AmpChoice.
constexpr int kAmps = 2;
constexpr int kGainsPerAmp = 19;

// The embedded file of one amp at one gain, for example "AMP2GAIN4_5_wav_model".
juce::String resourceName(int amp, double gain)
{
    // The gain is printed with one decimal, so 10.0 becomes "10_0" and 1.0 becomes "1_0".
    return "AMP" + juce::String(amp) + "GAIN" + juce::String(gain, 1).replaceCharacter('.', '_') + "_wav_model";
}
} // namespace

std::vector<std::shared_ptr<KezNeuralDsp>> buildAmpModelTable()
{
    // The architectures must be registered before any file is parsed.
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

    // The table is sized before the workers start, so no task resizes it while others write.
    std::vector<std::shared_ptr<KezNeuralDsp>> table(files.size());
    forEachSlotInParallel(files.size(), [&](std::size_t slot)
                          { table[slot] = createModelFromFile(files[slot].data, files[slot].size); });
    return table;
}

void prepareAmpModelTable(const std::vector<std::shared_ptr<KezNeuralDsp>>& table, double sampleRate, int maxBlockSize)
{
    forEachSlotInParallel(table.size(),
                          [&](std::size_t slot)
                          {
                              KezNeuralDsp* const holder = table[slot].get();
                              // Null slots from missing or broken files are left as they are.
                              if (holder == nullptr)
                                  return;
                              holder->sampleRate = sampleRate;
                              holder->maxBlockSize = maxBlockSize;
                              if (holder->model != nullptr)
                                  holder->model->Reset(sampleRate, maxBlockSize);
                          });
}
} // namespace Utility
