#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <iostream>
#include <memory>
#include <vector>

#include "dsp/lanczos_resampler.h"

namespace dsp
{
// Runs a block-processing function at a fixed encapsulated rate (48 kHz) inside a host running at
// another rate: the input is resampled up to the function's rate and its output back down, so that
// every call returns as many samples as it received, delayed by a latency fixed at Reset.
template <typename T = double, int NCH = 1, int A = 12>
class ResamplingContainer
{
public:
    using BlockProcessFunc = std::function<void(T**, T**, int)>;
    using Resampler = LanczosResampler<T, NCH, A>;

    static constexpr int kMaxBlockSize = 8192;
    static constexpr double kEncapsulatedRate = 48000.0;

    // Before playback, off the audio thread. Allocates everything ProcessBlock needs for host blocks
    // of any length (longer than kMaxBlockSize ones are split). A rate below 1 Hz (or not finite) is
    // refused: the container is left unprepared and processes to silence. The second argument is
    // not used.
    void Reset(const double sampleRate, const int /*maxBlockSize*/ = kMaxBlockSize)
    {
        if (!(sampleRate >= 1.0 && sampleRate < Resampler::kRateLimit))
        {
            Unprepare();
            return;
        }
        if (sampleRate == mHostRate && mMaxBlockSize == kMaxBlockSize)
        {
            ClearAudio();
            return;
        }

        mHostRate = sampleRate;
        mRatio = sampleRate / kEncapsulatedRate;
        mMaxBlockSize = kMaxBlockSize;
        mMaxEncapsulatedBlockSize = static_cast<int>(std::ceil(kMaxBlockSize / mRatio));

        Resize(mSilence, mSilencePointers, kMaxBlockSize);
        Resize(mEncapsulatedInput, mEncapsulatedInputPointers, mMaxEncapsulatedBlockSize);
        Resize(mEncapsulatedOutput, mEncapsulatedOutputPointers, mMaxEncapsulatedBlockSize);

        mUpResampler =
            std::make_unique<Resampler>(static_cast<float>(mHostRate), static_cast<float>(kEncapsulatedRate));
        mDownResampler =
            std::make_unique<Resampler>(static_cast<float>(kEncapsulatedRate), static_cast<float>(mHostRate));
        ClearAudio();

        const std::size_t downPrefill = mDownResampler->InputNeededFor(1);
        // The up resampler starts this many host samples of silence ahead: the container's latency.
        mLatency = static_cast<int>(mUpResampler->InputNeededFor(downPrefill));
        WriteSilence(*mUpResampler, static_cast<std::size_t>(mLatency));
        for (std::size_t left = downPrefill; left > 0;)
        {
            const std::size_t pulled = mUpResampler->PullSamples(
                mEncapsulatedInputPointers, std::min(left, static_cast<std::size_t>(mMaxEncapsulatedBlockSize)));
            if (pulled == 0)
                break;
            left -= pulled;
        }
        WriteSilence(*mDownResampler, downPrefill);
    }

    // Host samples of silence written ahead by the last full Reset; 0 while unprepared.
    int GetLatency() const { return mLatency; }

    // Host samples by which every output trails its input: the latency, plus one host sample and one
    // encapsulated sample by which the two resamplers read behind their newest input; 0 while unprepared.
    double GetDelay() const { return mMaxBlockSize == 0 ? 0.0 : mLatency + 1.0 + mRatio; }

    // On the audio thread. Reads inputs[ch][0..numFrames-1] and fills outputs[ch][0..numFrames-1];
    // func gets (input pointers, output pointers, frame count) at the encapsulated rate and must write
    // that many samples.
    void ProcessBlock(T** inputs, T** outputs, const int numFrames, const BlockProcessFunc& func)
    {
        if (mMaxBlockSize == 0)
        {
            for (int ch = 0; ch < NCH; ++ch)
                std::fill(outputs[ch], outputs[ch] + std::max(numFrames, 0), T(0));
            return;
        }
        for (int start = 0; start < numFrames; start += kMaxBlockSize)
        {
            const int count = std::min(kMaxBlockSize, numFrames - start);
            T* inputPart[NCH];
            T* outputPart[NCH];
            for (int ch = 0; ch < NCH; ++ch)
            {
                inputPart[ch] = inputs[ch] + start;
                outputPart[ch] = outputs[ch] + start;
            }
            ProcessPart(inputPart, outputPart, count, func);
        }
        if (numFrames <= 0)
            ProcessPart(inputs, outputs, 0, func);
    }

