#pragma once

#include <array>
#include <memory>
#include <vector>

#include "neural/loader.h"
#include "neural/model.h"

namespace neural
{
namespace wavenet
{
namespace a2_fast
{
// The one WaveNet shape that every factory model uses: 23 layers with these kernel sizes and
// dilations, LeakyReLU after each, a 16-tap head, and 3 or 8 channels.
inline constexpr int kNumLayers = 23;
inline constexpr std::array<int, kNumLayers> kKernelSizes = {6, 6, 6,  6,  6, 6, 6, 6, 6, 6, 6, 6,
                                                             6, 6, 15, 15, 6, 6, 6, 6, 6, 6, 6};
inline constexpr std::array<int, kNumLayers> kDilations = {1,   3,   7, 17, 41, 101, 239, 1,  3,  7,   17, 41,
                                                           101, 239, 1, 13, 1,  3,   7,   17, 41, 101, 239};

// Builds the unrolled model of that shape for a channel count of 3 or 8.
class A2FastConfig : public ModelConfig
{
public:
    explicit A2FastConfig(int channels);

    // Throws std::runtime_error for another channel count, a short stream or surplus weights.
    std::unique_ptr<DSP> create(std::vector<float> weights, double expectedSampleRate) override;
    // The one shape reads and writes one channel.
    ChannelCounts channel_counts() const override { return {1, 1}; }

    int channels;
};
} // namespace a2_fast
} // namespace wavenet
} // namespace neural
