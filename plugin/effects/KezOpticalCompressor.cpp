/*
 * Compresses a block with a per-channel peak follower and a soft-knee gain computer. The result
 * passes through saturation, a parallel dry mix and a tilt formed by a one-pole low-pass split. An
 * automatic make-up gain then steers the smoothed output power towards the input power. The work
 * runs in 64-sample chunks: recursive detectors run sample by sample, and the level-to-gain and
 * saturation steps run as plain loops over each chunk. setAmount derives every coefficient from
 * the sample rate, so prepare() reapplies it.
 */
#include "plugin/effects/KezOpticalCompressor.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "plugin/effects/FastFloatMath.h"

namespace
{
float lerp(float atZero, float atOne, float a) { return atZero + a * (atOne - atZero); }

// Piecewise-linear tilt through (0, 0), (0.25, -0.2), (0.5, -0.5), (0.75, -0.8), (1, -1.2) dB.
float tiltForAmount(float a)
{
    constexpr float points[] = {0.0f, -0.2f, -0.5f, -0.8f, -1.2f};
    // At 0.6 the segment is 2, so the tilt is −0.5 + 0.1·4·(−0.3) = −0.62 dB.
    const int segment = a < 0.25f ? 0 : a < 0.5f ? 1 : a < 0.75f ? 2 : 3;
    const float start = static_cast<float>(segment) * 0.25f;
    const float difference = points[segment + 1] - points[segment];
    return points[segment] + (a - start) * 4.0f * difference;
}

// Samples per chunk: the detector and saturation of a whole chunk run in vector lanes between the
// recursive parts.
constexpr int kChunk = 64;

constexpr float kDbPerOctave = 6.02059991f;     // 20 log10(2)
constexpr float kOctavesPerDb = 0.166096404f;   // log2(10) / 20
constexpr float kOctavesPerNeper = 1.44269504f; // 1 / ln 2

// tanh from one power of two of the negative magnitude, which neither overflows nor loses the sign.
inline float fastTanh(float v)
{
    // e equals e^(−2|v|) and lies in (0, 1], so the ratio lies in [0, 1) and the sign comes from
    // v.
    const float e = FastFloatMath::exp2(-2.0f * kOctavesPerNeper * std::abs(v));
    return std::copysign((1.0f - e) / (1.0f + e), v);
}
} // namespace

// The per-channel state exists from construction on, so that a reset on the audio thread before any
// preparation has nothing to allocate.
KezOpticalCompressor::KezOpticalCompressor()
    : envelopes(static_cast<size_t>(channelCount), 0.0f), lowPassStates(static_cast<size_t>(channelCount), 0.0f),
      envelopeChunk(static_cast<size_t>(channelCount * kChunk), 0.0f),
      mixedChunk(static_cast<size_t>(channelCount * kChunk), 0.0f)
{
}

void KezOpticalCompressor::prepare(double newSampleRate, int numChannels)
{
    sampleRate = newSampleRate;
    // At least one channel is kept so that the state vectors are never empty.
    channelCount = std::max(1, numChannels);
    envelopes.assign(static_cast<size_t>(channelCount), 0.0f);
    lowPassStates.assign(static_cast<size_t>(channelCount), 0.0f);
    envelopeChunk.assign(static_cast<size_t>(channelCount * kChunk), 0.0f);
    mixedChunk.assign(static_cast<size_t>(channelCount * kChunk), 0.0f);
    inputPower = 0.0f;
    outputPower = 0.0f;
    makeUpGain = 1.0f;
    // Reapplying the stored amount recomputes the coefficients for the new rate.
    setAmount(amount);
}

void KezOpticalCompressor::setAmount(float a)
{
    amount = std::clamp(a, 0.0f, 1.0f);
    // An amount of 0 gives a threshold of −10 dB, a release of 90 ms, a knee of 4 dB and a mix of
    // 0.55. An amount of 1 gives −28 dB, 220 ms, 12 dB and 0.82.
    thresholdDb = lerp(-10.0f, -28.0f, amount);
    releaseMs = lerp(90.0f, 220.0f, amount);
    kneeDb = lerp(4.0f, 12.0f, amount);
    mix = lerp(0.55f, 0.82f, amount);
    ratio = 3.0f;
    attackMs = 25.0f;

    const auto fs = static_cast<float>(sampleRate);
    // Each follower coefficient is exp(−1/(τ·fs)). A 25 ms attack at 48 kHz gives exp(−1/1200).
    attackCoefficient = std::exp(-1.0f / (0.025f * fs));
    releaseCoefficient = std::exp(-1.0f / (releaseMs * 0.001f * fs));
    tiltDb = tiltForAmount(amount);
    lowPassCoefficient = std::exp(-32672.564f / fs);
    // The power detectors settle over 0.3 s and the make-up gain over 0.15 s.
    powerCoefficient = std::exp(-1.0f / (0.3f * fs));
    makeUpCoefficient = std::exp(-1.0f / (0.15f * fs));
}

