/*
 * Turns an embedded byte block into raw impulse-response samples, skipping its rate field and
 * fixing the rate.
 */
#include "plugin/FactoryIR.h"

#include <cstring>

namespace Utility
{
bool readFactoryIR(const char* data, int size, dsp::ImpulseResponse::IRData& raw)
{
    constexpr int rateFieldBytes = 8;
    if (data == nullptr || size < rateFieldBytes)
        return false;
    // Only whole floats count: 13 bytes give (13 - 8) / 4 = 1 sample.
    raw.samples.resize(static_cast<size_t>(size - rateFieldBytes) / sizeof(float));
    std::memcpy(raw.samples.data(), data + rateFieldBytes, raw.samples.size() * sizeof(float));
    raw.sampleRate = 48000.0;
    return true;
}
} // namespace Utility
