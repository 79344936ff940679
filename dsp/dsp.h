#pragma once

#include <cstddef>
#include <vector>

#include "dsp/channel_buffers.h"

namespace dsp
{
// Longest block, in frames, that the blocks reserve their storage for when they are built.
constexpr std::size_t kMaxBlockFrames = 8192;

// Base of the plug-in's own double-precision blocks: channel-major input in, output buffers owned by
// the block out. The returned pointers stay valid until the next call on the block or its end.
class DSP
{
public:
    DSP() = default;
    DSP(const DSP&) = delete;
    DSP& operator=(const DSP&) = delete;
    virtual ~DSP() = default;

    virtual double** Process(double** inputs, unsigned long numChannels, unsigned long numFrames) = 0;

protected:
    // Sizes the output buffers to the call's shape; kept samples keep their values.
    virtual void _PrepareBuffers(unsigned long numChannels, unsigned long numFrames);

    // Points the pointer array at each output channel and returns it.
    double** _GetPointers();

    // Lets later calls of up to this shape run without allocating.
    void _ReserveOutputs(std::size_t numChannels, std::size_t numFrames);

    ChannelBuffers mOutputs;
    std::vector<double*> mOutputPointers;
};
} // namespace dsp