// The amount and the coefficients survive a reset. Only the histories and make-up state restart.
void KezOpticalCompressor::reset()
{
    std::fill(envelopes.begin(), envelopes.end(), 0.0f);
    std::fill(lowPassStates.begin(), lowPassStates.end(), 0.0f);
    inputPower = 0.0f;
    outputPower = 0.0f;
    makeUpGain = 1.0f;
}

// The drive runs from 1.015 at amount 0 to 1.22 at amount 1.
float KezOpticalCompressor::getDrive() const { return 1.015f + amount * 0.20500004f; }

float KezOpticalCompressor::gainReductionDb(float levelDb) const
{
    const float over = levelDb - thresholdDb;
    const float halfKnee = kneeDb / 2.0f;
    if (over <= -halfKnee)
        return 0.0f;
    // With a threshold of −10 dB, a knee of 4 dB and a ratio of 3, a level of −5 dB reduces by
    // 3.33 dB. A level of −10 dB sits inside the knee and reduces by 4²/8·(2/3) ≈ 0.33 dB.
    const float excess = over < halfKnee ? (over + halfKnee) * (over + halfKnee) / (2.0f * kneeDb) : over;
    return (1.0f - 1.0f / ratio) * excess;
}

void KezOpticalCompressor::process(float* const* channels, int numChannels, int numSamples)
{
    // The smallest of the counts keeps both the buffers and the state vectors in range.
    const int activeChannels = std::min(
        {numChannels, channelCount, static_cast<int>(envelopes.size()), static_cast<int>(mixedChunk.size() / kChunk)});
    if (numSamples <= 0 || activeChannels <= 0)
        return;
    // Mono and stereo use fixed-count copies. Any other count uses the member vectors directly.
    if (activeChannels == 1)
        runBlock<1>(channels, activeChannels, numSamples);
    else if (activeChannels == 2)
        runBlock<2>(channels, activeChannels, numSamples);
    else
        runBlock<0>(channels, activeChannels, numSamples);
}

