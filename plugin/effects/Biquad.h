#pragma once

#include "plugin/effects/StereoLanes.h"

// A second-order section in direct form I: the coefficients (already divided by a0) apart from the
// history, so that one design can drive several channels.
struct BiquadCoefficients
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
};

struct BiquadHistory
{
    float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;

    float process(const BiquadCoefficients& c, float x)
    {
        const float y = c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
    void clear() { x1 = x2 = y1 = y2 = 0.0f; }
};

// One design with both channels' histories in lanes, for the run of one block.
struct BiquadLanes
{
    BiquadLanes(const BiquadCoefficients& c, const BiquadHistory (&h)[2])
        : b0(splat(c.b0)), b1(splat(c.b1)), b2(splat(c.b2)), a1(splat(c.a1)),
          a2(splat(c.a2)), x1{h[0].x1, h[1].x1, 0.0f, 0.0f}, x2{h[0].x2, h[1].x2, 0.0f, 0.0f},
          y1{h[0].y1, h[1].y1, 0.0f, 0.0f}, y2{h[0].y2, h[1].y2, 0.0f, 0.0f}
    {
    }

    StereoLanes step(StereoLanes x)
    {
        const StereoLanes y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    // Keeps the histories of the channels that ran.
    void store(BiquadHistory (&h)[2], int numChannels) const
    {
        for (int ch = 0; ch < numChannels && ch < 2; ++ch)
            h[ch] = BiquadHistory{x1[ch], x2[ch], y1[ch], y2[ch]};
    }

    StereoLanes b0, b1, b2, a1, a2;
    StereoLanes x1, x2, y1, y2;
};
