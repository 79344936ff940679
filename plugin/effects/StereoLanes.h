#pragma once

#include <cstring>

// The two channels of a stereo sample side by side in one vector register (the upper two lanes stay
// zero), so that a filter section steps both channels with one set of instructions. Each lane does
// exactly the arithmetic of the one-channel code, so the results are the same bit for bit.
typedef float StereoLanes __attribute__((vector_size(4 * sizeof(float))));
typedef double WideStereoLanes __attribute__((vector_size(4 * sizeof(double))));

inline StereoLanes splat(float value) { return StereoLanes{value, value, value, value}; }

// Sample i of the first one or two channels; a missing second channel reads as zero.
inline StereoLanes loadFrame(float* const* channels, int numChannels, int i)
{
    return StereoLanes{channels[0][i], numChannels > 1 ? channels[1][i] : 0.0f, 0.0f, 0.0f};
}

inline void storeFrame(float* const* channels, int numChannels, int i, StereoLanes frame)
{
    channels[0][i] = frame[0];
    if (numChannels > 1)
        channels[1][i] = frame[1];
}

// Lane ch of a value kept per channel as two floats, and back.
inline StereoLanes lanesOf(const float (&perChannel)[2])
{
    return StereoLanes{perChannel[0], perChannel[1], 0.0f, 0.0f};
}

inline void storeLanes(float (&perChannel)[2], StereoLanes lanes)
{
    perChannel[0] = lanes[0];
    perChannel[1] = lanes[1];
}
