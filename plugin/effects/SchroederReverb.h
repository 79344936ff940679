#pragma once

#include "plugin/effects/Biquad.h"

#include <array>
#include <cstddef>
#include <vector>

// Stereo comb-and-delay reverberator: eight damped feedback combs per side in parallel, then four pure
// delay stages per side in series, high-passed near 100 Hz. Its buffers are made once, at construction.
struct CombFilter
{
    explicit CombFilter(int length) : buffer(static_cast<std::size_t>(length), 0.0f) {}
    std::vector<float> buffer;
    int index = 0;
    float damping = 0.22f;
    float feedback = 0.952f;
    float store = 0.0f;
};

struct SeriesDelay
{
    explicit SeriesDelay(int length) : buffer(static_cast<std::size_t>(length), 0.0f) {}
    std::vector<float> buffer;
    int index = 0;
};

struct SchroederReverb
{
    SchroederReverb();

    std::vector<CombFilter> leftCombs;
    std::vector<CombFilter> rightCombs;
    std::vector<SeriesDelay> leftStages;
    std::vector<SeriesDelay> rightStages;
    float wet = 0.0f;
    float wet1 = 0.0f;
    float wet2 = 0.0f;
    float width = 1.0f;
    float roomSize = 0.9f;
    BiquadCoefficients highPass;
    std::array<BiquadHistory, 2> highPassHistory; // 0 left, 1 right
};

// The output rings that carry the wet signal to the output 35 ms late.
struct ReverbRings
{
    std::vector<float> left;
    std::vector<float> right;
    int writeIndex = 0;
    int readIndex = 0;
};

// Samples until the reverberator's response to a sound has fallen 60 dB: the slowest comb's decay and
// the series stages behind it. Its lengths are in samples, whatever the host rate.
int decaySamples(const SchroederReverb& reverb);

// Scales the channels in place by the dry factor and writes the wet signal of each sample into the
// rings at their write index, which it advances. With one channel, `right` may be null: the input is
// the left channel alone and the left ring gets the mean of both wet sides.
void applyReverb(SchroederReverb& reverb, float* left, float* right, ReverbRings& rings, int numSamples,
                 int numChannels);
