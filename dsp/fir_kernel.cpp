#include "dsp/fir_kernel.h"

#include "dsp/float_lanes.h"

namespace dsp
{
namespace
{
// Several outputs per pass over the taps, so that each tap load feeds several multiply-adds and
// enough independent sums hide the multiply-add latency.
constexpr std::size_t kOutputsPerPass = 8;

// Lanes k of the result: the sum of the neighbouring lanes 2k and 2k + 1 of a (k < 2, 4 <= k < 6) or b,
// in the order of one horizontal add per 128-bit half.
inline Lanes PairSums(const Lanes a, const Lanes b)
{
    return __builtin_shufflevector(a, b, 0, 2, 8, 10, 4, 6, 12, 14) +
           __builtin_shufflevector(a, b, 1, 3, 9, 11, 5, 7, 13, 15);
}

// Lane o of the result: the sum of all lanes of v[o]. A tree of pair sums, much cheaper than eight
// separate sums when the kernel is short.
inline Lanes SumEach(const Lanes (&v)[kOutputsPerPass])
{
    const Lanes quarter0 = PairSums(PairSums(v[0], v[1]), PairSums(v[2], v[3]));
    const Lanes quarter1 = PairSums(PairSums(v[4], v[5]), PairSums(v[6], v[7]));
    return __builtin_shufflevector(quarter0, quarter1, 0, 1, 2, 3, 8, 9, 10, 11) +
           __builtin_shufflevector(quarter0, quarter1, 4, 5, 6, 7, 12, 13, 14, 15);
}

inline float Sum(const Lanes v)
{
    float sum = 0.0f;
    for (std::size_t l = 0; l < kLanes; ++l)
        sum += v[l];
    return sum;
}

float TailSum(const float* taps, const std::size_t from, const std::size_t numTaps, const float* signal)
{
    float sum = 0.0f;
    for (std::size_t j = from; j < numTaps; ++j)
        sum += taps[j] * signal[j];
    return sum;
}
} // namespace

void ApplyReversedTaps(const float* taps, const std::size_t numTaps, const float* signal, double* output,
                       const std::size_t numFrames)
{
    const std::size_t vectorTaps = numTaps - numTaps % kLanes;
    std::size_t i = 0;
    for (; i + kOutputsPerPass <= numFrames; i += kOutputsPerPass)
    {
        Lanes sums[kOutputsPerPass] = {};
        const float* const x = signal + i;
        for (std::size_t j = 0; j < vectorTaps; j += kLanes)
        {
            const Lanes t = Load(taps + j);
            for (std::size_t o = 0; o < kOutputsPerPass; ++o)
                sums[o] += t * Load(x + o + j);
        }
        const Lanes totals = SumEach(sums);
        for (std::size_t o = 0; o < kOutputsPerPass; ++o)
            output[i + o] = static_cast<double>(totals[o] + TailSum(taps, vectorTaps, numTaps, x + o));
    }
    // The last few outputs one at a time, with independent sums over interleaved taps.
    for (; i < numFrames; ++i)
    {
        Lanes sums[kOutputsPerPass] = {};
        const float* const x = signal + i;
        std::size_t j = 0;
        for (; j + kOutputsPerPass * kLanes <= vectorTaps; j += kOutputsPerPass * kLanes)
            for (std::size_t s = 0; s < kOutputsPerPass; ++s)
                sums[s] += Load(taps + j + s * kLanes) * Load(x + j + s * kLanes);
        for (; j < vectorTaps; j += kLanes)
            sums[0] += Load(taps + j) * Load(x + j);
        for (std::size_t s = 1; s < kOutputsPerPass; ++s)
            sums[0] += sums[s];
        output[i] = static_cast<double>(Sum(sums[0]) + TailSum(taps, vectorTaps, numTaps, x));
    }
}
} // namespace dsp
