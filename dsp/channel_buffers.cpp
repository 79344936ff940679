/*
 * Keeps the outer vector at the largest channel count ever requested and only clears channels past
 * the active count, never freeing them. A shape is set by SetNumChannels followed by SetNumFrames,
 * because new channels come back empty.
 */
#include "dsp/channel_buffers.h"

#include <algorithm>

namespace dsp
{
void ChannelBuffers::Reserve(const std::size_t numChannels, const std::size_t numFrames)
{
    if (mChannels.size() < numChannels)
        mChannels.resize(numChannels);
    for (auto& channel : mChannels)
        channel.reserve(numFrames);
}

void ChannelBuffers::SetNumChannels(const std::size_t numChannels)
{
    if (mChannels.size() < numChannels)
        mChannels.resize(numChannels);
    // Growing from 1 to 2 of 4 held channels clears channels 1 to 3, so a regained channel starts
    // empty whatever it held.
    for (std::size_t ch = std::min(numChannels, mNumChannels); ch < mChannels.size(); ++ch)
        mChannels[ch].clear();
    mNumChannels = numChannels;
}

void ChannelBuffers::SetNumFrames(const std::size_t numFrames)
{
    for (std::size_t ch = 0; ch < mNumChannels; ++ch)
        mChannels[ch].resize(numFrames, 0.0);
}

void ChannelBuffers::CopyFrom(const ChannelBuffers& other)
{
    SetNumChannels(other.mNumChannels);
    for (std::size_t ch = 0; ch < mNumChannels; ++ch)
        mChannels[ch].assign(other.mChannels[ch].begin(), other.mChannels[ch].end());
}
} // namespace dsp
