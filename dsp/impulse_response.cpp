#include "dsp/impulse_response.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "dsp/fir_kernel.h"
#include "dsp/wav.h"

namespace dsp
{
namespace
{
// Taps convolved directly before the frequency-domain partitions take over, and the partitions' length:
// transforms of twice 256 run in radix-4 steps only, cheaper per sample than those for 128 or 512.
constexpr std::size_t kPartitionSize = 256;

// -18 dB at 48 kHz, scaled with the rate so that the response's energy does not grow with it.
constexpr double kGainTimesRate = 6042.841976612003;

// Cubic Catmull-Rom interpolation of the raw samples at the target rate, stopping once maxCount
// values exist: an absurd source rate must not render far more than is kept.
void RenderCatmullRom(const std::vector<float>& raw, const double rawRate, const double targetRate,
                      const std::size_t maxCount, std::vector<float>& rendered)
{
    // The raw samples between one leading and one trailing zero; indices past the end read the
    // trailing zero.
    const std::size_t n = raw.size();
    const auto at = [&raw, n](const std::size_t index)
    { return index == 0 || index > n ? 0.0 : static_cast<double>(raw[index - 1]); };

    const double rawPeriod = 1.0 / rawRate;
    const double targetPeriod = 1.0 / targetRate;
    const double end = static_cast<double>(n + 1) * rawPeriod;
    for (double t = rawPeriod; t < end && rendered.size() < maxCount; t += targetPeriod)
    {
        const auto m = static_cast<std::size_t>(std::floor(t / rawPeriod));
        const double f = (t - static_cast<double>(m) * rawPeriod) / rawPeriod;
        const double p0 = at(m == 0 ? 0 : m - 1);
        const double p1 = at(m);
        const double p2 = at(m + 1);
        const double p3 = at(m + 2);
        const double value =
            ((((p1 - p2) * 3.0 + p3 - p0) * f + (p2 * 4.0 + (p0 * 2.0 + p1 * -5.0) - p3)) * f + (p2 - p0)) * (f * 0.5) +
            p1;
        rendered.push_back(static_cast<float>(value));
    }
}
} // namespace

bool ImpulseResponse::IsUsableRate(const double rate) { return std::isfinite(rate) && rate > 0.0; }

ImpulseResponse::ImpulseResponse(const char* fileName, const double sampleRate)
    : mWavState(wav::kNotLoaded), mSampleRate(sampleRate)
{
    mWavState = wav::LoadMono(fileName, mRawData.samples, mRawData.sampleRate);
    if (mWavState == wav::kSuccess)
        _SetWeights();
    _ReserveForProcessing();
}

ImpulseResponse::ImpulseResponse(const IRData& irData, const double sampleRate)
    : mWavState(wav::kSuccess), mRawData(irData), mSampleRate(sampleRate)
{
    _SetWeights();
    _ReserveForProcessing();
}

void ImpulseResponse::_ReserveForProcessing()
{
    _ReserveOutputs(1, kMaxBlockFrames);
    if (mHeadLength > 0)
        _ReserveHistory(kMaxBlockFrames);
}

void ImpulseResponse::_SetWeights()
{
    const auto maxLength = static_cast<std::size_t>(mMaxLength);
    mResampled.clear();
    if (IsUsableRate(mRawData.sampleRate) && IsUsableRate(mSampleRate))
    {
        if (mRawData.sampleRate == mSampleRate)
        {
            const std::size_t count = std::min(maxLength, mRawData.samples.size());
            mResampled.assign(mRawData.samples.begin(), mRawData.samples.begin() + static_cast<std::ptrdiff_t>(count));
        }
        else
        {
            RenderCatmullRom(mRawData.samples, mRawData.sampleRate, mSampleRate, maxLength, mResampled);
        }
    }

    const std::size_t length = std::min(maxLength, mResampled.size());
    mWeight.resize(static_cast<Eigen::Index>(length));
    const auto scale = static_cast<float>(kGainTimesRate / mSampleRate);
    std::vector<float> taps(length);
    for (std::size_t k = 0; k < length; ++k)
    {
        taps[k] = mResampled[k] * scale;
        mWeight[static_cast<Eigen::Index>(length - 1 - k)] = taps[k];
    }

    // Trailing zero taps change nothing, so they are not convolved.
    std::size_t effective = length;
    while (effective > 0 && taps[effective - 1] == 0.0f)
        --effective;
    mHeadLength = std::min(effective, kPartitionSize);
    mTail = std::make_unique<PartitionedTail>(taps.data(), effective, kPartitionSize);
    mHistoryRequired = mHeadLength == 0 ? 0 : mHeadLength - 1;
}

void ImpulseResponse::ClearState()
{
    _ClearHistory();
    // A file the reader refused leaves no tail.
    if (mTail != nullptr)
        mTail->ClearState();
}

double** ImpulseResponse::Process(double** inputs, const unsigned long numChannels, const unsigned long numFrames)
{
    _PrepareBuffers(numChannels, numFrames);
    if (numChannels == 0)
        throw std::runtime_error("Zero channels?");

    std::vector<double>& output = mOutputs[0];
    if (mHeadLength == 0)
    {
        // Without taps there is nothing to remember: the response is silence.
        std::fill(output.begin(), output.end(), 0.0);
    }
    else
    {
        _EnsureHistorySize(numFrames);
        _UpdateHistory(inputs[0], numFrames);
        // The head's taps are the last ones of the reversed kernel.
        const float* headTaps = mWeight.data() + (mWeight.size() - static_cast<Eigen::Index>(mHeadLength));
        ApplyReversedTaps(headTaps, mHeadLength, mHistory.data() + (mHistoryIndex - mHistoryRequired), output.data(),
                          numFrames);
        if (mTail->HasPartitions())
            mTail->Process(mHistory.data() + mHistoryIndex, output.data(), numFrames);
        _AdvanceHistoryIndex(numFrames);
    }
    for (std::size_t ch = 1; ch < numChannels; ++ch)
        std::copy(output.begin(), output.end(), mOutputs[ch].begin());
    return _GetPointers();
}
} // namespace dsp
