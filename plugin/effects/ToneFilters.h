#pragma once

#include <atomic>

// The three section types of the tone control. Each keeps state for the two channels the processor
// accepts and recomputes its coefficients only when a value they depend on changes.

class PeakFilter
{
public:
    PeakFilter(float centreFrequency, float sampleRate);

    void setSampleRate(float newRate);
    void setQ(float q);
    void setGain(float gainDb) { gain.exchange(gainDb); }
    float process(float x, int channel);

private:
    float rate;
    float k = 0.0f;
    std::atomic<float> gain { 0.0f };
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
    void setCutoff(float hz) { cutoff.exchange(hz); }
    float process(float x, int channel);

private:
    float rate;
    int order;
    std::atomic<float> cutoff;
    float x1[2] = {}, x2[2] = {}, y1[2] = {}, y2[2] = {};
    float coefficientCutoff = 0.0f;
    float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    bool coefficientsValid = false;
};

class HighShelfFilter
{
public:
    HighShelfFilter(float corner, float sampleRate);

    void setSampleRate(float newRate);
    void setQ(float q) { quality = q; }
    void setGain(float gainDb) { gain.exchange(gainDb); }
    void setCorner(float hz);
    float process(float x, int channel);

private:
    void updateAngle();

    float rate;
    float omega = 0.0f;
    std::atomic<float> gain { 0.0f };
    float x1[2] = {}, x2[2] = {}, y1[2] = {}, y2[2] = {};
    float quality = 0.707f;
    float corner;
    float cosOmega = 0.0f, sinOmega = 0.0f;
    float coefficientGain = 0.0f, coefficientQ = 0.0f;
    float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    bool coefficientsValid = false;
};
