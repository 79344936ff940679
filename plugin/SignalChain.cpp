/*
 * Runs one chunk of audio through a fixed sequence of steps, each reading and writing the chunk's
 * buffer or the double work buffers. Each step hands fields on to the next: gateOn, mono, channels
 * and numStereoChannels. Steps that need the mono signal or the gate use the double buffers; later
 * stages use up to two float output channels. Parameters are read afresh each chunk through the
 * raw atomic values cached at construction. prepare must run at a rate before chunks at that rate,
 * since it sets the ramp lengths and the stages' rates. A stage whose output turns non-finite is
 * silenced for the chunk, and reset where it keeps feedback state.
 */
#include "plugin/SignalChain.h"

#include <algorithm>
#include <cmath>

#include "plugin/CabinetStage.h"
#include "plugin/ParameterIds.h"

namespace
{
// The id must name an AudioParameterBool; only the debug assertion checks this before the
// reference is formed.
juce::AudioParameterBool& boolParameter(juce::AudioProcessorValueTreeState& tree, const char* id)
{
    auto* parameter = dynamic_cast<juce::AudioParameterBool*>(tree.getParameter(id));
    jassert(parameter != nullptr);
    return *parameter;
}

float levelDb(double sumOfSquares, int numSamples)
{
    if (numSamples <= 0)
        return LevelMeter::floorDb;
    const float rms = std::sqrt(static_cast<float>(sumOfSquares) / static_cast<float>(numSamples));
    // The negated comparison also sends a NaN RMS to the floor, not just zero.
    if (!(rms > 0.0f))
        return LevelMeter::floorDb;
    return std::max(LevelMeter::floorDb, 20.0f * std::log10(rms));
}

// A stage whose state went non-finite (an overflow, an unstable filter) would poison every later sample:
// its block is silenced here, and the caller resets the stage so that it starts again from silence.
template <typename Sample>
bool silenceIfNotFinite(Sample* const* channels, int numChannels, int numSamples)
{
    bool notFinite = false;
    // Every channel is scanned; once one bad sample is found the short-circuit skips further
    // isfinite calls.
    for (int channel = 0; channel < numChannels; ++channel)
        for (int i = 0; i < numSamples; ++i)
            notFinite = notFinite || !std::isfinite(channels[channel][i]);
    // Every channel is zeroed for the whole chunk, not only the bad samples, so no half-poisoned
    // block reaches the next stage.
    if (notFinite)
        for (int channel = 0; channel < numChannels; ++channel)
            std::fill(channels[channel], channels[channel] + numSamples, Sample{0});
    return notFinite;
}

// Computes 10^(db/divisor) in double: with a divisor of 20, 6 dB gives about 2.0, and with a
// divisor of 10 it gives about 3.98.
float decibelsToFactor(float db, float divisor)
{
    return static_cast<float>(std::pow(10.0, static_cast<double>(db / divisor)));
}
} // namespace

// Caches each parameter's raw atomic value once, so the audio thread only loads atomics and never
// looks up ids.
SignalChain::SignalChain(juce::AudioProcessorValueTreeState& parameters, CabinetStage& cabinetStage)
    : inputGainValue(parameters.getRawParameterValue(ParameterIds::inputGain)),
      outputGainValue(parameters.getRawParameterValue(ParameterIds::outputGain)),
      noiseGateValue(parameters.getRawParameterValue(ParameterIds::noiseGate)),
      eq1Value(parameters.getRawParameterValue(ParameterIds::eq1)),
      eq2Value(parameters.getRawParameterValue(ParameterIds::eq2)),
      compressorValue(parameters.getRawParameterValue(ParameterIds::compressor)),
      chorusMixValue(parameters.getRawParameterValue(ParameterIds::chorusMix)),
      delayMixValue(parameters.getRawParameterValue(ParameterIds::delayMix)),
      reverbValue(parameters.getRawParameterValue(ParameterIds::reverb)),
      ampStage(boolParameter(parameters, ParameterIds::ampSmooth)), cabinet(cabinetStage)
{
    toneControl.setBandQs();
    // The trigger's gain decisions reach gateGain through this listener, so detection can run on
    // the input while the gain is applied later, to the amp's output.
    gateTrigger.AddListener(&gateGain);
}

