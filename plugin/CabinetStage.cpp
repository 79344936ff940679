#include "plugin/CabinetStage.h"

void CabinetStage::bypassUntilNextPublication()
{
    pendingIR.clear();
    dropRequested = true;
}

void CabinetStage::process(float* const* channels, int numChannels, int numSamples)
{
    if (dropRequested.exchange(false))
        currentIR.reset();
    // A response played earlier still holds the input it heard then; it must not replay it.
    const dsp::ImpulseResponse* const previous = currentIR.get();
    if (pendingIR.take(currentIR) && currentIR != nullptr && currentIR.get() != previous)
        currentIR->ClearState();
    if (currentIR == nullptr || !irOn.load())
        return;
    const float* left = channels[0];
    for (int i = 0; i < numSamples; ++i)
        input[static_cast<size_t>(i)] = static_cast<double>(left[i]);
    double* in = input.data();
    double** result = currentIR->Process(&in, 1, static_cast<unsigned long>(numSamples));
    for (int channel = 0; channel < numChannels; ++channel)
    {
        float* out = channels[channel];
        for (int i = 0; i < numSamples; ++i)
            out[i] = static_cast<float>(result[0][i]);
    }
}
