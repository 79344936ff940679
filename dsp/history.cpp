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
    if (mHistory.size() >= required)
        return;
    // A longer block than any before: the needed past moves to the front (the first call finds none),
    // so the output goes on without a gap. Moving it towards the front needs no second buffer.
    const std::size_t kept = mHistory.empty() ? 0 : mHistoryRequired;
    std::copy_n(mHistory.begin() + static_cast<std::ptrdiff_t>(mHistoryIndex - kept), kept, mHistory.begin());
    std::fill(mHistory.begin() + static_cast<std::ptrdiff_t>(kept), mHistory.end(), 0.0f);
    mHistory.resize(required, 0.0f);
    mHistoryIndex = mHistoryRequired;
}

void History::_ClearHistory()
{
    // Before the first block there is no past yet; after it, the needed past sits at the front.
    if (mHistory.empty())
        return;
    std::fill_n(mHistory.begin(), mHistoryRequired, 0.0f);
    mHistoryIndex = mHistoryRequired;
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
