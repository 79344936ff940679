#include "plugin/effects/ReverbStage.h"

#include <algorithm>

namespace
{
constexpr int kDefaultRingSize = 8192;
// At very high host rates the pre-delay alone would fill the default ring; the rings then grow so
// that a useful span stays free for each chunk of a block.
constexpr int kMinimumFreeSpan = 4096;
} // namespace

ReverbStage::ReverbStage()
{
    rings.left.assign(kDefaultRingSize, 0.0f);
    rings.right.assign(kDefaultRingSize, 0.0f);
}

void ReverbStage::prepare(double sampleRate)
{
    preDelay = static_cast<int>(0.035 * sampleRate);
    const auto needed = static_cast<size_t>(std::max(kDefaultRingSize, preDelay + kMinimumFreeSpan));
    if (rings.left.size() < needed)
    {
        rings.left.resize(needed, 0.0f);
        rings.right.resize(needed, 0.0f);
    }
    rings.readIndex = 0;
    rings.writeIndex = preDelay;
}

int ReverbStage::tailSamples(float amount, double sampleRate) const
{
    if (!(std::clamp(amount, 0.0f, 1.0f) > 0.001f))
        return 0;
    return static_cast<int>(0.035 * sampleRate) + decaySamples(reverb);
}

void ReverbStage::reset()
{
    for (auto* combs : {&reverb.leftCombs, &reverb.rightCombs})
        for (auto& comb : *combs)
        {
            std::fill(comb.buffer.begin(), comb.buffer.end(), 0.0f);
            comb.store = 0.0f;
        }
    for (auto* stages : {&reverb.leftStages, &reverb.rightStages})
        for (auto& stage : *stages)
            std::fill(stage.buffer.begin(), stage.buffer.end(), 0.0f);
    for (auto& history : reverb.highPassHistory)
        history.clear();
    std::fill(rings.left.begin(), rings.left.end(), 0.0f);
    std::fill(rings.right.begin(), rings.right.end(), 0.0f);
}

void ReverbStage::process(float* left, float* right, int numSamples, float amount)
{
    const float w = std::clamp(amount, 0.0f, 1.0f);
    reverb.wet = w > 0.001f ? 3.0f * w / 1.6666666f : 0.0f;
    if (reverb.wet == 0.0f)
        return;

    // No wet sample may be overwritten before it is read: a block longer than the free span of the
    // rings runs in chunks.
    const int size = ringSize();
    const int freeSpan = size - preDelay;
    const int channels = right != nullptr ? 2 : 1;
    for (int start = 0; start < numSamples; start += freeSpan)
    {
        const int count = std::min(freeSpan, numSamples - start);
        float* chunkRight = right != nullptr ? right + start : nullptr;
        applyReverb(reverb, left + start, chunkRight, rings, count, channels);
        for (int i = 0; i < count; ++i)
        {
            const auto r = static_cast<size_t>(rings.readIndex);
            left[start + i] += rings.left[r];
            if (chunkRight != nullptr)
                chunkRight[i] += rings.right[r];
            rings.readIndex = rings.readIndex + 1 == size ? 0 : rings.readIndex + 1;
        }
    }
}
