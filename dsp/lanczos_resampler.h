#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <stdexcept>
#include <vector>

namespace dsp
{
// Converts a stream between two whole-number sample rates by Lanczos interpolation with a kernel of
// half-width A (2A taps). Integer phases keep the rate ratio exact however long the stream runs.
template <typename T = double, int NCH = 1, int A = 12>
class LanczosResampler
{
public:
    static constexpr std::size_t kBufferSize = 1 << 17; // input samples kept per channel
    static constexpr std::size_t kTablePoints = 8192;   // kernel rows per input sample
    static constexpr double kDeltaX = 1.0 / kTablePoints;
    static constexpr int kFilterWidth = 2 * A;
    static constexpr double kRateLimit = 2147483648.0; // keeps the integer phases far from overflow

    // Rates are whole numbers of samples per second; a fractional part is reported and dropped.
    // Throws std::invalid_argument for a rate below 1 Hz or from 2^31 Hz on.
    LanczosResampler(float inputRate, float outputRate) : mInputSampleRate(inputRate), mOutputSampleRate(outputRate)
    {
        SetPhases();
        for (auto& ring : mRing)
            ring.assign(2 * kBufferSize, T(0));
        InitializeTables();
    }

    void WriteSamples(T** inputs, const std::size_t count)
    {
        for (std::size_t s = 0; s < count; ++s)
        {
            for (int ch = 0; ch < NCH; ++ch)
            {
                mRing[ch][mWritePos] = inputs[ch][s];
                mRing[ch][mWritePos + kBufferSize] = inputs[ch][s];
            }
            mWritePos = static_cast<std::int32_t>((static_cast<std::size_t>(mWritePos) + 1) & (kBufferSize - 1));
        }
        mPhaseIn += static_cast<std::int64_t>(count) * mPhaseInIncr;
    }

    // Writes up to maximum samples from index 0 while samples are available; returns how many.
    std::size_t PullSamples(T** outputs, const std::size_t maximum)
    {
        std::size_t produced = 0;
        while (produced < maximum && Available())
        {
            const double xBack = static_cast<double>(mPhaseIn - mPhaseOut) / static_cast<double>(mPhaseDenom);
            ReadSamples(xBack, outputs, static_cast<int>(produced));
            mPhaseOut += mPhaseOutIncr;
            ++produced;
        }
        return produced;
    }

    // The input signal xBack samples before the newest one written, into outputs[ch][index].
    void ReadSamples(const double xBack, T** outputs, const int index) const
    {
        const double p = static_cast<double>(mWritePos) - xBack;
        const auto i = static_cast<std::int64_t>(std::floor(p));
        const double t = (static_cast<double>(i) - p + 1.0) * static_cast<double>(kTablePoints);
        const auto row = static_cast<std::size_t>(t);
        const double frac = t - static_cast<double>(row);

        double weights[kFilterWidth];
        for (int k = 0; k < kFilterWidth; ++k)
            weights[k] = sTable[row][k] + frac * sDeltaTable[row][k];

        auto j = static_cast<std::size_t>(i) & (kBufferSize - 1);
        if (j < static_cast<std::size_t>(A + 1))
            j += kBufferSize;
        for (int ch = 0; ch < NCH; ++ch)
        {
            const T* window = mRing[ch].data() + (j - A);
            double sum = 0.0;
            for (int k = 0; k < kFilterWidth; ++k)
                sum += weights[k] * window[k];
            outputs[ch][index] = static_cast<T>(sum);
        }
    }

    // How many more input samples k further output samples need.
    std::size_t InputNeededFor(const std::size_t k) const
    {
        const double ahead = static_cast<double>(mPhaseIn - mPhaseOut - static_cast<std::int64_t>(k) * mPhaseOutIncr) /
                             static_cast<double>(mPhaseDenom);
        const double needed = (A + 1) - ahead + 1;
        return needed > 0.0 ? static_cast<std::size_t>(needed) : 0;
    }

    // Keeps the phase values small; the distance between them is all that matters.
    void RebasePhases()
    {
        mPhaseIn -= mPhaseOut;
        mPhaseOut = 0;
    }