void SignalChain::prepare(double rate, int numOutputChannels)
{
    sampleRate = rate;
    toneControl.prepare(rate);
    toneControl.setBandQs();
    // The compressor is given at least one channel even when the output layout has none.
    compressorUnit->prepare(rate, std::max(1, numOutputChannels));

    // The ramp spans 0.2 s in samples: 9600 at 48 kHz and 8820 at 44.1 kHz.
    gainRampLength = static_cast<int>(std::floor(static_cast<double>(0.2f) * rate));
    inputGainSmoother.reset(gainRampLength);
    outputGainSmoother.reset(gainRampLength);

    // The preset fade spans half a second, 24000 samples at 48 kHz.
    presetFadeLength = static_cast<uint32_t>(0.5 * rate);
    inputMeter.prepare(rate);
    outputMeter.prepare(rate);
    reverb.prepare(rate);
    ampStage.prepare(rate);
    cabinet.prepare();

    tuner.prepare(rate);
    // The tuner mute ramps over 30 ms, 1440 samples at 48 kHz.
    tunerMuteRampLength = static_cast<int>(std::floor(0.03 * rate));
    tunerMuteSmoother.reset(tunerMuteRampLength);
    // Snaps to the present tuner state without ramping, so re-preparing while the tuner is shown
    // never lets sound in.
    tunerMuteSmoother.setCurrentAndTargetValue(tunerShown ? 0.0f : 1.0f);

    chorus.prepare(rate);
    // Both delay units run whenever the output is stereo, whatever the input layout.
    delays.prepare(rate);
}

double SignalChain::tailSeconds(double rate, bool hostHasPlayHead) const
{
    // A zero, negative or NaN rate yields no tail instead of a division by it.
    if (!(rate > 0.0))
        return 0.0;
    const auto transport = lastTransport.load();
    // The delay counts when the last block carried a tempo, or, before any block, when the host
    // has a play head.
    const bool delayRuns = transport == Transport::withTempo || (transport == Transport::notYetSeen && hostHasPlayHead);
    const auto tempo = transport == Transport::withTempo ? std::optional<double>(lastTempo.load()) : std::nullopt;
    const int delayTail = delayRuns ? DelayStage::tailSamples(delayMixValue->load(), tempo, rate) : 0;
    // Each stage rings on from the end of the one before it: the cabinet's ring feeds the delay, whose
    // echoes pass through the reverb, so the tails add up.
    const int reverbTail = reverb.tailSamples(reverbValue->load(), rate);
    // At 48 kHz, tails of 4800, 48000 and 96000 samples sum to 148800, which gives 3.1 s.
    return (static_cast<double>(cabinet.tailSamples()) + static_cast<double>(delayTail) +
            static_cast<double>(reverbTail)) /
           rate;
}

void SignalChain::dropMetersToFloor()
{
    inputMeter.dropToFloor();
    outputMeter.dropToFloor();
}

// The order matters. The gate detector sees the input after gain but before compression.
// applyGateGain needs the mono pointer set by runAmp, and every later stereo stage uses the
// channels that writeMonoToChannels sets. The final guard runs before the output meter. numSamples
// must not exceed maxBlockSize, the size of the work buffers.
void SignalChain::processChunk(Chunk& chunk)
{
    silenceBadInput(chunk);
    analyseTuner(chunk);
    applyInputGain(chunk);
    detectGate(chunk);
    compress(chunk);
    mixToMonoAndMeterInput(chunk);
    runAmp(chunk);
    applyGateGain(chunk);
    writeMonoToChannels(chunk);
    toneBeforeCabinet(chunk);
    convolveCabinet(chunk);
    toneAfterCabinet(chunk);
    addChorus(chunk);
    addDelay(chunk);
    addReverb(chunk);
    applyOutputGain(chunk);
    fadeInAfterPreset(chunk);
    muteForTuner(chunk);
    silenceNonFiniteOutput(chunk);
    meterOutput(chunk);
}

