/*
 * Runs a stereo chorus whose settings come from a five-row character table. characterFor
 * interpolates between neighbouring rows, and setCharacter stores the result as targets. process
 * glides the filter corners once per block and the depth once per sample toward those targets.
 * Each input side is band-limited by a high-pass and a low-pass, written into its line, and read
 * back at 5 ms plus a sine-swept depth, the right sweep half a cycle behind the left. The mix
 * ramps across each block from the previous block's value. After a requested reset, a warm-up
 * keeps the wet signal silent until the line has filled once, then fades it in over 20 ms.
 */
#include "plugin/effects/SuperChorus.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float kTwoPi = 6.2831853f;
constexpr float kPi = 3.14159265f;

struct Row
{
    float rate, depth, highPass, lowPass;
};
constexpr Row kCharacterTable[] = {
    {0.8f, 2.0f, 80.0f, 10000.0f},  {1.2f, 4.0f, 200.0f, 12000.0f}, {0.3f, 3.5f, 150.0f, 8000.0f},
    {0.2f, 10.0f, 100.0f, 5000.0f}, {0.05f, 20.0f, 50.0f, 3000.0f},
};

// Cookbook-style section with alpha = sin w / 1.414, a Q of about 0.707. A corner above 0.49 of
// the rate is held there, e.g. 12000 Hz at 22050 Hz becomes 10804.5 Hz.
BiquadCoefficients design(float cutoff, float rate, bool highPass)
{
    // A section is stable only below half the rate; at low host rates its corner is held just under it.
    const float w = kTwoPi * std::min(cutoff, 0.49f * rate) / rate;
    const float alpha = std::sin(w) / 1.414f;
    const float cosW = std::cos(w);
    const float a0 = 1.0f + alpha;
    BiquadCoefficients c;
    if (highPass)
    {
        c.b0 = (1.0f + cosW) / (2.0f * a0);
        c.b1 = -(1.0f + cosW) / a0;
    }
    else
    {
        c.b0 = (1.0f - cosW) / (2.0f * a0);
        c.b1 = (1.0f - cosW) / a0;
    }
    c.b2 = c.b0;
    c.a1 = -2.0f * cosW / a0;
    c.a2 = (1.0f - alpha) / a0;
    return c;
}
} // namespace

// Example: amount 0.6 gives t = 2.4, rows 2 and 3 at fraction 0.4, so rate 0.26 Hz, depth 6.1 ms,
// high-pass 130 Hz and low-pass 6800 Hz. Amount 1 gives t = 4, where i and j both land on row 4
// with fraction 0.
SuperChorus::Character SuperChorus::characterFor(float amount)
{
    const float t = 4.0f * std::clamp(amount, 0.0f, 1.0f);
    int i = static_cast<int>(t);
    float fraction = t - static_cast<float>(i);
    if (i >= 4)
    {
        i = 4;
        fraction = 0.0f;
    }
    const int j = std::min(i, 3) + 1;
    const Row& a = kCharacterTable[i];
    const Row& b = kCharacterTable[j];
    return {a.rate + (b.rate - a.rate) * fraction, a.depth + (b.depth - a.depth) * fraction,
            a.highPass + (b.highPass - a.highPass) * fraction, a.lowPass + (b.lowPass - a.lowPass) * fraction};
}

SuperChorus::SuperChorus(double rate) : sampleRate(rate) { resetLines(rate); }

void SuperChorus::prepare(double rate) { resetLines(rate); }

void SuperChorus::resetLines(double rate)
{
    sampleRate = rate;
    // At 48 kHz this is 1440 + 1 = 1441 samples, room for a delay up to 30 ms; the largest table
    // setting asks 5 + 20 = 25 ms.
    const auto length = static_cast<size_t>(std::ceil(0.03 * rate)) + 1;
    leftLine.assign(length, 0.0f);
    rightLine.assign(length, 0.0f);
    writeIndex = 0;
    phase = 0.0f;
    restartFilters();
}

void SuperChorus::restartFilters()
{
    for (BiquadHistory* history : {&leftHighPass, &leftLowPass, &rightHighPass, &rightLowPass})
        history->clear();
    // The smoothed values jump to their targets, so the first block after a reset doesn't glide
    // from stale settings.
    smoothedDepth = depth;
    smoothedHighPass = highPassCutoff;
    smoothedLowPass = lowPassCutoff;
    designSections();
}

void SuperChorus::setCharacter(const Character& character)
{
    lfoRate = character.lfoRateHz;
    depth = character.depthMs;
    highPassCutoff = character.highPassHz;
    lowPassCutoff = character.lowPassHz;
    // Only the swept depth varies with the character; the fixed 5 ms base keeps every read at
    // least 5 ms behind the write.
    baseDelay = 5.0f;
}

void SuperChorus::designSections()
{
    const auto rate = static_cast<float>(sampleRate);
    highPass = design(static_cast<float>(smoothedHighPass), rate, true);
    lowPass = design(static_cast<float>(smoothedLowPass), rate, false);
}

