/*
 * Applies a knob-driven EQ before the cabinet and a fixed voicing EQ after it, on at most two
 * channels. Two smoothers glide the knob values over 0.2 s. applyKnobValues splits each signed
 * value into boost and cut amounts that set the pre-cabinet gains, the low-cut corner and the
 * dark-shelf corner. processPreCabinet updates those settings per frame while a smoother moves,
 * then runs the rest of the block with fixed settings through runSectionsTogether, two sections at
 * a time. prepare() sets the sections' rate and the ramp length from the host rate.
 */
#include "plugin/effects/ToneControl.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace
{
// Runs a few sections over a block with settled settings, both channels in the lanes of one register.
// A frame passes the sections in order; each section's recursion only waits for its own last step,
// so the core overlaps the sections' steps.
template <typename... Sections>
void runSectionsTogether(float* const* channels, int numChannels, int start, int end, Sections&... sections)
{
    // Each section's beginBlock yields its state in lanes; step advances it per frame, and
    // endBlock stores it back after the block.
    auto lanes = std::make_tuple(sections.beginBlock()...);
    for (int i = start; i < end; ++i)
    {
        StereoLanes frame = loadFrame(channels, numChannels, i);
        // The comma fold runs the sections left to right, so a frame passes them in the order the
        // caller lists them.
        std::apply([&frame](auto&... section) { ((frame = section.step(frame)), ...); }, lanes);
        storeFrame(channels, numChannels, i, frame);
    }
    std::apply([&](auto&... section) { (sections.endBlock(section, numChannels), ...); }, lanes);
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
    // Also sets the fixed voicing gains and the dark shelf's −6 dB, which no knob changes.
    setBandQs();
    // 0.2 s of samples, e.g. 9600 steps at 48 kHz.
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
    // Example: e1 = 3 gives up1 = 0.5: lowBoost +3 dB, lowMudDip −1.7 dB, lowMidDip −0.42 dB, and
    // lowCut stays at 20·6.5⁰ = 20 Hz. e1 = −6 instead moves lowCut to 130 Hz and lifts lowMidLift
    // 6 dB.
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
    // e2 = −6 gives down2 = 1 and a corner of 20000·2⁻³ = 2500 Hz; e2 ≥ 0 leaves it at 20 kHz.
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
    // Channels past the second pass through unchanged.
    const int activeChannels = std::min(numChannels, 2);
    int i = 0;
    // While a knob moves, every frame gets its own settings.
    for (; i < numSamples && !knobsSettled(); ++i)
    {
        applyKnobValues(eq1Smoother.getNextValue(), eq2Smoother.getNextValue());
        for (int ch = 0; ch < activeChannels; ++ch)
            channels[ch][i] = processPreCabinetSample(channels[ch][i], ch);
    }
    // The knobs were still moving at the block's end, so there is nothing left for the settled
    // path.
    if (i == numSamples)
        return;

    // Settled knobs give every remaining frame the same settings: set them once and run the block a few
    // sections at a time, with the settings and states in registers.
    applyKnobValues(eq1Smoother.getCurrentValue(), eq2Smoother.getCurrentValue());
    // The pairs keep the order of processPreCabinetSample, so each frame still meets lowBoost
    // first and darkShelf last.
    runSectionsTogether(channels, activeChannels, i, numSamples, lowBoost, lowMudDip);
    runSectionsTogether(channels, activeChannels, i, numSamples, lowMidDip, lowCut);
    runSectionsTogether(channels, activeChannels, i, numSamples, lowMidLift, midScoop);
    runSectionsTogether(channels, activeChannels, i, numSamples, presence, air);
    runSectionsTogether(channels, activeChannels, i, numSamples, midLift, darkShelf);
}

void ToneControl::processPostCabinet(float* const* channels, int numChannels, int numSamples)
{
    const int activeChannels = std::min(numChannels, 2);
    // The voicing settings never move, so the whole block takes the settled path from frame 0.
    runSectionsTogether(channels, activeChannels, 0, numSamples, voicingLowCut, voicingBody);
    runSectionsTogether(channels, activeChannels, 0, numSamples, voicingWarmth, voicingBoxCut, voicingSheen);
}