template <int FixedChannels>
void KezOpticalCompressor::runBlock(float* const* channels, int numChannels, int numSamples)
{
    // With a fixed channel count the states work on register copies: the block's samples could
    // otherwise alias them, forcing every update through memory.
    constexpr bool copied = FixedChannels > 0;
    const int count = copied ? FixedChannels : numChannels;
    std::array<float, copied ? FixedChannels : 1> envelopeCopy{};
    std::array<float, copied ? FixedChannels : 1> lowPassCopy{};
    float* const envelope = copied ? envelopeCopy.data() : envelopes.data();
    float* const lowPass = copied ? lowPassCopy.data() : lowPassStates.data();
    if (copied)
        for (int ch = 0; ch < count; ++ch)
        {
            envelope[ch] = envelopes[static_cast<size_t>(ch)];
            lowPass[ch] = lowPassStates[static_cast<size_t>(ch)];
        }

    // An amount of 1 gives −1.2 dB, which is a gain of about 0.871.
    const float tiltGain = std::pow(10.0f, tiltDb / 20.0f);
    const float drive = getDrive();
    // Both saturation terms grow with the amount. k1 adds u·|u| and k3 takes a cubic away before
    // the tanh.
    const float k1 = 0.0015f + amount * 0.0125f;
    const float k3 = 0.00015f + amount * 0.00465f;
    const float b = lowPassCoefficient;
    const float p = powerCoefficient;
    const float q = makeUpCoefficient;
    const float attack = attackCoefficient;
    const float release = releaseCoefficient;
    const float mixShare = mix;
    const float threshold = thresholdDb;
    const float knee = kneeDb;
    const float halfKnee = kneeDb / 2.0f;
    const float slope = 1.0f - 1.0f / ratio;
    const auto channelCountAsFloat = static_cast<float>(count);
    float smoothedInputPower = inputPower;
    float smoothedOutputPower = outputPower;
    float gainUp = makeUpGain;

    for (int start = 0; start < numSamples; start += kChunk)
    {
        // The last chunk may be shorter than kChunk.
        const int length = std::min(kChunk, numSamples - start);
        for (int ch = 0; ch < count; ++ch)
        {
            const float* const x = channels[ch] + start;
            float* const detected = envelopeChunk.data() + ch * kChunk;
            float* const mixed = mixedChunk.data() + ch * kChunk;

            // The peak follower: a recursion, one sample after another.
            float e = envelope[ch];
            for (int i = 0; i < length; ++i)
            {
                const float magnitude = std::abs(x[i]);
                // A rising input uses the attack coefficient and a falling one the release
                // coefficient.
                const float coefficient = magnitude > e ? attack : release;
                e = coefficient * e + (1.0f - coefficient) * magnitude;
                detected[i] = e;
            }
            envelope[ch] = e;

            // Level, soft-knee gain, saturation and parallel mix: no recursion, so whole lanes at once.
            // Every branch is computed and one result chosen, which keeps the loop free of jumps.
            for (int i = 0; i < length; ++i)
            {
                // The offset keeps the log2 input a positive normal, and levels are floored at
                // −100 dB.
                const float detector = detected[i] + 1e-9f;
                const float logLevel = std::max(-100.0f, kDbPerOctave * FastFloatMath::log2(detector));
                const float levelDb = detector > 0.0f ? logLevel : -100.0f;
                const float over = levelDb - threshold;
                const float inKnee = (over + halfKnee) * (over + halfKnee) / (2.0f * knee);
                const float excess = over < halfKnee ? inKnee : over;
                const float reductionDb = over <= -halfKnee ? 0.0f : slope * excess;
                // This computes 10^(−reductionDb/20) as 2^(−reductionDb·log2(10)/20).
                const float power = FastFloatMath::exp2(-kOctavesPerDb * reductionDb);
                const float gain = reductionDb < 100.0f ? power : 0.0f;

                const float u = gain * x[i] * drive;
                const float v = u + k1 * u * std::abs(u);
                // Dividing by the drive returns the shaped signal to the input's scale.
                const float saturated = fastTanh(v - k3 * v * v * v) / drive;
                mixed[i] = x[i] + mixShare * (saturated - x[i]);
            }
        }

        // Tilt, loudness and make-up gain: recursions shared by the channels, sample by sample.
        for (int i = 0; i < length; ++i)
        {
            float inputSum = 0.0f;
            float outputSum = 0.0f;
            for (int ch = 0; ch < count; ++ch)
            {
                // The dry sample is read here before the output overwrites it, so the input power
                // is measured on the unprocessed signal.
                const float x = channels[ch][start + i];
                const float mixed = mixedChunk[static_cast<size_t>(ch * kChunk + i)];
                lowPass[ch] = b * lowPass[ch] + (1.0f - b) * mixed;
                // The part above the low-pass is scaled by tiltGain, so a gain below 1 lowers the
                // highs.
                const float out = lowPass[ch] + (mixed - lowPass[ch]) * tiltGain;
                inputSum += x * x;
                outputSum += out * out;
                channels[ch][start + i] = out;
            }

            // Both powers are averaged over the channels.
            smoothedInputPower = p * smoothedInputPower + (1.0f - p) * inputSum / channelCountAsFloat;
            smoothedOutputPower = p * smoothedOutputPower + (1.0f - p) * outputSum / channelCountAsFloat;
            // The make-up gain holds while the input is near silence. Its target is kept between
            // 0.5 and 4, that is −6 to +12 dB.
            if (smoothedInputPower > 1e-6f && smoothedOutputPower > 1e-12f)
            {
                const float target = std::clamp(std::sqrt(smoothedInputPower / smoothedOutputPower), 0.5f, 4.0f);
                gainUp = q * gainUp + (1.0f - q) * target;
            }
            for (int ch = 0; ch < count; ++ch)
                channels[ch][start + i] *= gainUp;
        }
    }

    // The register copies are written back only when they were used.
    if (copied)
        for (int ch = 0; ch < count; ++ch)
        {
            envelopes[static_cast<size_t>(ch)] = envelope[ch];
            lowPassStates[static_cast<size_t>(ch)] = lowPass[ch];
        }
    inputPower = smoothedInputPower;
    outputPower = smoothedOutputPower;
    makeUpGain = gainUp;
}
