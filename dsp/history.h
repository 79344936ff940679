#pragma once

#include <cstddef>
#include <vector>

#include "dsp/dsp.h"

namespace dsp
{
// A block whose output depends on past input samples: keeps them, oldest first, in a buffer ten times
// the longer of a block and the needed past, so that moving the past back to the start is rare.
class History : public DSP
{
protected:
    // Makes room for blocks of up to maxFrames without allocating later.
    void _ReserveHistory(std::size_t maxFrames);

    // Grows the buffer, keeping the needed past, when a block of numFrames would not fit.
    void _EnsureHistorySize(std::size_t numFrames);

    // Appends channel 0 of the block, first moving the needed past back to the start when the block
    // would run past the end.
    void _UpdateHistory(const double* input, std::size_t numFrames);

    void _AdvanceHistoryIndex(std::size_t numFrames) { mHistoryIndex += numFrames; }

    // Forgets every past sample, as if the block had only heard silence; allocates nothing.
    void _ClearHistory();

    std::vector<float> mHistory;
    std::size_t mHistoryRequired = 0;
    std::size_t mHistoryIndex = 0;
};
} // namespace dsp
