#include "plugin/effects/ToneControl.h"

#include <algorithm>
#include <cmath>

namespace
{
template <typename Section>
void runSection(Section& section, float* const* channels, int numChannels, int start, int end)
{
    for (int i = start; i < end; ++i)
        for (int ch = 0; ch < numChannels; ++ch)
            channels[ch][i] = section.process(channels[ch][i], ch);
}
} // namespace

ToneControl::ToneControl() { setBandQs(); }

void ToneControl::setRate(float rate)
{
    for (PeakFilter* peak : {&lowBoost, &lowMudDip, &lowMidDip, &lowMidLift, &midScoop, &presence, &air, &midLift,
                             &voicingBody, &voicingWarmth, &voicingBoxCut})
        peak->setSampleRate(rate);
    lowCut.setSampleRate(rate);
    voicingLowCut.setSampleRate(rate);
    darkShelf.setSampleRate(rate);
    voicingSheen.setSampleRate(rate);
}

void ToneControl::prepare(double hostRate)
{
    setRate(static_cast<float>(hostRate));
    setBandQs();
    const auto rampSteps = static_cast<int>(std::floor(static_cast<double>(0.2f) * hostRate));
    eq1Smoother.reset(rampSteps);
    eq2Smoother.reset(rampSteps);
}

void ToneControl::reset()
{
    for (PeakFilter* peak : {&lowBoost, &lowMudDip, &lowMidDip, &lowMidLift, &midScoop, &presence, &air, &midLift,
                             &voicingBody, &voicingWarmth, &voicingBoxCut})
        peak->clear();
    lowCut.clear();
    voicingLowCut.clear();
    darkShelf.clear();
    voicingSheen.clear();
}

void ToneControl::setBandQs()
{
    lowBoost.setQ(1.414f);
    lowMudDip.setQ(2.3f);
    lowMidDip.setQ(0.607f);
    lowMidLift.setQ(0.752f);
    midScoop.setQ(0.943f);
    presence.setQ(0.937f);
    air.setQ(1.311f);
    midLift.setQ(1.707f);
    voicingBody.setQ(0.607f);
    voicingWarmth.setQ(1.414f);
    voicingBoxCut.setQ(2.411f);
    darkShelf.setQ(0.707f);
    voicingSheen.setQ(0.707f);

    darkShelf.setGain(-6.0f);
    voicingBody.setGain(1.07f);
    voicingWarmth.setGain(1.45f);
    voicingBoxCut.setGain(-1.78f);
    voicingSheen.setGain(0.68f);
}

void ToneControl::setKnobTargets(float eq1, float eq2)
{
    eq1Smoother.setTargetValue(eq1);
    eq2Smoother.setTargetValue(eq2);
}

void ToneControl::applyKnobValues(float e1, float e2)
{
    const float up1 = std::max(e1, 0.0f) / 6.0f;
    const float down1 = std::max(-e1, 0.0f) / 6.0f;
    const float up2 = std::max(e2, 0.0f) / 6.0f;
    const float down2 = std::max(-e2, 0.0f) / 6.0f;

    lowBoost.setGain(6.0f * up1);
    lowMudDip.setGain(-3.4f * up1);
    lowMidDip.setGain(-0.84f * up1);
    lowCut.setCutoff(20.0f * std::pow(6.5f, down1));
    lowMidLift.setGain(6.0f * down1);
    midScoop.setGain(-6.0f * up2);
    presence.setGain(2.17f * up2);
    air.setGain(3.66f * up2);
    midLift.setGain(3.75f * down2);
    darkShelf.setCorner(20000.0f * std::exp2(-3.0f * down2));
}

float ToneControl::processPreCabinetSample(float x, int channel)
{
    x = lowBoost.process(x, channel);
    x = lowMudDip.process(x, channel);
    x = lowMidDip.process(x, channel);
    x = lowCut.process(x, channel);
    x = lowMidLift.process(x, channel);
    x = midScoop.process(x, channel);
    x = presence.process(x, channel);
    x = air.process(x, channel);
    x = midLift.process(x, channel);
    return darkShelf.process(x, channel);
}

void ToneControl::processPreCabinet(float* const* channels, int numChannels, int numSamples)
{
    const int activeChannels = std::min(numChannels, 2);
    int i = 0;
    // While a knob moves, every frame gets its own settings.
    for (; i < numSamples && !knobsSettled(); ++i)
    {
        applyKnobValues(eq1Smoother.getNextValue(), eq2Smoother.getNextValue());
        for (int ch = 0; ch < activeChannels; ++ch)
            channels[ch][i] = processPreCabinetSample(channels[ch][i], ch);
    }
    if (i == numSamples)
        return;

    // Settled knobs give every remaining frame the same settings: set them once and run the block one
    // section at a time, which keeps each filter's recursion, not the whole cascade, on the critical path.
    applyKnobValues(eq1Smoother.getCurrentValue(), eq2Smoother.getCurrentValue());
    const int start = i;
    auto run = [&](auto& section) { runSection(section, channels, activeChannels, start, numSamples); };
    run(lowBoost);
    run(lowMudDip);
    run(lowMidDip);
    run(lowCut);
    run(lowMidLift);
    run(midScoop);
    run(presence);
    run(air);
    run(midLift);
    run(darkShelf);
}

void ToneControl::processPostCabinet(float* const* channels, int numChannels, int numSamples)
{
    const int activeChannels = std::min(numChannels, 2);
    auto run = [&](auto& section) { runSection(section, channels, activeChannels, 0, numSamples); };
    run(voicingLowCut);
    run(voicingBody);
    run(voicingWarmth);
    run(voicingBoxCut);
    run(voicingSheen);
}
