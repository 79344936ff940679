#pragma once

#include "plugin/effects/Delay.h"

#include <memory>
#include <optional>
#include <vector>

// The chain's delay stage: "delay mix" chooses the note value, the wet level and the feedback at once;
// the echo length follows the host's tempo. prepare() from prepareToPlay; process() once per block.
class DelayStage
{
public:
    struct Settings
    {
        float noteMultiplier, mix, feedback;
    };
    static Settings settingsFor(float amount);

    DelayStage();

    void prepare(double sampleRate);
    // hostTempo: nullopt while the host has never given a position (a position without a tempo
    // arrives as 120 BPM); the stage then passes the signal unchanged, as it does at an amount of 0.001
    // or less.
    void process(float* const* channels, int numChannels, int numSamples, float amount,
                 std::optional<double> hostTempo);
    // Audio thread: forgets every echo.
    void reset();

    const Delay& unit(int channel) const { return *units[static_cast<size_t>(channel)]; }
    // Samples until the echoes of a sound have fallen 60 dB at this amount, at the tempo given or, with
    // none, at the longest echo the ring holds; 0 while the stage is bypassed by its amount.
    static int tailSamples(float amount, std::optional<double> tempo, double sampleRate);

    // The echo length in samples for a tempo at this stage's rate, or 0 when no echo fits.
    int delayLengthFor(double tempo, float noteMultiplier) const;

private:
    std::vector<std::unique_ptr<Delay>> units;
    double sampleRate = 48000.0;
    float blockMix = 0.0f;
};
