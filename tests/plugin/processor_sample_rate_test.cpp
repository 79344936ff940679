#include <cmath>
#include <memory>
#include <vector>

#include "plugin/PluginProcessor.h"
#include "tests/plugin/PluginTestSupport.h"
#include "tests/support/AllocationCounter.h"

namespace
{

// Each host rate runs the whole chain with every stage on, for every announced block size: blocks of
// the announced size, then one longer block than announced. The output must stay finite and bounded,
// and processBlock must neither allocate nor free, from the first block on.
class SampleRateTable : public ::testing::TestWithParam<double>
{
};

TEST_P(SampleRateTable, EveryBlockSizeGivesBoundedOutputWithoutTouchingTheHeap)
{
    const double rate = GetParam();
    auto playHead = kez::test::FixedPlayHead::atTempo(120.0);
    EqAudioProcessor processor;
    kez::test::turnEveryStageOn(processor.apvts);
    processor.setPlayHead(&playHead);
    processor.tunerEnabled = true;

    juce::MidiBuffer midi;
    for (const int announced : {1, 32, 512, 8192})
    {
        processor.setPlayConfigDetails(2, 2, rate, announced);
        processor.prepareToPlay(rate, announced);
        const int longer = announced * 2 + 37;
        const int numBlocks = std::max(3, 4096 / announced);
        juce::AudioBuffer<float> buffer(2, longer);
        long position = 0;
        std::size_t allocations = 0, deallocations = 0;
        float peak = 0.0f;
        bool finite = true;
        for (int b = 0; b <= numBlocks; ++b)
        {
            const int length = b < numBlocks ? announced : longer;
            juce::AudioBuffer<float> block(buffer.getArrayOfWritePointers(), 2, 0, length);
            for (int i = 0; i < length; ++i, ++position)
            {
                const auto x = static_cast<float>(
                    0.3 * std::sin(juce::MathConstants<double>::twoPi * 110.0 * static_cast<double>(position) / rate));
                block.setSample(0, i, x);
                block.setSample(1, i, x);
            }
            {
                const kez::test::AllocationCounter counter;
                processor.processBlock(block, midi);
                allocations += counter.count();
                deallocations += counter.deallocations();
            }
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < length; ++i)
                {
                    const float y = block.getSample(channel, i);
                    finite = finite && std::isfinite(y);
                    peak = std::max(peak, std::abs(y));
                }
        }
        // One line per row of the table, so a failure names every figure of it.
        EXPECT_TRUE(finite && peak <= 4.0f && allocations == 0 && deallocations == 0)
            << rate << " Hz, blocks of " << announced << ": finite " << finite << ", peak " << peak << ", allocations "
            << allocations << ", deallocations " << deallocations;
    }
}

INSTANTIATE_TEST_SUITE_P(HostRates, SampleRateTable,
                         ::testing::Values(8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 44100.0, 48000.0, 88200.0,
                                           96000.0, 176400.0, 192000.0));
} // namespace
