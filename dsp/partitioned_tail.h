#pragma once

#include <complex>
#include <cstddef>
#include <vector>

#include <unsupported/Eigen/FFT>

namespace dsp
{
// The part of a long response after its first partition, convolved block by block in the frequency
// domain (uniformly partitioned overlap-save). Taps from one partition length on only meet inputs at
// least that old, so each output block's share is ready when the block starts: no delay is added,
// whatever the call lengths. The caller convolves the first partition directly and adds this part.
class PartitionedTail
{
public:
    // taps[k] meets the input k samples back; only taps from partitionSize on are convolved here, and
    // trailing zeros cost nothing. Allocates everything that processing needs.
    PartitionedTail(const float* taps, std::size_t numTaps, std::size_t partitionSize);

    // False when the response ends within its first partition.
    bool HasPartitions() const { return mNumPartitions > 0; }

    // Takes the next numFrames input samples and adds the tail's share to output[0..numFrames - 1],
    // the sum formed in single precision.
    void Process(const float* input, double* output, std::size_t numFrames);

    // Forgets every input heard so far, as if only silence had come; allocates nothing.
    void ClearState();

private:
    void _TransformInputBlock();
    void _ComputeNextOutputBlock();
    template <std::size_t Registers>
    void _SumOverPartitions(std::size_t firstBin);

    std::size_t mPartitionSize;
    std::size_t mFftSize;
    std::size_t mNumBins;
    std::size_t mBinStride;
    std::size_t mNumPartitions = 0;

    // Spectra with real and imaginary parts apart, one row of mBinStride values per partition, so
    // that the multiply-adds run over contiguous lanes.
    std::vector<float> mFilterReal;
    std::vector<float> mFilterImag;
    std::vector<float> mInputReal;
    std::vector<float> mInputImag;
    std::size_t mNewestInput = 0;

    std::vector<float> mInputWindow;
    std::size_t mBlockPosition = 0;
    std::vector<float> mOutputBlock;

    std::vector<std::complex<float>> mSpectrum;
    std::vector<float> mSumReal;
    std::vector<float> mSumImag;
    std::vector<float> mTimeSignal;
    Eigen::FFT<float> mFft;
};
} // namespace dsp
