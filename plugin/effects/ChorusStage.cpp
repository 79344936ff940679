/*
 * Feeds the chorus mix parameter to SuperChorus as a character and a linearly smoothed wet mix,
 * one mix value per block. prepare() creates the chorus on its first call and only re-prepares it
 * afterwards.
 */
#include "plugin/effects/ChorusStage.h"

#include <algorithm>
#include <cmath>

void ChorusStage::prepare(double sampleRate)
{
    if (chorus == nullptr)
        chorus = std::make_unique<SuperChorus>(sampleRate);
    else
        chorus->prepare(sampleRate);
    // The ramp lasts 0.2 s, which is 9600 samples at 48 kHz. The mix starts at 0, so the first wet
    // block fades in.
    mixSmoother.reset(static_cast<int>(std::floor(static_cast<double>(0.2f) * sampleRate)));
    mixSmoother.setCurrentAndTargetValue(0.0f);
}

void ChorusStage::reset()
{
    if (chorus != nullptr)
        chorus->requestReset();
}

void ChorusStage::process(float* left, float* right, int numSamples, const std::atomic<float>* chorusMix)
{
    if (chorus == nullptr)
        return;

    // Without a parameter pointer, the last clamped amount is reused.
    const float raw = chorusMix != nullptr ? chorusMix->load(std::memory_order_relaxed) : amountMemory;
    const float amount = std::clamp(raw, 0.0f, 1.0f);
    amountMemory = amount;
    chorus->setCharacter(SuperChorus::characterFor(amount));

    // Near zero the stage is dry. The mix snaps to 0 so that a return ramps up from silence.
    if (amount <= 0.001f)
    {
        mixSmoother.setCurrentAndTargetValue(0.0f);
        chorus->requestReset();
        return;
    }

    // The two pieces meet at 0.4 when the amount is 0.5. An amount of 0.25 gives 0.2, and 1 gives
    // 0.6.
    const float target = amount > 0.5f ? 0.4f * amount + 0.2f : 0.8f * amount;
    mixSmoother.setTargetValue(target);
    // The smoother advances by the whole block, so the chorus uses the value reached at the
    // block's end.
    mixSmoother.skip(numSamples);
    const float mix = std::clamp(mixSmoother.getCurrentValue(), 0.0f, 1.0f);
    chorus->process(left, right, numSamples, mix);
}
