#pragma once

#include <memory>
#include <vector>

#include "plugin/KezNeuralDsp.h"

namespace Utility
{
// The amp model table: amp 1's nineteen gains (1.0 to 10.0 in steps of 0.5), then amp 2's, each built
// from its embedded file, null where a file is missing or broken. The files are parsed on several
// threads, all joined before this returns; every model is the one a file-by-file build gives.
std::vector<std::shared_ptr<KezNeuralDsp>> buildAmpModelTable();

// Stores the host rate and block size in every holder and resets (and so prewarms) every model for
// them, spread over several threads that have all ended when this returns. Not on the audio thread.
void prepareAmpModelTable(const std::vector<std::shared_ptr<KezNeuralDsp>>& table, double sampleRate, int maxBlockSize);
} // namespace Utility
