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

void AmpStage::choose(std::shared_ptr<KezNeuralDsp> model, bool fade)
{
    choice = Publication{std::move(model), fade};
    choiceMade = true;
}

void AmpStage::prepare(double hostSampleRate)
{
    crossfadeLength = static_cast<uint32_t>(0.2 * hostSampleRate);
    const auto d = static_cast<float>(std::tan(9424.77796076938 / hostSampleRate));
    b0 = b1 = d / (1.0f + d);
    a1 = (d - 1.0f) / (1.0f + d);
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
}

void AmpStage::switchTo(Publication& incoming)
{
    if (incoming.fade && !ampSmooth.get())
        ampSmoothNotifier.setValue(1.0f);
    if (incoming.model == nullptr)
        return;
    if (incoming.model != currentModel)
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
        crossfadeCounter = 0;
        restartFilter();
    }
    currentModel = std::move(incoming.model);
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
    const bool fading = smooth && previousModel != nullptr && previousModel != currentModel;
    // A previous model that sat out blocks fades out from where the stream is now, not from where it left.
    if (fading && !previousInStep && resamples())
        previousResampler->ContinueStreamOf(*currentResampler);
    previousInStep = fading;
    runModel(*currentModel, *currentResampler, input, output, numFrames);

    if (!smooth)
    {
        // A paused fade keeps its counter; its low-pass restarts from the blend when it resumes.
        restartFilter();
        return;
    }
    if (!fading)
    {
        ampSmoothNotifier.setValue(0.0f);
        crossfadeCounter = 0;
        restartFilter();
        return;
    }
    runModel(*previousModel, *previousResampler, input, previousOutput.data(), numFrames);
    crossfade(output, numFrames);
}

void AmpStage::crossfade(double* output, int numFrames)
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
        const float w = static_cast<float>(crossfadeCounter) / static_cast<float>(length);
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
        output[i] = static_cast<double>(rest * y + w * m);
        ++crossfadeCounter;
    }
    if (crossfadeCounter >= length)
        finishCrossfade();
}

void AmpStage::finishCrossfade()
{
    restartFilter();
    ampSmoothNotifier.setValue(0.0f);
    previousModel = currentModel;
    crossfadeCounter = 0;
}
