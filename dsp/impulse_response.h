#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <Eigen/Dense>

#include "dsp/history.h"
#include "dsp/partitioned_tail.h"

namespace dsp
{
// A cabinet impulse response ready to convolve at one target rate, as at most 8192 taps. It keeps
// the samples and rate it was built from, so that the owner can build it again for another rate.
// The first partition of taps runs directly on the kept history and the rest in the frequency
// domain, which adds no delay at any block length.
class ImpulseResponse : public History
{
public:
    struct IRData
    {
        std::vector<float> samples;
        double sampleRate = 0.0;
    };

    // Reads a mono WAV file; a file the reader refuses gives a response without taps (silence).
    ImpulseResponse(const char* fileName, double sampleRate);
    ImpulseResponse(const IRData& irData, double sampleRate);

    // Whether samples can be rendered from or for the rate. Those at 0 Hz or below (a WAV header's rate above
    // 2^31 reads as negative) render no taps at any target rate.
    static bool IsUsableRate(double rate);

    // Convolves channel 0 and writes the result to every output channel.
    // Throws std::runtime_error("Zero channels?") without channels.
    double** Process(double** inputs, unsigned long numChannels, unsigned long numFrames) override;

    // Forgets every input heard so far, so that the next output depends on the next input only, as
    // for a response just built; allocates nothing.
    void ClearState();

    const IRData& GetRawData() const { return mRawData; }
    // The number of taps at the target rate: how many samples the response rings on after its input.
    int GetLength() const { return static_cast<int>(mWeight.size()); }
    // Whether any tap at the target rate is not zero: a response without one plays silence.
    bool HasNonZeroTap() const { return mHeadLength > 0; }

    // The WAV reader's status for a response read from a file; 0 for one built from raw data.
    int GetStatus() const { return mWavState; }

protected:
    void _SetWeights();

private:
    void _ReserveForProcessing();

    std::int32_t mWavState;
    IRData mRawData;
    std::vector<float> mResampled;
    double mSampleRate;
    std::int64_t mMaxLength = 8192;
    Eigen::VectorXf mWeight;
    std::size_t mHeadLength = 0;
    std::unique_ptr<PartitionedTail> mTail;
};
} // namespace dsp