// Averages the first two input channels; a single input is used as is, and channels past the
// second are ignored.
float SignalChain::monoSample(const Chunk& chunk, int i)
{
    const float left = chunk.buffer.getSample(0, chunk.start + i);
    if (chunk.numInputs >= 2)
        return 0.5f * (left + chunk.buffer.getSample(1, chunk.start + i));
    return left;
}

// Advances the ramp once per frame and applies that one gain to every channel, so all channels
// stay in step.
void SignalChain::applyRamp(const Chunk& chunk, juce::LinearSmoothedValue<float>& ramp, int numChannels)
{
    for (int i = 0; i < chunk.numSamples; ++i)
    {
        const float gain = ramp.getNextValue();
        for (int channel = 0; channel < numChannels; ++channel)
            chunk.buffer.getWritePointer(channel)[chunk.start + i] *= gain;
    }
}

void SignalChain::silenceBadInput(Chunk& chunk)
{
    // Before any stage keeps it: one NaN in a filter, a ring or a model's history would poison every
    // later sample, and a huge value would ring through the reverb and the delay for seconds.
    for (int channel = 0; channel < chunk.numInputs; ++channel)
    {
        float* samples = chunk.buffer.getWritePointer(channel, chunk.start);
        for (int i = 0; i < chunk.numSamples; ++i)
            if (!(std::abs(samples[i]) <= largestPlausibleInput))
                samples[i] = 0.0f;
    }
}

void SignalChain::analyseTuner(Chunk& chunk)
{
    // The tuner sees the sanitised input before the input gain, so the gain setting does not
    // change what it detects; a mono input passes a null right channel.
    tuner.analyse(tunerEnabled.load(), tunerReferencePitch.load(std::memory_order_relaxed),
                  chunk.buffer.getReadPointer(0, chunk.start),
                  chunk.numInputs >= 2 ? chunk.buffer.getReadPointer(1, chunk.start) : nullptr, chunk.numSamples);
}

void SignalChain::applyInputGain(Chunk& chunk)
{
    // Only the target is set here; the smoother reaches it over gainRampLength samples, so a knob
    // jump causes no click.
    inputGainSmoother.setTargetValue(decibelsToFactor(inputGainValue->load(), 10.0f));
    applyRamp(chunk, inputGainSmoother, chunk.numInputs);
}

void SignalChain::detectGate(Chunk& chunk)
{
    const double threshold = noiseGateValue->load();
    // A threshold at or below -99.9 dB, such as -100, turns the gate off, and the detector and the
    // gain are then left alone.
    chunk.gateOn = !(threshold < -99.9);
    if (!chunk.gateOn)
        return;
    for (int i = 0; i < chunk.numSamples; ++i)
        detectorBuffer[static_cast<size_t>(i)] = static_cast<double>(monoSample(chunk, i));
    // The settings and rate are applied every chunk, so a threshold change takes effect at the
    // next chunk.
    dsp::noise_gate::GateSettings settings;
    settings.timeConstant = 0.01;
    settings.threshold = threshold;
    settings.ratio = 0.1;
    settings.openTime = 0.005;
    settings.holdTime = 0.0;
    settings.closeTime = 0.01;
    gateTrigger.SetSettings(settings);
    gateTrigger.SetSampleRate(sampleRate);
    double* detector = detectorBuffer.data();
    gateTrigger.Process(&detector, 1, static_cast<unsigned long>(chunk.numSamples));
}

void SignalChain::compress(Chunk& chunk)
{
    // An amount near zero bypasses the compressor entirely. When it comes back on, the unit is
    // reset, so an envelope left from before the bypass does not act on new audio.
    const float amount = juce::jlimit(0.0f, 1.0f, compressorValue->load());
    if (amount <= 0.001f)
    {
        compressorActive = false;
        return;
    }
    if (!compressorActive)
        compressorUnit->reset();
    compressorActive = true;
    compressorUnit->setAmount(amount);
    // The compressor works in place on at most the first two input channels, before they are mixed
    // to mono.
    const int numChannels = std::min(chunk.numInputs, 2);
    std::array<float*, 2> inputs{};
    for (int channel = 0; channel < numChannels; ++channel)
        inputs[static_cast<size_t>(channel)] = chunk.buffer.getWritePointer(channel, chunk.start);
    compressorUnit->process(inputs.data(), numChannels, chunk.numSamples);
    if (silenceIfNotFinite(inputs.data(), numChannels, chunk.numSamples))
        compressorUnit->reset();
}

