#pragma once

#include <cstddef>

namespace dsp
{
// output[i] = sum over j < numTaps of taps[j] * signal[i + j], for i < numFrames, summed in single
// precision. Taps stored reversed make this a convolution running forward over contiguous memory.
void ApplyReversedTaps(const float* taps, std::size_t numTaps, const float* signal, double* output,
                       std::size_t numFrames);
} // namespace dsp
