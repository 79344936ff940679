/*
 * The audio thread's per-block work: processBlock clears the output channels that have no input,
 * and on an empty block only drops both meters to the floor. Otherwise it reads the host tempo
 * once and cuts the block into chunks of at most maxBlockSize samples, because the work buffers
 * are no longer. processChunk runs each chunk in a fixed order: tuner analysis, input gain, gate
 * detection, compressor, mono model input with the input meter, amp, gate gain, tone, cabinet,
 * tone, chorus, delays, reverb, output gain, preset fade, tuner mute, then the output meter.
 */
#include "plugin/PluginProcessor.h"

namespace
{
// Turns a sum of squares into decibels. For example, a sum of 0.25 over one sample gives an RMS of
// 0.5, which is about -6.02 dB. No samples, a zero RMS or a NaN RMS (the negated comparison
// catches NaN) give the floor, and so does any value below the floor.
float levelDb(double sumOfSquares, int numSamples)
{
    if (numSamples <= 0)
        return LevelMeter::floorDb;
    const float rms = std::sqrt(static_cast<float>(sumOfSquares) / static_cast<float>(numSamples));
    if (!(rms > 0.0f))
        return LevelMeter::floorDb;
    return std::max(LevelMeter::floorDb, 20.0f * std::log10(rms));
}

// Computes 10 to the power db/divisor. 6 dB gives about 3.98 with divisor 10 and about 1.995 with
// divisor 20.
float decibelsToFactor(float db, float divisor)
{
    return static_cast<float>(std::pow(10.0, static_cast<double>(db / divisor)));
}
} // namespace

// A block of two and a half times maxBlockSize runs as two full chunks and one half chunk, and all
// three share one tempo.
void EqAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;
    const int numSamples = buffer.getNumSamples();
    for (int channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
        buffer.clear(channel, 0, numSamples);

    if (numSamples == 0)
    {
        inputMeter.dropToFloor();
        outputMeter.dropToFloor();
        return;
    }
    // The work buffers hold maxBlockSize samples: longer host blocks run in pieces.
    const auto tempo = hostTempo();
    for (int start = 0; start < numSamples; start += maxBlockSize)
        processChunk(buffer, start, std::min(maxBlockSize, numSamples - start), tempo);
}

// There is no tempo when the host gives no play head, no position, or a position without a BPM.
std::optional<double> EqAudioProcessor::hostTempo() const
{
    if (auto* currentPlayHead = getPlayHead())
        if (const auto position = currentPlayHead->getPosition())
            if (const auto bpm = position->getBpm())
                return *bpm;
    return std::nullopt;
}

// Averages left and right only when both the input bus and the buffer have two channels; 0.4 and
// 0.2 give 0.3. Otherwise it returns the left sample alone.
float EqAudioProcessor::monoSample(const juce::AudioBuffer<float>& buffer, int start, int i) const
{
    const float left = buffer.getSample(0, start + i);
    if (getTotalNumInputChannels() >= 2 && buffer.getNumChannels() >= 2)
        return 0.5f * (left + buffer.getSample(1, start + i));
    return left;
}

// The ramp moves one step per sample, not per channel, so every channel gets the same gain and the
// ramp advances by n whatever the channel count.
void EqAudioProcessor::applyGain(juce::AudioBuffer<float>& buffer, int start, int n,
                                 juce::LinearSmoothedValue<float>& ramp, int numChannels)
{
    for (int i = 0; i < n; ++i)
    {
        const float gain = ramp.getNextValue();
        for (int channel = 0; channel < numChannels; ++channel)
            buffer.getWritePointer(channel)[start + i] *= gain;
    }
}

// A threshold below -99.9 means the gate is off. The function then returns false, and processChunk
// skips the gate gain. The settings and the host rate are applied again on each chunk, so a
// changed threshold or rate takes effect at the next chunk.
bool EqAudioProcessor::runGateDetector(const juce::AudioBuffer<float>& buffer, int start, int n)
{
    const double threshold = noiseGateValue->load();
    if (threshold < -99.9)
        return false;
    for (int i = 0; i < n; ++i)
        detectorBuffer[static_cast<size_t>(i)] = static_cast<double>(monoSample(buffer, start, i));
    dsp::noise_gate::GateSettings settings;
    settings.timeConstant = 0.01;
    settings.threshold = threshold;
    settings.ratio = 0.1;
    settings.openTime = 0.005;
    settings.holdTime = 0.0;
    settings.closeTime = 0.01;
    gateTrigger.SetSettings(settings);
    gateTrigger.SetSampleRate(getHostSampleRate());
    double* detector = detectorBuffer.data();
    gateTrigger.Process(&detector, 1, static_cast<unsigned long>(n));
    return true;
}

// Copies the mono input into the amp's input buffer. The squares summed on the way feed the input
// meter, so that meter reads the signal after input gain and the compressor.
void EqAudioProcessor::fillModelInput(const juce::AudioBuffer<float>& buffer, int start, int n)
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const auto x = static_cast<double>(monoSample(buffer, start, i));
        modelInputBuffer[static_cast<size_t>(i)] = x;
        sum += x * x;
    }
    inputMeter.update(levelDb(sum, n), n);
}

// Nothing happens without a compressor unit. An amount at or below 0.001 counts as off and clears
// compressorActive, so the next time the compressor turns on it resets the unit before processing.
void EqAudioProcessor::runCompressor(juce::AudioBuffer<float>& buffer, int start, int n, int numChannels)
{
    if (compressorUnit == nullptr)
        return;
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
    std::array<float*, 2> channels{};
    for (int channel = 0; channel < numChannels; ++channel)
        channels[static_cast<size_t>(channel)] = buffer.getWritePointer(channel, start);
    compressorUnit->process(channels.data(), numChannels, n);
}