    // On the audio thread, between blocks, for two containers prepared at the same rate: this one takes the
    // other's place in the stream, with the other's input history, and returns next what the other would
    // have returned (ContinueStreamOf) or, for a new output that starts beside the other's, its own from
    // silence (JoinInputOf). Touches only the samples that later reads can reach. Containers at different
    // rates, or not prepared, are left as they are.
    void ContinueStreamOf(const ResamplingContainer& other) { FollowStream(other, true); }
    void JoinInputOf(const ResamplingContainer& other) { FollowStream(other, false); }

private:
    void FollowStream(const ResamplingContainer& other, const bool keepOutput)
    {
        if (mMaxBlockSize == 0 || other.mMaxBlockSize == 0 || mHostRate != other.mHostRate)
            return;
        mUpResampler->FollowStream(*other.mUpResampler, true);
        mDownResampler->FollowStream(*other.mDownResampler, keepOutput);
    }

    void ProcessPart(T** inputs, T** outputs, const int numFrames, const BlockProcessFunc& func)
    {
        const auto frames = static_cast<std::size_t>(numFrames);
        mUpResampler->WriteSamples(inputs, frames);
        if (mUpResampler->InputNeededFor(1) == 0)
        {
            const auto perPass = static_cast<std::size_t>(std::ceil(numFrames / mRatio));
            do
            {
                const std::size_t pulled = mUpResampler->PullSamples(mEncapsulatedInputPointers, perPass);
                if (pulled == 0)
                    break; // an empty block right after Reset would otherwise never leave this loop
                func(mEncapsulatedInputPointers, mEncapsulatedOutputPointers, static_cast<int>(pulled));
                mDownResampler->WriteSamples(mEncapsulatedOutputPointers, pulled);
            } while (mUpResampler->InputNeededFor(1) == 0);
        }

        const std::size_t produced = mDownResampler->PullSamples(outputs, frames);
        if (produced < frames)
        {
            std::cerr << "Did not yield enough samples (" << produced
                      << ") to provide the required output buffer (expected" << frames
                      << ")! Filling with last sample..." << std::endl;
            for (int ch = 0; ch < NCH; ++ch)
            {
                const T hold = produced == 0 ? T(0) : outputs[ch][produced - 1];
                std::fill(outputs[ch] + produced, outputs[ch] + frames, hold);
            }
        }
        mUpResampler->RebasePhases();
        mDownResampler->RebasePhases();
    }

    static void Resize(std::vector<T>& buffer, T* (&pointers)[NCH], const int frames)
    {
        const auto size = static_cast<std::size_t>(frames);
        buffer.assign(size * NCH, T(0));
        buffer.shrink_to_fit();
        for (int ch = 0; ch < NCH; ++ch)
            pointers[ch] = buffer.data() + static_cast<std::size_t>(ch) * size;
    }

    // Writes silence in pieces no longer than the silence buffer.
    void WriteSilence(Resampler& resampler, std::size_t count)
    {
        while (count > 0)
        {
            const std::size_t part = std::min(count, static_cast<std::size_t>(kMaxBlockSize));
            resampler.WriteSamples(mSilencePointers, part);
            count -= part;
        }
    }

    void ClearAudio()
    {
        std::fill(mSilence.begin(), mSilence.end(), T(0));
        std::fill(mEncapsulatedInput.begin(), mEncapsulatedInput.end(), T(0));
        std::fill(mEncapsulatedOutput.begin(), mEncapsulatedOutput.end(), T(0));
        if (mUpResampler)
            mUpResampler->ClearBuffer();
        if (mDownResampler)
            mDownResampler->ClearBuffer();
    }

    void Unprepare()
    {
        mUpResampler.reset();
        mDownResampler.reset();
        mHostRate = 0.0;
        mRatio = 0.0;
        mMaxBlockSize = 0;
        mMaxEncapsulatedBlockSize = 0;
        mLatency = 0;
    }

    std::vector<T> mSilence;
    T* mSilencePointers[NCH] = {};
    std::vector<T> mEncapsulatedInput;
    T* mEncapsulatedInputPointers[NCH] = {};
    std::vector<T> mEncapsulatedOutput;
    T* mEncapsulatedOutputPointers[NCH] = {};
    double mRatio = 0.0;
    double mHostRate = 0.0;
    int mMaxBlockSize = 0;
    int mMaxEncapsulatedBlockSize = 0;
    int mLatency = 0;
    std::unique_ptr<Resampler> mUpResampler;
    std::unique_ptr<Resampler> mDownResampler;
};
} // namespace dsp

namespace dsp
{
extern template class LanczosResampler<double, 1, 12>;
extern template class ResamplingContainer<double, 1, 12>;
} // namespace dsp
