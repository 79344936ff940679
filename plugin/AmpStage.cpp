#include "plugin/AmpStage.h"

#include <algorithm>
#include <cmath>

AmpStage::AmpStage(juce::AudioParameterBool& ampSmoothParameter) : ampSmooth(ampSmoothParameter) {}

void AmpStage::setInitialModel(const std::shared_ptr<KezNeuralDsp>& model)
{
    pendingModel.publish(Publication{model, false});
    previousModel = model;
}

int AmpStage::modelBlockSizeFor(double hostSampleRate, int announcedBlockSize)
{
    const int chunk = std::clamp(announcedBlockSize, 1, maxBlockSize);
    if (hostSampleRate == modelSampleRate || !(hostSampleRate > 0.0))
        return std::min(chunk, largestModelBlock);
    // A chunk of n host frames reaches the model as at most ceil(n x model rate / host rate) frames.
    const double resampled = std::ceil(static_cast<double>(chunk) * modelSampleRate / hostSampleRate);
    return static_cast<int>(std::min(resampled, static_cast<double>(largestModelBlock)));
}

void AmpStage::publish(std::shared_ptr<KezNeuralDsp> model, bool fade)
{
    pendingModel.publish(Publication{std::move(model), fade});
}

void AmpStage::choose(std::shared_ptr<KezNeuralDsp> model, bool fade, bool replacesState)
{
    choice = Publication{std::move(model), fade, replacesState};
    choiceMade = true;
}

void AmpStage::prepare(double hostSampleRate)
{
    crossfadeLength = static_cast<uint32_t>(0.2 * hostSampleRate);
    const auto d = static_cast<float>(std::tan(9424.77796076938 / hostSampleRate));
    b0 = b1 = d / (1.0f + d);
    a1 = (d - 1.0f) / (1.0f + d);
    // A fade's position means nothing at another rate: the model fading in plays alone.
    if (blending)
        endFade();
    restartFilter();
    hostRate = hostSampleRate;
    currentResampler->Reset(hostSampleRate, maxBlockSize);
    previousResampler->Reset(hostSampleRate, maxBlockSize);
    resamplersPrepared = true;
}

int AmpStage::latencySamples() const
{
    if (!resamplersPrepared || !runsThroughResampler())
        return 0;
    return static_cast<int>(std::lround(currentResampler->GetDelay()));
}

void AmpStage::takeOverPendingModel()
{
    Publication incoming;
    if (pendingModel.take(incoming))
        switchTo(incoming);
    if (choiceMade)
    {
        choiceMade = false;
        switchTo(choice);
    }
    // A model waits only for a fade that runs: a paused one gives way to it at once.
    if (waiting.model != nullptr && (!blending || fadePaused()))
        startSwitch(waiting);
}

void AmpStage::switchTo(Publication& incoming)
{
    if (incoming.fade && !ampSmooth.get())
        ampSmoothNotifier.setValue(1.0f);
    if (incoming.model == nullptr)
        return;
    // The latest choice is the one that counts: whatever waited for the fade gives way to it.
    waiting.model.reset();
    // A replaced state holds no fade to resume, so a paused one would never end.
    if (incoming.replacesState && fadePaused())
    {
        playAloneAtOnce(incoming);
        return;
    }
    if (incoming.model == currentModel)
        return;
    if (!blending)
    {
        startSwitch(incoming);
        return;
    }
    if (incoming.model == previousModel)
        turnFadeAround();
    else if (ampSmooth.get())
        waiting = std::move(incoming);
    else
        // Asked for at once, with no fade to wait for: the blend gives way as any switch without a fade.
        startSwitch(incoming);
}

void AmpStage::startSwitch(Publication& incoming)
{
    if (currentModel != nullptr)
    {
        previousModel = currentModel;
        // The outgoing model keeps its container; the incoming one takes its place in the stream, and
        // starts its own output from silence when it is to fade in beside the outgoing one.
        std::swap(currentResampler, previousResampler);
        if (resamples())
        {
            if (ampSmooth.get())
                currentResampler->JoinInputOf(*previousResampler);
            else
                currentResampler->ContinueStreamOf(*previousResampler);
        }
        previousInStep = true;
    }
    blending = false;
    crossfadeCounter = 0;
    filteredScale = 1.0f;
    restartFilter();
    currentModel = std::move(incoming.model);
}

void AmpStage::playAloneAtOnce(Publication& incoming)
{
    if (incoming.model == previousModel)
        exchangeRoles();
    if (incoming.model == currentModel)
        endFade();
    else
        startSwitch(incoming);
}

