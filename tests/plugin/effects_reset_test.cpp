#include "plugin/effects/ChorusStage.h"
#include "plugin/effects/DelayStage.h"
#include "plugin/effects/KezOpticalCompressor.h"
#include "plugin/effects/ReverbStage.h"
#include "plugin/effects/ToneControl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace
{
constexpr double rate = 48000.0;

// One effect stage behind a common face: prepared at 48 kHz with its knob half way, processing a
// stereo block in place, and reset the way the chain resets a stage whose state went non-finite.
struct Stage
{
    std::function<void(float* left, float* right, int numSamples)> process;
    std::function<void()> reset;
};

struct StageCase
{
    const char* name;
    std::function<Stage()> make;
};

std::vector<StageCase> stageCases()
{
    return {
        {"tone control",
         []
         {
             auto tone = std::make_shared<ToneControl>();
             tone->prepare(rate);
             tone->setKnobTargets(4.0f, -3.0f);
             return Stage{[tone](float* l, float* r, int n)
                          {
                              float* channels[] = {l, r};
                              tone->processPreCabinet(channels, 2, n);
                              tone->processPostCabinet(channels, 2, n);
                          },
                          [tone] { tone->reset(); }};
         }},
        {"compressor",
         []
         {
             auto compressor = std::make_shared<KezOpticalCompressor>();
             compressor->prepare(rate, 2);
             compressor->setAmount(0.5f);
             return Stage{[compressor](float* l, float* r, int n)
                          {
                              float* channels[] = {l, r};
                              compressor->process(channels, 2, n);
                          },
                          [compressor] { compressor->reset(); }};
         }},
        {"chorus",
         []
         {
             auto chorus = std::make_shared<ChorusStage>();
             auto mix = std::make_shared<std::atomic<float>>(0.5f);
             chorus->prepare(rate);
             return Stage{[chorus, mix](float* l, float* r, int n) { chorus->process(l, r, n, mix.get()); },
                          [chorus] { chorus->reset(); }};
         }},
        {"delay",
         []
         {
             auto delay = std::make_shared<DelayStage>();
             delay->prepare(rate);
             return Stage{[delay](float* l, float* r, int n)
                          {
                              float* channels[] = {l, r};
                              delay->process(channels, 2, n, 0.5f, 120.0); // echoes 12000 frames apart
                          },
                          [delay] { delay->reset(); }};
         }},
        {"reverb",
         []
         {
             auto reverb = std::make_shared<ReverbStage>();
             reverb->prepare(rate);
             return Stage{[reverb](float* l, float* r, int n) { reverb->process(l, r, n, 0.5f); },
                          [reverb] { reverb->reset(); }};
         }},
    };
}

std::vector<float> tone(int numSamples, double hz)
{
    std::vector<float> samples(static_cast<size_t>(numSamples));
    for (int i = 0; i < numSamples; ++i)
        samples[static_cast<size_t>(i)] = static_cast<float>(0.3 * std::sin(2.0 * 3.141592653589793 * hz * i / rate));
    return samples;
}

// Two copies of a stage see the same signal, except that one of them is fed a NaN and an infinity.
// After a reset both must play the same, finite, from then on: a reset that missed some of the
// state would carry the poison on (in an echo 12000 frames later, for the delay).
TEST(EffectReset, AStagePoisonedByNonFiniteSamplesPlaysLikeACleanOneAfterItsReset)
{
    for (const auto& c : stageCases())
    {
        Stage clean = c.make();
        Stage poisoned = c.make();
        auto run = [](Stage& stage, std::vector<float> left)
        {
            std::vector<float> right = left;
            stage.process(left.data(), right.data(), static_cast<int>(left.size()));
            left.insert(left.end(), right.begin(), right.end());
            return left;
        };
        const auto before = tone(4096, 220.0);
        run(clean, before);
        auto bad = before;
        bad[100] = std::numeric_limits<float>::quiet_NaN();
        bad[200] = std::numeric_limits<float>::infinity();
        run(poisoned, bad);

        clean.reset();
        poisoned.reset();
        const auto after = tone(16384, 330.0);
        const auto expected = run(clean, after);
        const auto actual = run(poisoned, after);
        size_t nonFinite = 0, different = 0;
        for (size_t i = 0; i < actual.size(); ++i)
        {
            nonFinite += std::isfinite(actual[i]) ? 0 : 1;
            different += actual[i] == expected[i] ? 0 : 1;
        }
        EXPECT_EQ(nonFinite, 0u) << c.name;
        EXPECT_EQ(different, 0u) << c.name;
    }
}
} // namespace