float SuperChorus::readLine(const float* line, int length, int writePosition, double delaySamples)
{
    // Example: write 10, delay 12.25, length 1441 gives −2.25, wrapped to 1438.75, read between
    // slots 1438 and 1439 with weight 0.75 on the second.
    double position = static_cast<double>(writePosition) - delaySamples;
    while (position < 0.0)
        position += length;
    // Almost always below the length already: the division only for the rare sum that rounds up to it.
    const int whole = static_cast<int>(position);
    const int i0 = whole < length ? whole : whole % length;
    const int i1 = i0 + 1 == length ? 0 : i0 + 1;
    const auto r = static_cast<float>(position - whole);
    return (1.0f - r) * line[i0] + r * line[i1];
}

void SuperChorus::process(float* left, float* right, int numSamples, float mix)
{
    if (numSamples <= 0)
        return;

    const int length = static_cast<int>(leftLine.size());
    if (needsReset)
    {
        std::fill(leftLine.begin(), leftLine.end(), 0.0f);
        std::fill(rightLine.begin(), rightLine.end(), 0.0f);
        restartFilters();
        mixMemory = 0.0f;
        warmUpCounter = 0;
        needsReset = false;
    }

    // A 100 ms time constant applied per block: 480 samples at 48 kHz give k = 1 − e^−0.1 ≈ 0.095,
    // so each block closes about 9.5% of the gap.
    const double k = 1.0 - std::exp(-numSamples / (0.1 * sampleRate));
    auto follow = [k](double& smoothed, double target)
    {
        smoothed += k * (target - smoothed);
        if (std::abs(target - smoothed) < 0.001)
            smoothed = target;
    };
    follow(smoothedHighPass, highPassCutoff);
    follow(smoothedLowPass, lowPassCutoff);
    designSections();

    // The same 100 ms time constant, but stepped once per sample for the depth.
    const double depthCoefficient = 1.0 - std::exp(-1.0 / (0.1 * sampleRate));
    // The mix reaches its new value exactly on the block's last sample.
    const float mixStep = (mix - mixMemory) / static_cast<float>(numSamples);
    const float phaseIncrement = kTwoPi * lfoRate / static_cast<float>(sampleRate);
    const int fadeLength = static_cast<int>(0.02 * sampleRate);
    const double samplesPerMs = sampleRate / 1000.0;

    // Register copies of everything the loop updates: the samples written below could otherwise alias
    // these members and force each update through memory.
    float runningMix = mixMemory;
    float lfoPhase = phase;
    double depthNow = smoothedDepth;
    int write = writeIndex;
    int warmUpCount = warmUpCounter;
    const BiquadCoefficients highPassDesign = highPass;
    const BiquadCoefficients lowPassDesign = lowPass;
    BiquadHistory leftHigh = leftHighPass, leftLow = leftLowPass, rightHigh = rightHighPass, rightLow = rightLowPass;
    float* const leftDelay = leftLine.data();
    float* const rightDelay = rightLine.data();
    const double targetDepth = depth;
    const double delayBase = baseDelay;
    for (int i = 0; i < numSamples; ++i)
    {
        const float xL = left[i];
        const float xR = right != nullptr ? right[i] : xL;
        const float fL = leftLow.process(lowPassDesign, leftHigh.process(highPassDesign, xL));
        const float fR = rightLow.process(lowPassDesign, rightHigh.process(highPassDesign, xR));

        depthNow += depthCoefficient * (targetDepth - depthNow);
        if (std::abs(targetDepth - depthNow) < 1e-6)
            depthNow = targetDepth;
        runningMix += mixStep;

        const float uL = (std::sin(lfoPhase) + 1.0f) / 2.0f;
        const float uR = (std::sin(lfoPhase + kPi) + 1.0f) / 2.0f;
        const double delayL = (uL * depthNow + delayBase) * samplesPerMs;
        const double delayR = (uR * depthNow + delayBase) * samplesPerMs;
        // Both reads happen before this sample's write, so the newest sample they can reach is the
        // previous one.
        const float yL = readLine(leftDelay, length, write, delayL);
        const float yR = readLine(rightDelay, length, write, delayR);

        leftDelay[write] = fL;
        rightDelay[write] = fR;
        write = write + 1 == length ? 0 : write + 1;

        float warmUp = 1.0f;
        // After a reset the counter starts at 0; until then its large default skips this branch.
        if (warmUpCount < length + fadeLength)
        {
            // At 48 kHz the wet path stays silent for the first 1441 samples, while the line still
            // holds the cleared zeros, then rises linearly to full by sample 2401.
            warmUp = std::clamp(static_cast<float>(warmUpCount - length) / static_cast<float>(fadeLength), 0.0f, 1.0f);
            ++warmUpCount;
        }
        const float wetGain = warmUp * runningMix;
        // The dry/wet crossfade keeps the two gains summing to 1.
        left[i] = xL * (1.0f - wetGain) + yL * wetGain;
        if (right != nullptr)
            right[i] = xR * (1.0f - wetGain) + yR * wetGain;

        lfoPhase += phaseIncrement;
        // Subtracting one cycle keeps the phase small, so the float sine doesn't lose precision
        // over long runs.
        if (lfoPhase > kTwoPi)
            lfoPhase -= kTwoPi;
    }
    phase = lfoPhase;
    smoothedDepth = depthNow;
    writeIndex = write;
    warmUpCounter = warmUpCount;
    leftHighPass = leftHigh;
    leftLowPass = leftLow;
    rightHighPass = rightHigh;
    rightLowPass = rightLow;
    // The next block ramps from this block's target, even when the ramp was not finished.
    mixMemory = mix;
}