void SignalChain::mixToMonoAndMeterInput(Chunk& chunk)
{
    double sum = 0.0;
    for (int i = 0; i < chunk.numSamples; ++i)
    {
        const auto x = static_cast<double>(monoSample(chunk, i));
        modelInputBuffer[static_cast<size_t>(i)] = x;
        sum += x * x;
    }
    // The input meter reads the level after the input gain and the compressor, the signal the amp
    // receives.
    inputMeter.update(levelDb(sum, chunk.numSamples), chunk.numSamples);
}

void SignalChain::runAmp(Chunk& chunk)
{
    ampStage.process(modelInputBuffer.data(), modelOutputBuffer.data(), chunk.numSamples);
    // From here on mono points into modelOutputBuffer; applyGateGain may repoint it to the gate's
    // own output.
    chunk.mono = modelOutputBuffer.data();
    // A model is not reset on the audio thread; its histories let go of a bad sample within its reach.
    silenceIfNotFinite(&chunk.mono, 1, chunk.numSamples);
}

void SignalChain::applyGateGain(Chunk& chunk)
{
    if (chunk.gateOn)
        chunk.mono = gateGain.Process(&chunk.mono, 1, static_cast<unsigned long>(chunk.numSamples))[0];
}

void SignalChain::writeMonoToChannels(Chunk& chunk)
{
    // Mono is copied as float into at most two output channels, overwriting the input there;
    // output channels past the second are not written here.
    chunk.numStereoChannels = std::min(chunk.numOutputs, 2);
    for (int channel = 0; channel < chunk.numStereoChannels; ++channel)
    {
        float* out = chunk.buffer.getWritePointer(channel, chunk.start);
        chunk.channels[static_cast<size_t>(channel)] = out;
        for (int i = 0; i < chunk.numSamples; ++i)
            out[i] = static_cast<float>(chunk.mono[i]);
    }
}

void SignalChain::toneBeforeCabinet(Chunk& chunk)
{
    // Knob targets are set once per chunk, before the pre-cabinet part; the post-cabinet part uses
    // the same targets.
    toneControl.setKnobTargets(eq1Value->load(), eq2Value->load());
    toneControl.processPreCabinet(chunk.channels.data(), chunk.numStereoChannels, chunk.numSamples);
    if (silenceIfNotFinite(chunk.channels.data(), chunk.numStereoChannels, chunk.numSamples))
        toneControl.reset();
}

void SignalChain::convolveCabinet(Chunk& chunk)
{
    cabinet.process(chunk.channels.data(), chunk.numStereoChannels, chunk.numSamples);
    // The convolution keeps no feedback: its history lets go of a bad sample within the response's length.
    silenceIfNotFinite(chunk.channels.data(), chunk.numStereoChannels, chunk.numSamples);
}

void SignalChain::toneAfterCabinet(Chunk& chunk)
{
    toneControl.processPostCabinet(chunk.channels.data(), chunk.numStereoChannels, chunk.numSamples);
    // Both tone parts share one toneControl, so a bad sample after the cabinet resets the
    // pre-cabinet filters as well.
    if (silenceIfNotFinite(chunk.channels.data(), chunk.numStereoChannels, chunk.numSamples))
        toneControl.reset();
}

void SignalChain::addChorus(Chunk& chunk)
{
    // Unlike the other stages, the chorus receives the atomic itself, not a loaded value.
    chorus.process(chunk.channels[0], chunk.numStereoChannels > 1 ? chunk.channels[1] : nullptr, chunk.numSamples,
                   chorusMixValue);
    if (silenceIfNotFinite(chunk.channels.data(), chunk.numStereoChannels, chunk.numSamples))
        chorus.reset();
}

