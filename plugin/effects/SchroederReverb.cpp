/*
 * Builds and runs the stereo comb-and-delay reverberator. The constructor sizes each side's combs
 * and series stages from the left lengths, with the right side 23 samples longer, and designs the
 * shared high-pass once. applyReverb cuts a block into chunks of at most 256 samples. Each chunk
 * feeds a scaled mono sum of the input through the combs in left/right pairs, then each side's
 * comb sum through its series stages. The two sides are then cross-mixed by width, high-passed and
 * written into the output rings, while the dry channels are scaled in place. decaySamples
 * estimates the tail from the longest comb and the total stage length.
 */
#include "plugin/effects/SchroederReverb.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>

namespace
{
constexpr int kLeftCombLengths[] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr int kLeftStageLengths[] = {556, 441, 341, 225};
constexpr int kStereoSpread = 23;
// applyReverbChunk hands the combs over two per side per call, so an even count is what lets its
// loop reach every comb.
static_assert(std::size(kLeftCombLengths) % 2 == 0, "the combs run in pairs of left and right pairs");

// Samples worked on together: each comb and stage runs over a whole chunk with its state in registers.
constexpr int kChunk = 256;

// Combs run side by side: their recursions are independent, so the core overlaps them.
constexpr int kCombsTogether = 4;

// Runs damped feedback combs over a chunk; comb k adds its output to sums[k], in the order of k.
void runCombs(const std::array<CombFilter*, kCombsTogether>& combs, const std::array<float*, kCombsTogether>& sums,
              const float* input, int count, float feedback)
{
    // Local copies of each comb's state keep the inner loop away from the comb objects; they are
    // written back after the chunk.
    float* buffer[kCombsTogether];
    int size[kCombsTogether];
    float damping[kCombsTogether];
    int index[kCombsTogether];
    float store[kCombsTogether];
    for (int k = 0; k < kCombsTogether; ++k)
    {
        buffer[k] = combs[k]->buffer.data();
        size[k] = static_cast<int>(combs[k]->buffer.size());
        damping[k] = combs[k]->damping;
        index[k] = combs[k]->index;
        store[k] = combs[k]->store;
    }
    for (int i = 0; i < count; ++i)
        for (int k = 0; k < kCombsTogether; ++k)
        {
            const float out = buffer[k][index[k]];
            // One-pole low-pass in the feedback path: with the default damping 0.22 each step
            // keeps 78% of the comb output and 22% of the previous store.
            store[k] = out * (1.0f - damping[k]) + store[k] * damping[k];
            // The new value goes into the slot just read, so the comb's delay equals its buffer
            // length, e.g. 1116 samples for the first left comb.
            buffer[k][index[k]] = store[k] * feedback + input[i];
            index[k] = index[k] + 1 == size[k] ? 0 : index[k] + 1;
            // The sum takes the value read before this step's write; summing in k order keeps the
            // floating-point additions in one fixed sequence.
            sums[k][i] += out;
        }
    for (int k = 0; k < kCombsTogether; ++k)
    {
        combs[k]->index = index[k];
        combs[k]->store = store[k];
        // Records the feedback used, so the field follows the room size of the last chunk.
        combs[k]->feedback = feedback;
    }
}

// Runs one pure delay over a chunk in place: the chunk and the delay's oldest samples trade places,
// in at most two runs around the end of the buffer.
void runStage(SeriesDelay& stage, float* signal, int count)
{
    float* const buffer = stage.buffer.data();
    const int size = static_cast<int>(stage.buffer.size());
    for (int done = 0; done < count;)
    {
        // A run stops at the buffer's end, e.g. size 556, index 500, count 256: a run of 56, the
        // index wraps to 0, then a run of 200.
        const int run = std::min(count - done, size - stage.index);
        // After the swap the signal holds the sample stored size samples ago and the buffer holds
        // the new one: a pure delay without a copy.
        std::swap_ranges(signal + done, signal + done + run, buffer + stage.index);
        done += run;
        stage.index = stage.index + run == size ? 0 : stage.index + run;
    }
}

void applyReverbChunk(SchroederReverb& reverb, float* left, float* right, ReverbRings& rings, int count,
                      int numChannels)
{
    // count is at most kChunk here, because applyReverb never passes a longer chunk.
    float input[kChunk];
    float leftOut[kChunk] = {};
    float rightOut[kChunk] = {};
    for (int i = 0; i < count; ++i)
    {
        const float rightIn = right != nullptr ? right[i] : left[i];
        // Every comb gets the same scaled mono sum; with no right channel the left sample counts
        // twice.
        input[i] = (left[i] + rightIn) * 0.015f;
    }
    // Room size 0.9 gives 0.7 + 0.252 = 0.952, the CombFilter default.
    const float feedback = 0.7f + 0.28f * reverb.roomSize;
    for (size_t c = 0; c + 1 < reverb.leftCombs.size(); c += 2)
        runCombs({&reverb.leftCombs[c], &reverb.rightCombs[c], &reverb.leftCombs[c + 1], &reverb.rightCombs[c + 1]},
                 {leftOut, rightOut, leftOut, rightOut}, input, count, feedback);
    for (auto& stage : reverb.leftStages)
        runStage(stage, leftOut, count);
    for (auto& stage : reverb.rightStages)
        runStage(stage, rightOut, count);

    // Width 1 gives wet1 = wet and wet2 = 0, keeping the sides apart; width 0 gives each wet/2, so
    // both sides carry the same mix.
    reverb.wet1 = reverb.wet * 0.5f * (1.0f + reverb.width);
    reverb.wet2 = reverb.wet * 0.5f * (1.0f - reverb.width);
    const float wet = reverb.wet;
    const float wet1 = reverb.wet1;
    const float wet2 = reverb.wet2;
    // ReverbStage sets wet to at most 1.8 (amount 1), which leaves dry at 1 − 0.6 = 0.4.
    const float dry = 1.0f - wet / 3.0f;
    // Register copies of the high-pass and the ring position: the samples written below could
    // otherwise alias them.
    const BiquadCoefficients highPass = reverb.highPass;
    BiquadHistory leftHighPass = reverb.highPassHistory[0];
    BiquadHistory rightHighPass = reverb.highPassHistory[1];
    const int ringSize = static_cast<int>(rings.left.size());
    int writeIndex = rings.writeIndex;
    for (int i = 0; i < count; ++i)
    {
        left[i] *= dry;
        if (right != nullptr)
            right[i] *= dry;

        // wet enters once through wet1/wet2 and once more here, so the wet level follows the
        // square of wet.
        const float mixed[2] = {(wet1 * leftOut[i] + wet2 * rightOut[i]) * wet,
                                (wet1 * rightOut[i] + wet2 * leftOut[i]) * wet};
        const float filtered[2] = {leftHighPass.process(highPass, mixed[0]), rightHighPass.process(highPass, mixed[1])};

        const auto w = static_cast<size_t>(writeIndex);
        if (numChannels == 1)
        {
            // A mono layout keeps one ring side, which takes the mean of both wet sides.
            rings.left[w] = (filtered[0] + filtered[1]) / 2.0f;
        }
        else
        {
            rings.left[w] = filtered[0];
            rings.right[w] = filtered[1];
        }
        // ReverbStage reads the same ring preDelay samples behind this index.
        writeIndex = writeIndex + 1 == ringSize ? 0 : writeIndex + 1;
    }
    // The filter histories and the write position are stored back only once, after the loop.
    reverb.highPassHistory[0] = leftHighPass;
    reverb.highPassHistory[1] = rightHighPass;
    rings.writeIndex = writeIndex;
}
} // namespace