void AmpStage::exchangeRoles()
{
    // Each model keeps its container, which ran beside the other's.
    std::swap(currentModel, previousModel);
    std::swap(currentResampler, previousResampler);
}

void AmpStage::turnFadeAround()
{
    // The same blend with the roles exchanged; the low-pass keeps its state.
    const float filteredShare = filteredScale * (1.0f - weightOf(crossfadeCounter));
    exchangeRoles();
    crossfadeCounter = crossfadeLength > crossfadeCounter ? crossfadeLength - crossfadeCounter : 0;
    // The low-passed share of the output goes on from where it stands and still reaches 0 at the end.
    const float rest = 1.0f - weightOf(crossfadeCounter);
    filteredScale = rest > 0.0f ? filteredShare / rest : 0.0f;
}

void AmpStage::runModel(KezNeuralDsp& holder, Resampler& resampler, double* input, double* output, int numFrames)
{
    neural::DSP* const model = holder.model.get();
    if (model == nullptr)
    {
        std::copy(input, input + numFrames, output);
        return;
    }
    const int pieceSize = holder.maxBlockSize;
    if (!runsThroughResampler())
    {
        runInPieces(*model, pieceSize, input, output, numFrames);
        return;
    }
    // A pointer and a size keep the callback inside std::function's own storage: no allocation per block.
    resampler.ProcessBlock(&input, &output, numFrames,
                           [model, pieceSize](double** in, double** out, int frames)
                           { runInPieces(*model, pieceSize, *in, *out, frames); });
}

void AmpStage::runInPieces(neural::DSP& model, int pieceSize, double* input, double* output, int numFrames)
{
    const int step = pieceSize > 0 ? pieceSize : numFrames;
    for (int start = 0; start < numFrames; start += step)
    {
        double* in = input + start;
        double* out = output + start;
        model.process(&in, &out, std::min(step, numFrames - start));
    }
}

void AmpStage::process(double* input, double* output, int numFrames)
{
    takeOverPendingModel();
    if (currentModel == nullptr)
    {
        std::copy(input, input + numFrames, output);
        return;
    }
    const bool smooth = ampSmooth.get();
    const bool twoModels = previousModel != nullptr && previousModel != currentModel;
    const bool fading = twoModels && (smooth || blending);
    // A previous model that sat out blocks fades out from where the stream is now, not from where it left.
    if (fading && !previousInStep && resamples())
        previousResampler->ContinueStreamOf(*currentResampler);
    previousInStep = fading;
    runModel(*currentModel, *currentResampler, input, output, numFrames);

    if (!fading)
    {
        if (smooth)
        {
            ampSmoothNotifier.setValue(0.0f);
            crossfadeCounter = 0;
        }
        // A fade that has not begun keeps its counter; its low-pass starts from the blend when it does.
        restartFilter();
        return;
    }
    runModel(*previousModel, *previousResampler, input, previousOutput.data(), numFrames);
    crossfade(output, numFrames, smooth);
}

void AmpStage::crossfade(double* output, int numFrames, bool advancing)
{
    const uint32_t length = crossfadeLength;
    for (int i = 0; i < numFrames; ++i)
    {
        // A shorter length after a re-preparation, or none at all, ends the fade instead of overshooting.
        if (crossfadeCounter >= length)
        {
            finishCrossfade();
            return;
        }
        const float w = weightOf(crossfadeCounter);
        const float rest = 1.0f - w;
        const auto m = static_cast<float>(static_cast<double>(w) * output[i] +
                                          static_cast<double>(rest) * previousOutput[static_cast<size_t>(i)]);
        if (!filterPrimed)
        {
            x1 = y1 = m;
            filterPrimed = true;
        }
        const float y = b0 * m + b1 * x1 - a1 * y1;
        x1 = m;
        y1 = y;
        // (1 - w) y + w m for a fade that was never turned around (a scale of 1).
        const float filtered = filteredScale * rest;
        output[i] = static_cast<double>(filtered * y + (w + (1.0f - filteredScale) * rest) * m);
        if (advancing)
            ++crossfadeCounter;
    }
    if (crossfadeCounter >= length)
        finishCrossfade();
    else
        blending = true;
}

void AmpStage::finishCrossfade()
{
    endFade();
    if (waiting.model == nullptr)
        ampSmoothNotifier.setValue(0.0f);
}

void AmpStage::endFade()
{
    blending = false;
    filteredScale = 1.0f;
    restartFilter();
    previousModel = currentModel;
    crossfadeCounter = 0;
}
