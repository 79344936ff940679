/*
 * Implements the direct reference convolution. The taps are stored reversed, and a linear history
 * buffer keeps the last taps − 1 inputs in front of each new block, so one kernel call slides over
 * them. The file also builds the fixed-seed decaying-noise response used by the cabinet benchmark.
 */
#include "bench/support/DirectCabinet.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "dsp/fir_kernel.h"

namespace kez::bench
{
namespace
{
constexpr std::size_t kMaxFrames = 8192;
} // namespace

// The history is ten times the larger of 8192 and the tap count. Writing starts at taps − 1, so
// the zeros before that point act as silent past input.
DirectCabinet::DirectCabinet(const std::vector<float>& taps)
    : reversedTaps(taps.rbegin(), taps.rend()), history(10 * std::max(kMaxFrames, taps.size()), 0.0f),
      index(taps.empty() ? 0 : taps.size() - 1)
{
}

void DirectCabinet::process(const double* input, double* output, const std::size_t numFrames)
{
    const std::size_t past = reversedTaps.size() - 1;
    // When the block would run past the end, the last `past` samples move to the front. With 8192
    // taps and 1024-frame blocks this happens on every 72nd block.
    if (index + numFrames >= history.size())
    {
        std::copy(history.begin() + static_cast<std::ptrdiff_t>(index - past),
                  history.begin() + static_cast<std::ptrdiff_t>(index), history.begin());
        index = past;
    }
    for (std::size_t i = 0; i < numFrames; ++i)
        history[index + i] = static_cast<float>(input[i]);
    // Reads past + numFrames history samples starting `past` before the new block, giving
    // numFrames outputs.
    dsp::ApplyReversedTaps(reversedTaps.data(), reversedTaps.size(), history.data() + (index - past), output,
                           numFrames);
    index += numFrames;
}

std::vector<float> cabinetLikeResponse(const std::size_t length)
{
    std::mt19937 generator(1);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> response(length);
    for (std::size_t k = 0; k < length; ++k)
        response[k] = uniform(generator) * static_cast<float>(std::exp(-static_cast<double>(k) / 2000.0));
    return response;
}
} // namespace kez::bench
