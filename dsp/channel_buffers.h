#pragma once

#include <cstddef>
#include <vector>

namespace dsp
{
// Channel-major sample storage whose channel count may shrink and grow again without giving back
// the memory of the channels it once had, so that shape changes within what was reserved never
// allocate on the audio thread.
class ChannelBuffers
{
public:
    // Makes room for numChannels channels of numFrames samples; the shape itself does not change.
    void Reserve(std::size_t numChannels, std::size_t numFrames);

    // Surplus channels become empty (their storage is kept); new channels start empty.
    void SetNumChannels(std::size_t numChannels);

    // Every channel gets numFrames samples; new samples are 0.0, kept samples keep their values.
    void SetNumFrames(std::size_t numFrames);

    // Becomes an exact copy of other's shape and samples.
    void CopyFrom(const ChannelBuffers& other);

    std::size_t NumChannels() const { return mNumChannels; }

    // Length of channel 0, or 0 without channels.
    std::size_t NumFrames() const { return mNumChannels == 0 ? 0 : mChannels[0].size(); }

    std::vector<double>& operator[](std::size_t channel) { return mChannels[channel]; }
    const std::vector<double>& operator[](std::size_t channel) const { return mChannels[channel]; }

private:
    std::vector<std::vector<double>> mChannels;
    std::size_t mNumChannels = 0;
};
} // namespace dsp
