/*
 * Runs one channel of echo through a ring buffer whose read and write indices move together and
 * wrap at the requested delay length. Each repeat passes through a one-pole high-pass and low-pass
 * pair before it is output and fed back.
 */
#include "plugin/effects/Delay.h"

#include <algorithm>
#include <cmath>

float Delay::OnePole::process(float x)
{
    // Computes y = b0·x + b1·x1 − a1·y1 with a single sample of history.
    const float y = b0 * x + b1 * x1 - a1 * y1;
    x1 = x;
    y1 = y;
    return y;
}

Delay::Delay() : ring(static_cast<size_t>(ringLength), 0.0f) { setFilterCoefficients(); }

void Delay::setFilterCoefficients()
{
    const auto fs = static_cast<float>(sampleRate);
    // Each pole is exp(−2πf/fs). 942.4778 is 2π·150 and 31415.927 is 2π·5000, the corners named in
    // the class comment.
    const float highPassPole = std::exp(-942.4778f / fs);
    // The high-pass computes p·(x − x1) + p·y1, so its gain at DC is 0.
    highPass.b0 = highPassPole;
    highPass.b1 = -highPassPole;
    highPass.a1 = -highPassPole;
    const float lowPassPole = std::exp(-31415.927f / fs);
    // The low-pass gain at DC is (1 − p)/(1 − p) = 1.
    lowPass.b0 = 1.0f - lowPassPole;
    lowPass.b1 = 0.0f;
    lowPass.a1 = -lowPassPole;
}

void Delay::prepare(double newSampleRate)
{
    // The ring holds 3 s, which is 144000 samples at 48 kHz, the default length. resize keeps the
    // old samples and zero-fills any growth.
    ringLength = static_cast<int>(3.0 * newSampleRate);
    ring.resize(static_cast<size_t>(ringLength), 0.0f);
    sampleRate = newSampleRate;
    readIndex = 0;
    writeIndex = 0;
    highPass.x1 = highPass.y1 = 0.0f;
    lowPass.x1 = lowPass.y1 = 0.0f;
    setFilterCoefficients();
}

void Delay::clear()
{
    std::fill(ring.begin(), ring.end(), 0.0f);
    highPass.x1 = highPass.y1 = 0.0f;
    lowPass.x1 = lowPass.y1 = 0.0f;
}

void Delay::process(float* samples, int numSamples, int delayLength, float mix)
{
    // Indices left beyond a new, shorter length wrap at it from their next step on.
    int read = readIndex;
    int write = writeIndex;
    for (int i = 0; i < numSamples; ++i)
    {
        const float x = samples[i];
        // The read happens before the write at the same index, so each echo is delayLength samples
        // old. The filtered repeat is also what gets fed back, so every trip round the ring is
        // filtered again.
        const float filtered = lowPass.process(highPass.process(ring[static_cast<size_t>(read)]));
        samples[i] = x * (1.0f - mix) + level * filtered * mix;
        ring[static_cast<size_t>(write)] = filtered * feedback + x;
        // The modulo needs a delayLength of at least 1.
        read = (read + 1) % delayLength;
        write = (write + 1) % delayLength;
    }
    readIndex = read;
    writeIndex = write;
}
