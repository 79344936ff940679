/*
 * Runs the cabinet stage's hand-over and its convolution. publish records the length and fills the
 * slot. Each process call first takes over what the slot holds and lets a response chosen in the
 * same block replace it. It then records the length of what now plays, so tailSamples can report
 * the next block's tail from either side. process feeds channel 0, widened to double, through the
 * response once and copies the mono result into every channel.
 */
#include "plugin/CabinetStage.h"

int CabinetStage::lengthOf(const dsp::ImpulseResponse* response)
{
    return response != nullptr ? response->GetLength() : 0;
}

void CabinetStage::publish(std::shared_ptr<dsp::ImpulseResponse> response)
{
    const std::lock_guard<std::mutex> oneAtATime(publishers);
    publishedLength = lengthOf(response.get());
    pendingIR.publish(std::move(response));
}

void CabinetStage::prepare()
{
    currentIR.reset();
    choice.reset();
    choiceMade = false;
    lastConvolved = nullptr;
    playingLength = 0;
}

void CabinetStage::choose(std::shared_ptr<dsp::ImpulseResponse> response)
{
    choice = std::move(response);
    choiceMade = true;
}

int CabinetStage::tailSamples() const
{
    if (!irOn.load())
        return 0;
    return pendingIR.holdsPublication() ? publishedLength.load() : playingLength.load();
}

void CabinetStage::takeOverSelection()
{
    pendingIR.take(currentIR);
    if (choiceMade)
    {
        choiceMade = false;
        // A choice made in this block overrides whatever the slot has just handed over.
        currentIR = std::move(choice);
    }
    // A null response gives 0, so once a bypass is taken over, tailSamples reports no tail.
    playingLength = lengthOf(currentIR.get());
}

void CabinetStage::process(float* const* channels, int numChannels, int numSamples)
{
    takeOverSelection();
    if (currentIR == nullptr || !irOn.load())
    {
        lastConvolved = nullptr;
        return;
    }
    // A response that sat out the last block still holds the input it heard before; it must not replay it.
    if (currentIR.get() != lastConvolved)
        currentIR->ClearState();
    lastConvolved = currentIR.get();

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
