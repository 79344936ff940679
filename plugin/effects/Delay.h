#pragma once

#include <vector>

// One channel of the tempo-synchronised delay: a ring whose indices wrap at the delay length, with a
// 150 Hz high-pass and a 5 kHz low-pass one-pole on every repeat.
class Delay
{
public:
    Delay();

    void prepare(double sampleRate);
    void setFeedback(float newFeedback) { feedback = newFeedback; }
    float getFeedback() const { return feedback; }
    int getRingLength() const { return ringLength; }
    // delayLength must lie in 1..getRingLength().
    void process(float* samples, int numSamples, int delayLength, float mix);
    // Silences the ring and the filters; the indices and settings stay.
    void clear();

private:
    struct OnePole
    {
        float b0 = 1.0f, b1 = 0.0f, a1 = 0.0f, x1 = 0.0f, y1 = 0.0f;
        float process(float x);
    };
    void setFilterCoefficients();

    float level = 1.0f;
    float feedback = -0.4f;
    int ringLength = 144000;
    std::vector<float> ring;
    int readIndex = 0;
    int writeIndex = 0;
    double sampleRate = 48000.0;
    OnePole highPass;
    OnePole lowPass;
};
