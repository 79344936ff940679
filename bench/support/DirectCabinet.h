#pragma once

#include <cstddef>
#include <vector>

namespace kez::bench
{
// The cabinet convolution done directly, every tap for every output sample: the reference that the
// partitioned convolution is measured against. Keeps its own history of past input samples.
class DirectCabinet
{
public:
    // taps[k] meets the input k samples back.
    explicit DirectCabinet(const std::vector<float>& taps);

    // Convolves input[0..numFrames - 1] into output; blocks of up to 8192 frames.
    void process(const double* input, double* output, std::size_t numFrames);

private:
    std::vector<float> reversedTaps;
    std::vector<float> history;
    std::size_t index;
};

// A cabinet-like response of `length` taps: fixed-seed noise under an exponential decay.
std::vector<float> cabinetLikeResponse(std::size_t length);
} // namespace kez::bench
