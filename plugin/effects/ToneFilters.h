#pragma once

#include "plugin/effects/Biquad.h"

#include <atomic>

// The three section types of the tone control. Each keeps state for the two channels the processor
// accepts and recomputes its coefficients only when a value they depend on changes.

class PeakFilter
{
public:
    PeakFilter(float centreFrequency, float sampleRate);

    void setSampleRate(float newRate);
    void setQ(float q);
    void setGain(float gainDb) { gain.store(gainDb, std::memory_order_relaxed); }
    inline float process(float x, int channel);
    void clear()
    {
        state1[0] = state1[1] = 0.0f;
        state2[0] = state2[1] = 0.0f;
    }

    // The settings and both channels' states in lanes, for a block run with settled settings.
    struct Lanes
    {
        StereoLanes step(StereoLanes x)
        {
            const StereoLanes w = x - oneMinusMTimesK * s1 + mm * s2;
            const StereoLanes allPass = oneMinusMTimesK * s1 - mm * w + s2;
            s2 = s1;
            s1 = w;
            const WideStereoLanes wideX = __builtin_convertvector(x, WideStereoLanes);
            return __builtin_convertvector(
                wideX + halfGainMinusOne * (wideX - __builtin_convertvector(allPass, WideStereoLanes)), StereoLanes);
        }

        StereoLanes oneMinusMTimesK, mm, s1, s2;
        WideStereoLanes halfGainMinusOne;
    };
    Lanes beginBlock();
    void endBlock(const Lanes& lanes, int numChannels);

private:
    void updateBandwidthTerm();
    void updateCoefficients(float g);

    float rate;
    float k = 0.0f;
    std::atomic<float> gain{0.0f};
    float state1[2] = {};
    float state2[2] = {};
    float bandwidth = 0.0f;
    float centre;
    double t = 0.0;
    float coefficientGain = 0.0f;
    float linearGain = 1.0f;
    float m = 0.0f;
    bool coefficientsValid = false;
};

class HighPassFilter
{
public:
    HighPassFilter(int order, float cutoff, float sampleRate);

    void setSampleRate(float newRate);
    void setCutoff(float hz) { cutoff.store(hz, std::memory_order_relaxed); }
    inline float process(float x, int channel);
    void clear()
    {
        history[0].clear();
        history[1].clear();
    }

    // The settings and both channels' histories in lanes, for a block run with settled settings.
    BiquadLanes beginBlock();
    void endBlock(const BiquadLanes& lanes, int numChannels) { lanes.store(history, numChannels); }

private:
    void updateCoefficients(float f);

    float rate;
    int order;
    std::atomic<float> cutoff;
    BiquadHistory history[2];
    float coefficientCutoff = 0.0f;
    BiquadCoefficients coefficients;
    bool coefficientsValid = false;
};

class HighShelfFilter
{
public:
    HighShelfFilter(float corner, float sampleRate);

    void setSampleRate(float newRate);
    void setQ(float q) { quality = q; }
    void setGain(float gainDb) { gain.store(gainDb, std::memory_order_relaxed); }
    void setCorner(float hz);
    inline float process(float x, int channel);
    void clear()
    {
        history[0].clear();
        history[1].clear();
    }

    // The settings and both channels' histories in lanes, for a block run with settled settings.
    BiquadLanes beginBlock();
    void endBlock(const BiquadLanes& lanes, int numChannels) { lanes.store(history, numChannels); }

private:
    void updateAngle();
    void updateCoefficients(float g);

    float rate;
    float omega = 0.0f;
    std::atomic<float> gain{0.0f};
    BiquadHistory history[2];
    float quality = 0.707f;
    float corner;
    float cosOmega = 0.0f, sinOmega = 0.0f;
    float coefficientGain = 0.0f, coefficientQ = 0.0f;
    BiquadCoefficients coefficients;
    bool coefficientsValid = false;
};

// The per-sample paths are inline: fifteen sections run for every sample of both channels.

float PeakFilter::process(float x, int channel)
{
    const float g = gain.load(std::memory_order_relaxed);
    if (!coefficientsValid || g != coefficientGain)
        updateCoefficients(g);
    float& s1 = state1[channel];
    float& s2 = state2[channel];
    const float w = x - (1.0f - m) * k * s1 + m * s2;
    const float allPass = (1.0f - m) * k * s1 - m * w + s2;
    s2 = s1;
    s1 = w;
    const double halfGainMinusOne = static_cast<double>(linearGain - 1.0f) / 2.0;
    return static_cast<float>(static_cast<double>(x) +
                              halfGainMinusOne * (static_cast<double>(x) - static_cast<double>(allPass)));
}

float HighPassFilter::process(float x, int channel)
{
    const float f = cutoff.load(std::memory_order_relaxed);
    if (!coefficientsValid || f != coefficientCutoff)
        updateCoefficients(f);
    return history[channel].process(coefficients, x);
}

float HighShelfFilter::process(float x, int channel)
{
    const float g = gain.load(std::memory_order_relaxed);
    if (!coefficientsValid || g != coefficientGain || quality != coefficientQ)
        updateCoefficients(g);
    return history[channel].process(coefficients, x);
}
