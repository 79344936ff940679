#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>

#include "dsp/resampling_container.h"
#include "plugin/DeferredParameterNotifier.h"
#include "plugin/KezNeuralDsp.h"
#include "plugin/PendingSlot.h"

// The amplifier section: takes over a published model, runs it at the models' own rate (directly,
// or inside a resampling container at any other host rate) and, while "amp smooth" asks for it,
// cross-fades from the previous model over 0.2 s through a 3 kHz low-pass. The audio thread changes
// "amp smooth" without notifying; the host hears of it from the message thread.
// The output never jumps while a fade sounds, whatever arrives: no more than two models ever run, a
// switch back to the model fading out turns the fade around where it stands, a third model waits for
// the fade to end (only the latest one kept), and a paused fade holds its blend. A paused fade gives way
// at once to the model waiting for it and to a replaced state (a restore or a preset load), which holds no
// fade to resume; a new rate ends a fade.
class AmpStage
{
public:
    static constexpr int maxBlockSize = 8192;
    static constexpr double modelSampleRate = 48000.0;
    // A model is handed at most the block size its holder was prepared for, longer blocks in pieces, so
    // that it never resizes on the audio thread; and it is prepared for no more than this, so that its
    // buffers stay small whatever the host announces.
    static constexpr int largestModelBlock = 512;
    // The size to prepare the models for: the chain's largest chunk at the announced block size, at the
    // models' rate, up to largestModelBlock.
    static int modelBlockSizeFor(double hostSampleRate, int announcedBlockSize);

    explicit AmpStage(juce::AudioParameterBool& ampSmoothParameter);

    // Off the audio thread. The stage keeps shared references to the models it runs, and the processor's
    // table holds every model besides, so that the audio thread never frees one.
    void setInitialModel(const std::shared_ptr<KezNeuralDsp>& model);
    // With fade, the model asks for a cross-fade: the request travels in the same entry as the model, so
    // no other take can consume it.
    void publish(std::shared_ptr<KezNeuralDsp> model, bool fade = false);
    void prepare(double hostSampleRate);

    // Audio thread, before process in the same block: switches to a model chosen on this thread (a host
    // change), as a take-over would, after whatever publication that block takes. The model must be kept
    // alive elsewhere too, so that letting go of it never frees it here. replacesState marks the model
    // named by a replaced state: a paused fade ends on it at once.
    void choose(std::shared_ptr<KezNeuralDsp> model, bool fade, bool replacesState = false);

    // Audio thread: numFrames mono samples, at most maxBlockSize.
    void process(double* input, double* output, int numFrames);

    // Host samples by which the stage's output trails its input at the prepared rate: 0 at the models'
    // own rate, else the resampling container's delay, to the nearest sample.
    int latencySamples() const;

    uint32_t getCrossfadeLength() const { return crossfadeLength; }
    uint32_t getCrossfadeCounter() const { return crossfadeCounter; }
    const std::shared_ptr<KezNeuralDsp>& getCurrentModel() const { return currentModel; }
    const std::shared_ptr<KezNeuralDsp>& getPreviousModel() const { return previousModel; }
    // The share of the output that passes the fade's low-pass at the fade's position; 0 while no fade sounds.
    float getLowPassedShare() const { return blending ? filteredScale * (1.0f - weightOf(crossfadeCounter)) : 0.0f; }

private:
    using Resampler = dsp::ResamplingContainer<double, 1, 12>;
    struct Publication
    {
        std::shared_ptr<KezNeuralDsp> model;
        bool fade = false;
        bool replacesState = false;
    };

    void takeOverPendingModel();
    // Takes a model in as a sounding fade allows: at once, turning the fade around, or waiting for its end.
    void switchTo(Publication& incoming);
    // The model takes the stream over now; the one it replaces becomes the previous model.
    void startSwitch(Publication& incoming);
    // Ends a paused fade on the named model, which plays alone from this block as after a switch without a fade.
    void playAloneAtOnce(Publication& incoming);
    void turnFadeAround();
    void exchangeRoles();
    void runModel(KezNeuralDsp& holder, Resampler& resampler, double* input, double* output, int numFrames);
    static void runInPieces(neural::DSP& model, int pieceSize, double* input, double* output, int numFrames);
    // While "amp smooth" is off a fade under way holds its weights instead of advancing.
    void crossfade(double* output, int numFrames, bool advancing);
    void finishCrossfade();
    // Leaves the current model alone in the stream, with no fade under way.
    void endFade();
    bool fadePaused() const { return blending && !ampSmooth.get(); }
    float weightOf(uint32_t counter) const { return static_cast<float>(counter) / static_cast<float>(crossfadeLength); }
    // The low-pass starts again from the blend's first value, so a fade begins without a step.
    void restartFilter() { filterPrimed = false; }
    bool resamples() const { return resamplersPrepared && runsThroughResampler(); }
    bool runsThroughResampler() const { return hostRate != modelSampleRate; }

    juce::AudioParameterBool& ampSmooth;
    DeferredParameterNotifier ampSmoothNotifier{ampSmooth};
    PendingSlot<Publication> pendingModel;
    Publication choice;
    bool choiceMade = false;
    // A model that arrived while a fade sounded: it takes over once that fade has ended.
    Publication waiting;
    std::shared_ptr<KezNeuralDsp> currentModel;
    std::shared_ptr<KezNeuralDsp> previousModel;

    // Each model keeps its own container through a switch, so a fade never starts from another model's audio.
    std::unique_ptr<Resampler> currentResampler = std::make_unique<Resampler>();
    std::unique_ptr<Resampler> previousResampler = std::make_unique<Resampler>();
    // Whether the previous model's container ran the last block beside the current one.
    bool previousInStep = false;
    double hostRate = modelSampleRate;
    bool resamplersPrepared = false;

    // Whether the last block's output was a blend of the two models: a fade has begun and not ended.
    bool blending = false;
    uint32_t crossfadeCounter = 0;
    uint32_t crossfadeLength = 0;
    float b0 = 0.0f, b1 = 0.0f, a1 = 0.0f;
    float x1 = 0.0f, y1 = 0.0f;
    // The low-passed share of the output is this times 1 - w: 1 for a fade as it begins; a fade turned
    // around keeps its share where it stood.
    float filteredScale = 1.0f;
    bool filterPrimed = false;
    std::array<double, maxBlockSize> previousOutput{};
};