// The drop request is handled before the take, so an entry published in the same block still ends
// up playing. With no entry, or with irOn false, the signal passes unchanged. Only the left
// channel is convolved, and its result is written to every output channel.
void EqAudioProcessor::runCabinet(juce::AudioBuffer<float>& buffer, int start, int n)
{
    if (dropCurrentIR.exchange(false))
        currentIR.reset();
    pendingIR.take(currentIR);
    if (currentIR == nullptr || !irOn.load())
        return;
    const float* left = buffer.getReadPointer(0, start);
    for (int i = 0; i < n; ++i)
        cabinetInput[static_cast<size_t>(i)] = static_cast<double>(left[i]);
    double* input = cabinetInput.data();
    double** result = currentIR->Process(&input, 1, static_cast<unsigned long>(n));
    for (int channel = 0; channel < getTotalNumOutputChannels(); ++channel)
    {
        float* out = buffer.getWritePointer(channel, start);
        for (int i = 0; i < n; ++i)
            out[i] = static_cast<float>(result[0][i]);
    }
}

void EqAudioProcessor::applyPresetFade(juce::AudioBuffer<float>& buffer, int start, int n)
{
    if (!presetFadeRequested.load())
        return;
    const uint32_t length = presetFadeLength;
    const int numChannels = std::min(getTotalNumOutputChannels(), static_cast<int>(presetFadeCounters.size()));
    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto& counter = presetFadeCounters[static_cast<size_t>(channel)];
        float* samples = buffer.getWritePointer(channel, start);
        for (int i = 0; i < n; ++i)
        {
            // Ends at or past the length, so a shorter length after re-preparation never lifts the gain above 1.
            if (counter >= length)
            {
                counter = 0;
                presetFadeRequested.exchange(false);
                break;
            }
            samples[i] *= static_cast<float>(counter) / static_cast<float>(length);
            if (++counter >= length)
            {
                counter = 0;
                presetFadeRequested.exchange(false);
                break;
            }
        }
    }
}

// Measures channel 0 only.
void EqAudioProcessor::updateOutputMeter(const juce::AudioBuffer<float>& buffer, int start, int n)
{
    const float rms = buffer.getRMSLevel(0, start, n);
    outputMeter.update(std::max(LevelMeter::floorDb, juce::Decibels::gainToDecibels(rms, LevelMeter::floorDb)), n);
}

void EqAudioProcessor::processChunk(juce::AudioBuffer<float>& buffer, int start, int n, std::optional<double> tempo)
{
    const int numInputs = std::min(getTotalNumInputChannels(), buffer.getNumChannels());
    const int numOutputs = std::min(getTotalNumOutputChannels(), buffer.getNumChannels());

    // The tuner reads the raw input, before the input gain changes it.
    tuner.analyse(tunerEnabled.load(), tunerReferencePitch.load(std::memory_order_relaxed),
                  buffer.getReadPointer(0, start), numInputs >= 2 ? buffer.getReadPointer(1, start) : nullptr, n);

    // The input gain knob is scaled with divisor 10, and the output gain knob with divisor 20.
    inputGainSmoother.setTargetValue(decibelsToFactor(inputGainValue->load(), 10.0f));
    applyGain(buffer, start, n, inputGainSmoother, numInputs);

    // The gate detector sees the input after gain but before the compressor.
    const bool gateOn = runGateDetector(buffer, start, n);
    runCompressor(buffer, start, n, std::min(numInputs, 2));

    fillModelInput(buffer, start, n);
    ampStage.process(modelInputBuffer.data(), modelOutputBuffer.data(), n);

    double* signal = modelOutputBuffer.data();
    // The gate gain applies only when the detector ran on this chunk.
    if (gateOn)
        signal = gateGain.Process(&signal, 1, static_cast<unsigned long>(n))[0];
    // Only the first two outputs carry the amp's mono result and go through the effects.
    for (int channel = 0; channel < std::min(numOutputs, 2); ++channel)
    {
        float* out = buffer.getWritePointer(channel, start);
        for (int i = 0; i < n; ++i)
            out[i] = static_cast<float>(signal[i]);
    }

    std::array<float*, 2> outputs{};
    const int toneChannels = std::min(numOutputs, 2);
    for (int channel = 0; channel < toneChannels; ++channel)
        outputs[static_cast<size_t>(channel)] = buffer.getWritePointer(channel, start);

    toneControl.setKnobTargets(eq1Value->load(), eq2Value->load());
    toneControl.processPreCabinet(outputs.data(), toneChannels, n);
    // The cabinet sits between the two tone stages and writes every output channel.
    runCabinet(buffer, start, n);
    toneControl.processPostCabinet(outputs.data(), toneChannels, n);

    // A mono output passes nullptr as the right channel.
    chorus.process(outputs[0], toneChannels > 1 ? outputs[1] : nullptr, n, chorusMixValue);
    delays.process(outputs.data(), toneChannels, n, delayMixValue->load(), tempo);
    reverb.process(outputs[0], toneChannels > 1 ? outputs[1] : nullptr, n, reverbValue->load());

    outputGainSmoother.setTargetValue(decibelsToFactor(outputGainValue->load(), 20.0f));
    applyGain(buffer, start, n, outputGainSmoother, numOutputs);

    applyPresetFade(buffer, start, n);

    // Ramps towards silence while the tuner is shown. This comes after the preset fade, so each of
    // the two gains scales the other.
    tunerMuteSmoother.setTargetValue(tunerShown.load() ? 0.0f : 1.0f);
    applyGain(buffer, start, n, tunerMuteSmoother, numOutputs);

    // The meter reads the final output, after the tuner mute.
    updateOutputMeter(buffer, start, n);
}