    // Takes another resampler's place in its stream (same rates): its phases, its write position and the
    // samples that later reads can still reach, or silence in their place. Only those few samples are
    // written, so that this is cheap enough for the audio thread.
    void FollowStream(const LanczosResampler& other, const bool keepSamples)
    {
        mWritePos = other.mWritePos;
        mPhaseIn = other.mPhaseIn;
        mPhaseOut = other.mPhaseOut;
        // A later read lies at most the current backlog behind the write position, and its kernel reaches A + 1
        // samples further back.
        const double backlog = static_cast<double>(mPhaseIn - mPhaseOut) / static_cast<double>(mPhaseDenom);
        const auto reach = std::min(kBufferSize, static_cast<std::size_t>(std::max(0.0, std::ceil(backlog))) + A + 2);
        for (int ch = 0; ch < NCH; ++ch)
        {
            for (std::size_t back = 1; back <= reach; ++back)
            {
                const std::size_t position =
                    (static_cast<std::size_t>(mWritePos) + kBufferSize - back) & (kBufferSize - 1);
                const T value = keepSamples ? other.mRing[ch][position] : T(0);
                mRing[ch][position] = value;
                mRing[ch][position + kBufferSize] = value;
            }
        }
    }

    // Forgets the audio held; phases and write position stay.
    void ClearBuffer()
    {
        for (auto& ring : mRing)
            std::fill(ring.begin(), ring.end(), T(0));
    }

    inline static double sTable[kTablePoints + 1][kFilterWidth];
    inline static double sDeltaTable[kTablePoints + 1][kFilterWidth];
    inline static bool sTablesInitialized = false;

private:
    static std::int64_t WholeRate(const float rate)
    {
        const double wide = static_cast<double>(rate);
        if (!(wide >= 1.0 && wide < kRateLimit))
            throw std::invalid_argument("Sample rates must lie between 1 Hz and 2^31 Hz");
        const auto whole = static_cast<std::int64_t>(wide);
        if (static_cast<double>(whole) != wide)
            std::cerr << "Expected long-like sample rate; got " << wide << " instead! Truncating..." << std::endl;
        return whole;
    }

    void SetPhases()
    {
        const std::int64_t a = WholeRate(mInputSampleRate);
        const std::int64_t b = WholeRate(mOutputSampleRate);
        std::int64_t g = a;
        for (std::int64_t r = b; r != 0;)
        {
            const std::int64_t next = g % r;
            g = r;
            r = next;
        }
        mPhaseInIncr = b / g;
        mPhaseDenom = b / g;
        mPhaseOutIncr = a / g;
    }

    bool Available() const
    {
        return static_cast<std::uint64_t>(mPhaseIn - mPhaseOut) > static_cast<std::uint64_t>((A + 1) * mPhaseDenom);
    }

    // Filled once per process; the guard is thread-safe so that instances may be built concurrently.
    static void InitializeTables()
    {
        static const bool filled = []
        {
            constexpr double pi = 3.14159265358979323846;
            for (std::size_t r = 0; r <= kTablePoints; ++r)
            {
                for (int k = 0; k < kFilterWidth; ++k)
                {
                    const double x = (k + static_cast<double>(r) * kDeltaX) - A;
                    sTable[r][k] =
                        std::fabs(x) < 1e-7 ? 1.0 : A * std::sin(pi * x) * std::sin(pi * x / A) / (pi * pi * x * x);
                }
            }
            for (std::size_t r = 0; r < kTablePoints; ++r)
                for (int k = 0; k < kFilterWidth; ++k)
                    sDeltaTable[r][k] = sTable[r + 1][k] - sTable[r][k];
            for (int k = 0; k < kFilterWidth; ++k)
                sDeltaTable[kTablePoints][k] = sDeltaTable[0][k];
            sTablesInitialized = true;
            return true;
        }();
        (void)filled;
    }

    std::vector<T> mRing[NCH];
    std::int32_t mWritePos = 0;
    float mInputSampleRate;
    float mOutputSampleRate;
    std::int64_t mPhaseIn = 0;
    std::int64_t mPhaseOut = 0;
    std::int64_t mPhaseInIncr = 1;
    std::int64_t mPhaseOutIncr = 1;
    std::int64_t mPhaseDenom = 1;
};
} // namespace dsp
