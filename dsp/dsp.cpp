/*
 * Resizes a block's output buffers and pointer array only when the call's shape changes. The
 * pointers are refreshed on every call, since a resize may move a channel's storage.
 */
#include "dsp/dsp.h"

namespace dsp
{
void DSP::_PrepareBuffers(const unsigned long numChannels, const unsigned long numFrames)
{
    const std::size_t oldChannels = mOutputs.NumChannels();
    const std::size_t oldFrames = mOutputs.NumFrames();
    const bool channelsDiffer = oldChannels != numChannels;
    if (channelsDiffer)
    {
        mOutputs.SetNumChannels(numChannels);
        if (mOutputPointers.size() != numChannels)
            mOutputPointers.resize(numChannels, nullptr);
    }
    // A channel change needs SetNumFrames even at an unchanged length, because new channels come
    // back empty.
    if ((channelsDiffer || oldFrames != numFrames) && numChannels != 0)
        mOutputs.SetNumFrames(numFrames);
}

double** DSP::_GetPointers()
{
    for (std::size_t ch = 0; ch < mOutputPointers.size(); ++ch)
        mOutputPointers[ch] = mOutputs[ch].data();
    return mOutputPointers.data();
}

void DSP::_ReserveOutputs(const std::size_t numChannels, const std::size_t numFrames)
{
    mOutputs.Reserve(numChannels, numFrames);
    mOutputPointers.reserve(numChannels);
}
} // namespace dsp