// Each right length is its left length plus 23, e.g. comb 1116 becomes 1139 and stage 556 becomes
// 579.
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
    // Second-order Butterworth high-pass by the bilinear transform with k = tan(pi·100/44100);
    // every coefficient is divided by a0, so the recursion's leading term is 1.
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
    // Trips round a comb until its gain reaches 1e-3 (−60 dB): with feedback 0.952 this is
    // ln(0.001)/ln(0.952) ≈ 140.4. With the longest comb of 1640 samples, that gives about 230,000
    // samples, plus the right stages' 1655.
    const double trips = std::log(1.0e-3) / std::log(feedback);
    const auto stages = std::max(stagesOf(reverb.leftStages), stagesOf(reverb.rightStages));
    return static_cast<int>(std::ceil(trips * longestComb)) + static_cast<int>(stages);
}

void applyReverb(SchroederReverb& reverb, float* left, float* right, ReverbRings& rings, int numSamples,
                 int numChannels)
{
    // Chunks of kChunk keep the fixed-size stack arrays in applyReverbChunk large enough; the last
    // chunk takes the remainder.
    for (int start = 0; start < numSamples; start += kChunk)
        applyReverbChunk(reverb, left + start, right != nullptr ? right + start : nullptr, rings,
                         std::min(kChunk, numSamples - start), numChannels);
}
