#pragma once

#include "plugin/effects/ToneFilters.h"

#include <juce_audio_basics/juce_audio_basics.h>

// The two-knob tone control ("eq1" low end, "eq2" mids and top): ten knob-driven sections before
// the cabinet and five fixed voicing sections after it. prepare() runs in prepareToPlay; per block the
// chain calls setKnobTargets(), processPreCabinet() before the cabinet and processPostCabinet() after.
class ToneControl
{
public:
    ToneControl();

    void prepare(double hostRate);
    void setBandQs();
    void setKnobTargets(float eq1, float eq2);
    void processPreCabinet(float* const* channels, int numChannels, int numSamples);
    void processPostCabinet(float* const* channels, int numChannels, int numSamples);
    // Audio thread: silences every section's history; settings and knob ramps stay.
    void reset();

    bool knobsSettled() const { return !eq1Smoother.isSmoothing() && !eq2Smoother.isSmoothing(); }

private:
    void setRate(float rate);
    void applyKnobValues(float e1, float e2);
    float processPreCabinetSample(float x, int channel);

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> eq1Smoother;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> eq2Smoother;

    PeakFilter lowBoost{142.0f, 48000.0f};
    PeakFilter lowMudDip{240.0f, 48000.0f};
    PeakFilter lowMidDip{715.0f, 48000.0f};
    HighPassFilter lowCut{2, 20.0f, 48000.0f};
    PeakFilter lowMidLift{420.0f, 48000.0f};
    PeakFilter midScoop{800.0f, 48000.0f};
    PeakFilter presence{2130.0f, 48000.0f};
    PeakFilter air{5620.0f, 48000.0f};
    PeakFilter midLift{800.0f, 48000.0f};
    HighShelfFilter darkShelf{20000.0f, 48000.0f};

    HighPassFilter voicingLowCut{1, 40.0f, 48000.0f};
    PeakFilter voicingBody{145.0f, 48000.0f};
    PeakFilter voicingWarmth{400.0f, 48000.0f};
    PeakFilter voicingBoxCut{650.0f, 48000.0f};
    HighShelfFilter voicingSheen{12500.0f, 48000.0f};
};