void SignalChain::addDelay(Chunk& chunk)
{
    // Records the transport for tailSeconds. After the first chunk it is never notYetSeen again. A
    // chunk without a tempo keeps the old lastTempo, which tailSeconds then ignores.
    if (chunk.tempo.has_value())
        lastTempo.store(*chunk.tempo, std::memory_order_relaxed);
    lastTransport.store(chunk.tempo.has_value() ? Transport::withTempo : Transport::withoutTempo,
                        std::memory_order_relaxed);
    delays.process(chunk.channels.data(), chunk.numStereoChannels, chunk.numSamples, delayMixValue->load(),
                   chunk.tempo);
    if (silenceIfNotFinite(chunk.channels.data(), chunk.numStereoChannels, chunk.numSamples))
        delays.reset();
}

void SignalChain::addReverb(Chunk& chunk)
{
    reverb.process(chunk.channels[0], chunk.numStereoChannels > 1 ? chunk.channels[1] : nullptr, chunk.numSamples,
                   reverbValue->load());
    if (silenceIfNotFinite(chunk.channels.data(), chunk.numStereoChannels, chunk.numSamples))
        reverb.reset();
}

void SignalChain::applyOutputGain(Chunk& chunk)
{
    // Divisor 20 gives an amplitude factor: -6 dB gives about 0.501, applied to every output
    // channel.
    outputGainSmoother.setTargetValue(decibelsToFactor(outputGainValue->load(), 20.0f));
    applyRamp(chunk, outputGainSmoother, chunk.numOutputs);
}

void SignalChain::fadeInAfterPreset(Chunk& chunk)
{
    if (!presetFadeRequested.load())
        return;
    const uint32_t length = presetFadeLength;
    // Each of the first two output channels keeps its own counter, and the fade carries across
    // chunks because the counters persist.
    const int numChannels = std::min(chunk.numOutputs, static_cast<int>(presetFadeCounters.size()));
    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto& counter = presetFadeCounters[static_cast<size_t>(channel)];
        float* samples = chunk.buffer.getWritePointer(channel, chunk.start);
        for (int i = 0; i < chunk.numSamples; ++i)
        {
            // Ends at or past the length, so a shorter length after re-preparation never lifts the gain above 1.
            if (counter >= length)
            {
                counter = 0;
                presetFadeRequested.exchange(false);
                break;
            }
            // A linear rise from 0 to 1: at 48 kHz, with a length of 24000, sample 12000 is
            // halved.
            samples[i] *= static_cast<float>(counter) / static_cast<float>(length);
            if (++counter >= length)
            {
                // The first channel to finish clears the request. The other channel still finishes
                // this chunk, since the flag is only checked on entry. The rest of the chunk after
                // the break keeps unit gain.
                counter = 0;
                presetFadeRequested.exchange(false);
                break;
            }
        }
    }
}

void SignalChain::muteForTuner(Chunk& chunk)
{
    // Fades out over 30 ms while the tuner is shown and back in when it is hidden.
    tunerMuteSmoother.setTargetValue(tunerShown.load() ? 0.0f : 1.0f);
    applyRamp(chunk, tunerMuteSmoother, chunk.numOutputs);
}

void SignalChain::silenceNonFiniteOutput(Chunk& chunk)
{
    // The last guard: whatever a stage did, the host's mix bus never receives a NaN or an infinity.
    for (int channel = 0; channel < chunk.numOutputs; ++channel)
    {
        float* samples = chunk.buffer.getWritePointer(channel, chunk.start);
        for (int i = 0; i < chunk.numSamples; ++i)
            if (!std::isfinite(samples[i]))
                samples[i] = 0.0f;
    }
}

void SignalChain::meterOutput(Chunk& chunk)
{
    // Only the first output channel is measured, after the final guard, so the meter never sees a
    // NaN.
    const float rms = chunk.buffer.getRMSLevel(0, chunk.start, chunk.numSamples);
    outputMeter.update(std::max(LevelMeter::floorDb, juce::Decibels::gainToDecibels(rms, LevelMeter::floorDb)),
                       chunk.numSamples);
}
