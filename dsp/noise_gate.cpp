/*
 * Trigger turns each channel's smoothed power into a per-sample gain reduction in dB and passes
 * its input through unchanged. Each block's reductions are then copied into every listening Gain,
 * which scales its own input by them, so a Gain must process after its Trigger on a block of the
 * same shape. An open channel holds the reduction at 0 while a hold timer runs; a tracking channel
 * moves it towards a target within rate limits.
 */
#include "dsp/noise_gate.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace dsp::noise_gate
{
namespace
{
// This floor for the smoothed power keeps log10 finite on silence and matches the -120 dB level
// that _MaxGainReduction assumes.
constexpr double kMinLevel = 1e-12;  // -120 dB
constexpr double kMaxLevel = 1000.0; // +30 dB
constexpr std::size_t kReservedChannels = 1;
// A reduction this close to 0 dB already leaves every sample as it is (10^(r/10) rounds to 1.0), so
// the gate counts as open. Halving the last distance alone would only reach 0 by flushing a
// subnormal to zero, and never without flush-to-zero.
constexpr double kNegligibleReductionDb = 1e-17;
} // namespace

Trigger::Trigger()
{
    // Reserves room for one channel of up to kMaxBlockFrames, so mono blocks up to that length
    // find their storage already reserved.
    _ReserveOutputs(kReservedChannels, kMaxBlockFrames);
    mGainReduction.Reserve(kReservedChannels, kMaxBlockFrames);
    mState.reserve(kReservedChannels);
    mLevel.reserve(kReservedChannels);
    mLastGainReduction.reserve(kReservedChannels);
    mTimeHeld.reserve(kReservedChannels);
}

void Trigger::AddListener(Gain* gain) { mListeners.insert(gain); }

double Trigger::_MaxGainReduction() const
{
    // The reduction a level of -120 dB would receive.
    if (mSettings.threshold <= -120.0)
        return 0.0;
    // With threshold -80 dB and ratio 0.1, distance is 40 and the reduction is -160 dB.
    const double distance = mSettings.threshold + 120.0;
    return -mSettings.ratio * distance * distance;
}

void Trigger::_PrepareBuffers(const unsigned long numChannels, const unsigned long numFrames)
{
    const std::size_t oldChannels = mOutputs.NumChannels();
    const std::size_t oldFrames = mOutputs.NumFrames();
    DSP::_PrepareBuffers(numChannels, numFrames);
    if (oldChannels == numChannels && oldFrames == numFrames)
        return;

    const double maxReduction = _MaxGainReduction();
    if (oldChannels != numChannels)
    {
        mGainReduction.SetNumChannels(numChannels);
        // Every channel, old and new, starts closed.
        mLastGainReduction.assign(numChannels, maxReduction);
        mState.assign(numChannels, State::tracking);
        mLevel.assign(numChannels, kMinLevel);
        mTimeHeld.assign(numChannels, 0.0);
    }
    // Any shape change, even in frames alone, refills the reductions with the closed value;
    // per-channel state survives a frame-only change.
    for (std::size_t ch = 0; ch < numChannels; ++ch)
        mGainReduction[ch].assign(numFrames, maxReduction);
}

double** Trigger::Process(double** inputs, const unsigned long numChannels, const unsigned long numFrames)
{
    _PrepareBuffers(numChannels, numFrames);

    const double fs = mSampleRate;
    // The old level's weight halves every timeConstant seconds: 0.01 s at 48 kHz gives 480
    // samples.
    const double alpha = std::pow(2.0, -1.0 / (mSettings.timeConstant * fs));
    const double beta = 1.0 - alpha;
    const double maxReduction = _MaxGainReduction();
    // This is the largest step per sample: -160 dB over 0.01 s at 48 kHz allows 0.333 dB per
    // sample, and closingLimit is negative.
    const double openingLimit = -maxReduction / (mSettings.openTime * fs);
    const double closingLimit = maxReduction / (mSettings.closeTime * fs);
    const double secondsPerSample = 1.0 / fs;

    for (std::size_t ch = 0; ch < numChannels; ++ch)
    {
        State state = mState[ch];
        std::vector<double>& reduction = mGainReduction[ch];
        for (std::size_t k = 0; k < numFrames; ++k)
        {
            const double x = inputs[ch][k];
            mLevel[ch] = std::clamp(alpha * mLevel[ch] + beta * (x * x), kMinLevel, kMaxLevel);
            const double levelDb = 10.0 * std::log10(mLevel[ch]);

            if (state == State::open)
            {
                mLastGainReduction[ch] = 0.0;
                if (levelDb < mSettings.threshold)
                {
                    mTimeHeld[ch] += secondsPerSample;
                    // The timer resets only when the level climbs back over the threshold, so a
                    // dip shorter than holdTime keeps the gate open.
                    if (mTimeHeld[ch] >= mSettings.holdTime)
                        state = State::tracking;
                }
                else
                {
                    mTimeHeld[ch] = 0.0;
                }
                reduction[k] = 0.0;
                continue;
            }

            const double below = levelDb - mSettings.threshold;
            // The target is quadratic below the threshold: 10 dB under it with ratio 0.1 targets
            // -10 dB.
            const double target = levelDb < mSettings.threshold ? -mSettings.ratio * below * below : 0.0;
            double r = mLastGainReduction[ch];
            const double halfway = (target - r) / 2.0;
            if (target > r)
            {
                // The step is halfway towards the target but no more than openingLimit: from -160
                // towards 0, halfway is 80, so the step is 0.333.
                r += std::min(halfway, openingLimit);
                if (r >= -kNegligibleReductionDb)
                {
                    r = 0.0;
                    state = State::open;
                    mTimeHeld[ch] = 0.0;
                }
            }
            else if (target < r)
            {
                // Moving down, the larger of two negative steps is the smaller move, so closing is
                // rate-limited too.
                r += std::max(halfway, closingLimit);
                if (r < maxReduction)
                    r = maxReduction;
            }
            mLastGainReduction[ch] = r;
            reduction[k] = r;
        }
        mState[ch] = state;
    }

    // Listeners receive this block's reductions before their own Process, which checks that their
    // shape matches.
    for (Gain* listener : mListeners)
        listener->mGainReduction.CopyFrom(mGainReduction);

    for (std::size_t ch = 0; ch < numChannels; ++ch)
        std::copy(inputs[ch], inputs[ch] + numFrames, mOutputs[ch].begin());
    return _GetPointers();
}

Gain::Gain()
{
    _ReserveOutputs(kReservedChannels, kMaxBlockFrames);
    mGainReduction.Reserve(kReservedChannels, kMaxBlockFrames);
}

double** Gain::Process(double** inputs, const unsigned long numChannels, const unsigned long numFrames)
{
    _PrepareBuffers(numChannels, numFrames);

    // The shape must equal the last one copied in by a Trigger; a Gain that has received no
    // reductions expects zero channels.
    const std::size_t expectedChannels = mGainReduction.NumChannels();
    if (expectedChannels != numChannels)
        throw std::runtime_error("Gain module expected to operate on " + std::to_string(expectedChannels) +
                                 "channels, but " + std::to_string(numChannels) + " were provided.");
    if (expectedChannels == 0 && numFrames != 0)
        throw std::runtime_error("No channels expected by gain module, yet " + std::to_string(numFrames) +
                                 " were provided?");
    const std::size_t expectedFrames = mGainReduction.NumFrames();
    if (expectedChannels != 0 && expectedFrames != numFrames)
        throw std::runtime_error("Gain module expected to operate on " + std::to_string(expectedFrames) +
                                 "frames, but " + std::to_string(numFrames) + " were provided.");

    for (std::size_t ch = 0; ch < numChannels; ++ch)
    {
        const std::vector<double>& reduction = mGainReduction[ch];
        for (std::size_t k = 0; k < numFrames; ++k)
            mOutputs[ch][k] = inputs[ch][k] * std::pow(10.0, reduction[k] / 10.0);
    }
    return _GetPointers();
}
} // namespace dsp::noise_gate
