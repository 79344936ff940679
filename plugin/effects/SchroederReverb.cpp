#include "plugin/effects/SchroederReverb.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int kLeftCombLengths[] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr int kLeftStageLengths[] = {556, 441, 341, 225};
constexpr int kStereoSpread = 23;

float processComb(CombFilter& comb, float input, float roomSize)
{
    const float out = comb.buffer[static_cast<size_t>(comb.index)];
    comb.store = out * (1.0f - comb.damping) + comb.store * comb.damping;
    comb.feedback = 0.7f + 0.28f * roomSize;
    comb.buffer[static_cast<size_t>(comb.index)] = comb.store * comb.feedback + input;
    comb.index = (comb.index + 1) % static_cast<int>(comb.buffer.size());
    return out;
}

float processStage(SeriesDelay& stage, float input)
{
    const float out = stage.buffer[static_cast<size_t>(stage.index)];
    stage.buffer[static_cast<size_t>(stage.index)] = input;
    stage.index = (stage.index + 1) % static_cast<int>(stage.buffer.size());
    return out;
}
} // namespace

SchroederReverb::SchroederReverb()
{
    for (const int length : kLeftCombLengths)
    {
        leftCombs.emplace_back(length);
        rightCombs.emplace_back(length + kStereoSpread);
    }
    for (const int length : kLeftStageLengths)
    {
        leftStages.emplace_back(length);
        rightStages.emplace_back(length + kStereoSpread);
    }
    // Designed once for 44.1 kHz: at other host rates the corner moves with the rate.
    const double k = std::tan(3.14159265358979323846 * 100.0 / 44100.0);
    const double sqrt2 = std::sqrt(2.0);
    const double a0 = k * k + sqrt2 * k + 1.0;
    highPass.b0 = static_cast<float>(1.0 / a0);
    highPass.b1 = static_cast<float>(-2.0 / a0);
    highPass.b2 = static_cast<float>(1.0 / a0);
    highPass.a1 = static_cast<float>(2.0 * (k * k - 1.0) / a0);
    highPass.a2 = static_cast<float>((k * k - sqrt2 * k + 1.0) / a0);
}

int decaySamples(const SchroederReverb& reverb)
{
    // At low frequencies the damping passes everything, so each trip round a comb scales by its feedback.
    const double feedback = 0.7 + 0.28 * static_cast<double>(reverb.roomSize);
    const auto longestOf = [](const std::vector<CombFilter>& combs)
    {
        size_t longest = 0;
        for (const auto& comb : combs)
            longest = std::max(longest, comb.buffer.size());
        return longest;
    };
    const auto stagesOf = [](const std::vector<SeriesDelay>& stages)
    {
        size_t total = 0;
        for (const auto& stage : stages)
            total += stage.buffer.size();
        return total;
    };
    const double longestComb = static_cast<double>(std::max(longestOf(reverb.leftCombs), longestOf(reverb.rightCombs)));
    const double trips = std::log(1.0e-3) / std::log(feedback);
    const auto stages = std::max(stagesOf(reverb.leftStages), stagesOf(reverb.rightStages));
    return static_cast<int>(std::ceil(trips * longestComb)) + static_cast<int>(stages);
}

void applyReverb(SchroederReverb& reverb, float* left, float* right, ReverbRings& rings, int numSamples,
                 int numChannels)
{
    if (numSamples < 1)
        return;
    const float dry = 1.0f - reverb.wet / 3.0f;
    const int ringSize = static_cast<int>(rings.left.size());
    for (int i = 0; i < numSamples; ++i)
    {
        const float rightIn = right != nullptr ? right[i] : left[i];
        const float input = (left[i] + rightIn) * 0.015f;

        float leftSum = 0.0f;
        float rightSum = 0.0f;
        for (size_t c = 0; c < reverb.leftCombs.size(); ++c)
        {
            leftSum += processComb(reverb.leftCombs[c], input, reverb.roomSize);
            rightSum += processComb(reverb.rightCombs[c], input, reverb.roomSize);
        }
        float leftOut = leftSum;
        float rightOut = rightSum;
        for (auto& stage : reverb.leftStages)
            leftOut = processStage(stage, leftOut);
        for (auto& stage : reverb.rightStages)
            rightOut = processStage(stage, rightOut);

        reverb.wet1 = reverb.wet * 0.5f * (1.0f + reverb.width);
        reverb.wet2 = reverb.wet * 0.5f * (1.0f - reverb.width);
        left[i] *= dry;
        if (right != nullptr)
            right[i] *= dry;

        const float mixed[2] = {(reverb.wet1 * leftOut + reverb.wet2 * rightOut) * reverb.wet,
                                (reverb.wet1 * rightOut + reverb.wet2 * leftOut) * reverb.wet};
        const float filtered[2] = {reverb.highPassHistory[0].process(reverb.highPass, mixed[0]),
                                   reverb.highPassHistory[1].process(reverb.highPass, mixed[1])};

        const auto w = static_cast<size_t>(rings.writeIndex);
        if (numChannels == 1)
        {
            rings.left[w] = (filtered[0] + filtered[1]) / 2.0f;
        }
        else
        {
            rings.left[w] = filtered[0];
            rings.right[w] = filtered[1];
        }
        rings.writeIndex = rings.writeIndex + 1 == ringSize ? 0 : rings.writeIndex + 1;
    }
}
