/*
 * Convolves the part of a float impulse response beyond its first partition with a stream of
 * input, by uniformly partitioned overlap-save. The constructor turns each partition of taps into
 * a stored spectrum. Process collects input one block at a time and adds a precomputed output
 * block. Each time a block fills, _TransformInputBlock puts the window's spectrum into a ring of
 * input spectra, and _ComputeNextOutputBlock multiplies and sums ring and filter spectra, then
 * transforms back the block for the next samples. Real and imaginary parts sit in separate padded
 * rows, so the products run over vector lanes.
 */
#include "dsp/partitioned_tail.h"

#include <algorithm>

#include "dsp/float_lanes.h"

namespace dsp
{
namespace
{
// Bins summed together: enough independent sums to hide the multiply-add latency.
constexpr std::size_t kRegistersPerPass = 2;

// Drops trailing zero taps; an empty or all-zero response gives 0, which leaves the tail without
// partitions.
std::size_t EffectiveLength(const float* taps, std::size_t numTaps)
{
    while (numTaps > 0 && taps[numTaps - 1] == 0.0f)
        --numTaps;
    return numTaps;
}
} // namespace

// mNumBins is the half spectrum of a real transform of twice the partition size, and mBinStride
// rounds it up to whole registers: 64-sample partitions give 65 bins, padded to 68 with 4-lane
// registers.
PartitionedTail::PartitionedTail(const float* taps, const std::size_t numTaps, const std::size_t partitionSize)
    : mPartitionSize(partitionSize), mFftSize(2 * partitionSize), mNumBins(partitionSize + 1),
      mBinStride((partitionSize + 1 + kLanes - 1) / kLanes * kLanes)
{
    const std::size_t length = EffectiveLength(taps, numTaps);
    // A response ending within the first partition leaves every buffer empty and mNumPartitions at
    // 0, so HasPartitions reports false.
    if (length <= mPartitionSize)
        return;
    // Ceiling of the taps past the first partition over the partition size: 300 taps with
    // 128-sample partitions give (172 + 127) / 128 = 2 partitions, covering taps 128 to 255 and
    // 256 to 299.
    mNumPartitions = (length - mPartitionSize + mPartitionSize - 1) / mPartitionSize;

    // The half spectrum keeps only the mNumBins non-negative frequencies; unscaled leaves the
    // inverse without its division by the length, which the filter spectra carry instead.
    mFft.SetFlag(Eigen::FFT<float>::HalfSpectrum);
    mFft.SetFlag(Eigen::FFT<float>::Unscaled);
    mFilterReal.assign(mNumPartitions * mBinStride, 0.0f);
    mFilterImag.assign(mNumPartitions * mBinStride, 0.0f);
    mInputReal.assign(mNumPartitions * mBinStride, 0.0f);
    mInputImag.assign(mNumPartitions * mBinStride, 0.0f);
    mInputWindow.assign(mFftSize, 0.0f);
    mOutputBlock.assign(mPartitionSize, 0.0f);
    mSpectrum.assign(mNumBins, {});
    mSumReal.assign(mBinStride, 0.0f);
    mSumImag.assign(mBinStride, 0.0f);
    mTimeSignal.assign(mFftSize, 0.0f);

    // Each partition zero-padded to the transform length, the inverse transform's 1 / size folded in.
    const float inverseScale = 1.0f / static_cast<float>(mFftSize);
    for (std::size_t p = 0; p < mNumPartitions; ++p)
    {
        std::fill(mTimeSignal.begin(), mTimeSignal.end(), 0.0f);
        // Partition p starts at tap (p + 1) * partition size and fills the first half of the
        // signal; the zero second half is what makes the kept half of each circular product equal
        // the linear one.
        const std::size_t first = (p + 1) * mPartitionSize;
        // The test against the trimmed length lets the last partition be shorter, the rest of its
        // signal staying zero.
        for (std::size_t j = 0; j < mPartitionSize && first + j < length; ++j)
            mTimeSignal[j] = taps[first + j] * inverseScale;
        mFft.fwd(mSpectrum.data(), mTimeSignal.data(), static_cast<Eigen::Index>(mFftSize));
        // Bins past mNumBins stay zero from the assign, in filter and input rows alike, so their
        // lanes sum to zero and are never read back.
        for (std::size_t k = 0; k < mNumBins; ++k)
        {
            mFilterReal[p * mBinStride + k] = mSpectrum[k].real();
            mFilterImag[p * mBinStride + k] = mSpectrum[k].imag();
        }
    }
    // The inverse transform's plan is made here, so that processing allocates nothing.
    mFft.inv(mTimeSignal.data(), mSpectrum.data(), static_cast<Eigen::Index>(mFftSize));
    std::fill(mTimeSignal.begin(), mTimeSignal.end(), 0.0f);
}

void PartitionedTail::Process(const float* input, double* output, const std::size_t numFrames)
{
    for (std::size_t done = 0; done < numFrames;)
    {
        // Each pass stops at the end of the current block, so calls of any length, 0 included, are
        // split at block boundaries: with 128-sample blocks at position 100, a 50-frame call takes
        // 28 frames, completes the block, then takes 22.
        const std::size_t count = std::min(numFrames - done, mPartitionSize - mBlockPosition);
        // New samples go into the window's second half; its first half still holds the previous
        // block.
        std::copy_n(input + done, count,
                    mInputWindow.begin() + static_cast<std::ptrdiff_t>(mPartitionSize + mBlockPosition));
        // mOutputBlock was computed when the previous block completed and holds the tail's share
        // for this block's samples, so it is read at the position the input is written to.
        const float* tail = mOutputBlock.data() + mBlockPosition;
        for (std::size_t i = 0; i < count; ++i)
            output[done + i] = static_cast<double>(static_cast<float>(output[done + i]) + tail[i]);
        done += count;
        mBlockPosition += count;
        if (mBlockPosition == mPartitionSize)
        {
            // The new block's spectrum must be in the ring before the sums, and the output block
            // is replaced only after all of its share for this block has been added.
            _TransformInputBlock();
            _ComputeNextOutputBlock();
            mBlockPosition = 0;
        }
    }
}

void PartitionedTail::ClearState()
{
    // The input ring and window are zeroed so every partition meets silence, and the pending
    // output share is dropped; the filter spectra stay.
    std::fill(mInputReal.begin(), mInputReal.end(), 0.0f);
    std::fill(mInputImag.begin(), mInputImag.end(), 0.0f);
    std::fill(mInputWindow.begin(), mInputWindow.end(), 0.0f);
    std::fill(mOutputBlock.begin(), mOutputBlock.end(), 0.0f);
    mNewestInput = 0;
    mBlockPosition = 0;
}

void PartitionedTail::_TransformInputBlock()
{
    // The window holds the previous and the just completed block: overlap-save keeps the second half
    // of the circular result, where it equals the linear one.
    mFft.fwd(mSpectrum.data(), mInputWindow.data(), static_cast<Eigen::Index>(mFftSize));
    // The index advances before the store, so mNewestInput names the latest spectrum; with one
    // partition the single row is overwritten each block.
    mNewestInput = (mNewestInput + 1) % mNumPartitions;
    float* real = mInputReal.data() + mNewestInput * mBinStride;
    float* imag = mInputImag.data() + mNewestInput * mBinStride;
    for (std::size_t k = 0; k < mNumBins; ++k)
    {
        real[k] = mSpectrum[k].real();
        imag[k] = mSpectrum[k].imag();
    }
    // Shifting the completed block into the first half prepares the window for the next block.
    std::copy(mInputWindow.begin() + static_cast<std::ptrdiff_t>(mPartitionSize), mInputWindow.end(),
              mInputWindow.begin());
}

template <std::size_t Registers>
void PartitionedTail::_SumOverPartitions(const std::size_t firstBin)
{
    // Partition p + 1 of the taps meets the input block p + 1 blocks before the coming one. The sums
    // of a few registers of bins stay in registers while all partitions pass.
    // Each product has its own sums, so that no multiply-add waits for another within a partition.
    Lanes realProducts[Registers] = {};
    Lanes imagProducts[Registers] = {};
    Lanes realCross[Registers] = {};
    Lanes imagCross[Registers] = {};
    // Rows are walked backwards from the newest, wrapping from 0 to mNumPartitions - 1, so filter
    // partition p meets the spectrum p blocks older than the newest.
    std::size_t row = mNewestInput;
    for (std::size_t p = 0; p < mNumPartitions; ++p)
    {
        const float* filterReal = mFilterReal.data() + p * mBinStride + firstBin;
        const float* filterImag = mFilterImag.data() + p * mBinStride + firstBin;
        const float* inputReal = mInputReal.data() + row * mBinStride + firstBin;
        const float* inputImag = mInputImag.data() + row * mBinStride + firstBin;
        for (std::size_t r = 0; r < Registers; ++r)
        {
            const Lanes fr = Load(filterReal + r * kLanes);
            const Lanes fi = Load(filterImag + r * kLanes);
            const Lanes xr = Load(inputReal + r * kLanes);
            const Lanes xi = Load(inputImag + r * kLanes);
            // (fr + i fi)(xr + i xi) = fr xr - fi xi + i (fr xi + fi xr); the difference and the
            // sum are formed once, after all partitions.
            realProducts[r] += fr * xr;
            imagProducts[r] += fi * xi;
            realCross[r] += fr * xi;
            imagCross[r] += fi * xr;
        }
        row = row == 0 ? mNumPartitions - 1 : row - 1;
    }
    for (std::size_t r = 0; r < Registers; ++r)
    {
        Store(mSumReal.data() + firstBin + r * kLanes, realProducts[r] - imagProducts[r]);
        Store(mSumImag.data() + firstBin + r * kLanes, realCross[r] + imagCross[r]);
    }
}

void PartitionedTail::_ComputeNextOutputBlock()
{
    std::size_t bin = 0;
    // Double passes first, then single registers for the rest; mBinStride is a whole number of
    // registers, so the second loop ends exactly on it. With 4 lanes and a stride of 68, eight
    // double passes cover bins 0 to 63 and one single pass bins 64 to 67.
    for (; bin + kRegistersPerPass * kLanes <= mBinStride; bin += kRegistersPerPass * kLanes)
        _SumOverPartitions<kRegistersPerPass>(bin);
    for (; bin < mBinStride; bin += kLanes)
        _SumOverPartitions<1>(bin);
    // Only the first mNumBins sums are used; the padding lanes are dropped here.
    for (std::size_t k = 0; k < mNumBins; ++k)
        mSpectrum[k] = {mSumReal[k], mSumImag[k]};
    mFft.inv(mTimeSignal.data(), mSpectrum.data(), static_cast<Eigen::Index>(mFftSize));
    // The second half of the inverse is the linear result, already scaled by the filter spectra;
    // it becomes the share added during the next block.
    std::copy(mTimeSignal.begin() + static_cast<std::ptrdiff_t>(mPartitionSize), mTimeSignal.end(),
              mOutputBlock.begin());
}
} // namespace dsp
