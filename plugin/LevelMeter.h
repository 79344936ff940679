#pragma once

#include <atomic>

#include <juce_audio_basics/juce_audio_basics.h>

// A level in dB that rises at once and falls linearly over its ramp; the current value is
// published for the editor's timer.
class LevelMeter
{
public:
    static constexpr float floorDb = -100.0f;

    void prepare(double sampleRate)
    {
        rampLength = static_cast<int>(std::floor(0.5 * sampleRate));
        smoother.reset(rampLength);
        smoother.setCurrentAndTargetValue(floorDb);
        published.store(floorDb, std::memory_order_relaxed);
    }

    void update(float levelDb, int numSamples)
    {
        smoother.skip(numSamples);
        if (smoother.getCurrentValue() > levelDb)
            smoother.setTargetValue(levelDb);
        else
            smoother.setCurrentAndTargetValue(levelDb);
        published.store(smoother.getCurrentValue(), std::memory_order_relaxed);
    }

    // An empty block carries no level at all.
    void dropToFloor()
    {
        smoother.setCurrentAndTargetValue(floorDb);
        published.store(floorDb, std::memory_order_relaxed);
    }

    float getLevel() const { return published.load(std::memory_order_relaxed); }
    int getRampLength() const { return rampLength; }

private:
    juce::LinearSmoothedValue<float> smoother;
    // Silence until the first block: a window opened before preparation shows empty meters.
    std::atomic<float> published{floorDb};
    int rampLength = 0;
};
