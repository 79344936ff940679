#pragma once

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

// Runs samples start..end - 1 of the first one or two channels through one design, each channel with
// its own history. Working on copies lets the compiler keep coefficients and histories in registers:
// the block's samples could otherwise alias them.
inline void runBiquadBlock(const BiquadCoefficients& shared, BiquadHistory* histories, float* const* channels,
                           int numChannels, int start, int end)
{
    const BiquadCoefficients c = shared;
    if (numChannels >= 2)
    {
        BiquadHistory left = histories[0];
        BiquadHistory right = histories[1];
        float* l = channels[0];
        float* r = channels[1];
        for (int i = start; i < end; ++i)
        {
            l[i] = left.process(c, l[i]);
            r[i] = right.process(c, r[i]);
        }
        histories[0] = left;
        histories[1] = right;
    }
    else if (numChannels == 1)
    {
        BiquadHistory only = histories[0];
        float* samples = channels[0];
        for (int i = start; i < end; ++i)
            samples[i] = only.process(c, samples[i]);
        histories[0] = only;
    }
}
