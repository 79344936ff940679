/*
 * Derives the note value, wet mix and feedback from one amount and sets the echo length from the
 * host tempo. It then drives one Delay per channel, for the first two channels only. tailSamples
 * estimates how long the echoes take to fall 60 dB.
 */
#include "plugin/effects/DelayStage.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double ringSeconds = 3.0;
} // namespace

DelayStage::Settings DelayStage::settingsFor(float a)
{
    // Every piece of the mix and feedback curves meets its neighbour. At 0.5 the amount gives a
    // half note, a mix of 0.3 and a feedback of about 0.343. At 1 it gives 1.5, 0.4 and 0.75.
    const float note = a <= 0.2f ? 0.125f : a <= 0.4f ? 0.25f : a <= 0.6f ? 0.5f : a <= 0.8f ? 0.75f : 1.5f;
    const float mix = a <= 0.2f ? 0.9f * a : a <= 0.5f ? 0.4f * a + 0.1f : 0.2f * a + 0.2f;
    const float feedback = a <= 0.25f  ? 0.8f * a
                           : a <= 0.6f ? 0.5714286f * a + 0.057142857f
                           : a <= 0.8f ? a - 0.2f
                                       : 0.75f * a;
    return {note, mix, feedback};
}

DelayStage::DelayStage()
{
    units.push_back(std::make_unique<Delay>());
    units.push_back(std::make_unique<Delay>());
}

void DelayStage::prepare(double newSampleRate)
{
    sampleRate = newSampleRate;
    for (auto& delay : units)
        delay->prepare(newSampleRate);
}

int DelayStage::delayLengthFor(double tempo, float noteMultiplier) const
{
    // At 120 BPM and 48 kHz, a 0.5 note gives 0.5 s · 48000 · 0.5 = 12000 samples.
    const double length = 60.0 / tempo * sampleRate * static_cast<double>(noteMultiplier);
    // Very slow tempos would ask for more than the ring holds: the echo is held at the ring's length.
    const auto ringLength = static_cast<double>(units.front()->getRingLength());
    // A length under one sample gives 0, which the caller treats as no echo, because Delay needs a
    // length of at least 1.
    return length < 1.0 ? 0 : static_cast<int>(std::min(length, ringLength));
}

int DelayStage::tailSamples(float amount, std::optional<double> tempo, double rate)
{
    const float a = std::clamp(amount, 0.0f, 1.0f);
    if (a <= 0.001f || !(rate > 0.0))
        return 0;
    const Settings settings = settingsFor(a);
    // This matches the 3 s ring that Delay::prepare allocates.
    const double longest = ringSeconds * rate;
    const double echo = tempo.has_value() && *tempo > 0.0
                            ? std::min(longest, 60.0 / *tempo * rate * static_cast<double>(settings.noteMultiplier))
                            : longest;
    if (echo < 1.0)
        return 0;
    // Each repeat is the one before times the feedback; the repeat filters only shorten this.
    const double feedback = static_cast<double>(settings.feedback);
    // A feedback of 0.6 needs ceil(ln 0.001 / ln 0.6) = 14 repeats, so the tail is 15 echo
    // lengths.
    const double repeats = feedback > 0.0 ? std::ceil(std::log(1.0e-3) / std::log(feedback)) : 0.0;
    return static_cast<int>(std::ceil(echo * (repeats + 1.0)));
}

void DelayStage::reset()
{
    for (auto& delay : units)
        delay->clear();
}

void DelayStage::process(float* const* channels, int numChannels, int numSamples, float amount,
                         std::optional<double> hostTempo)
{
    const float a = std::clamp(amount, 0.0f, 1.0f);
    // Every bypass returns before the rings are touched. Old echoes stay stored and resume once
    // the stage runs again.
    if (a <= 0.001f || !hostTempo.has_value() || !(*hostTempo > 0.0) || numChannels < 1)
        return;

    const Settings settings = settingsFor(a);
    const int length = delayLengthFor(*hostTempo, settings.noteMultiplier);
    if (length < 1)
        return;

    blockMix = settings.mix;
    // Both channels share the same settings and length. A third channel or beyond passes
    // unchanged.
    units[0]->setFeedback(settings.feedback);
    units[0]->process(channels[0], numSamples, length, blockMix);
    if (numChannels >= 2)
    {
        units[1]->setFeedback(units[0]->getFeedback());
        units[1]->process(channels[1], numSamples, length, blockMix);
    }
}
