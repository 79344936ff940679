#include "dsp/history.h"

#include <algorithm>

namespace dsp
{
namespace
{
constexpr std::size_t kHistoryBlocks = 10;
} // namespace

void History::_ReserveHistory(const std::size_t maxFrames)
{
    mHistory.reserve(kHistoryBlocks * std::max(maxFrames, mHistoryRequired));
}

void History::_EnsureHistorySize(const std::size_t numFrames)
{
    const std::size_t required = kHistoryBlocks * std::max(numFrames, mHistoryRequired);
    if (mHistory.size() < required)
    {
        mHistory.resize(required);
        std::fill(mHistory.begin(), mHistory.end(), 0.0f);
        mHistoryIndex = mHistoryRequired;
    }
}

void History::_UpdateHistory(const double* input, const std::size_t numFrames)
{
    if (mHistoryIndex + numFrames >= mHistory.size())
    {
        std::copy(mHistory.begin() + static_cast<std::ptrdiff_t>(mHistoryIndex - mHistoryRequired),
                  mHistory.begin() + static_cast<std::ptrdiff_t>(mHistoryIndex), mHistory.begin());
        mHistoryIndex = mHistoryRequired;
    }
    for (std::size_t i = 0; i < numFrames; ++i)
        mHistory[mHistoryIndex + i] = static_cast<float>(input[i]);
}
} // namespace dsp
