#pragma once

#include "plugin/effects/Biquad.h"

#include <vector>

// Stereo chorus: each side reads a band-limited copy of its input from a 30 ms line at a position swept
// by a sine LFO, the two sides in opposite phase. The stage in front of it (ChorusStage) sets the
// character once per block; prepare() sizes the lines off the audio thread.
class SuperChorus
{
public:
    struct Character
    {
        float lfoRateHz, depthMs, highPassHz, lowPassHz;
    };
    // The character for a "chorus mix" amount, interpolated along the five-point table.
    static Character characterFor(float amount);

    explicit SuperChorus(double sampleRate);

    void prepare(double sampleRate);
    void setCharacter(const Character& character);
    void requestReset() { needsReset = true; }
    void process(float* left, float* right, int numSamples, float mix);

    int lineLength() const { return static_cast<int>(leftLine.size()); }

private:
    void resetLines(double sampleRate);
    // Clears the filter states and lets the smoothed settings jump to their targets.
    void restartFilters();
    void designSections();
    // The line's value delaySamples (fractional, linearly interpolated) before writePosition.
    static float readLine(const float* line, int length, int writePosition, double delaySamples);

    std::vector<float> leftLine;
    std::vector<float> rightLine;
    int writeIndex = 0;
    double sampleRate;
    float lfoRate = 1.2f;
    float depth = 4.0f;
    float baseDelay = 5.0f;
    float highPassCutoff = 200.0f;
    float lowPassCutoff = 12000.0f;
    float phase = 0.0f;
    double smoothedDepth = 4.0;
    double smoothedHighPass = 200.0;
    double smoothedLowPass = 12000.0;
    float mixMemory = 0.0f;
    bool needsReset = false;
    int warmUpCounter = 1073741823; // no warm-up ramp until the first reset
    // Both sides share one design of each section and keep their own histories.
    BiquadCoefficients highPass, lowPass;
    BiquadHistory leftHighPass, leftLowPass, rightHighPass, rightLowPass;
};
