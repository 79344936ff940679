#include <cmath>
#include <fstream>
#include <vector>

#include <unistd.h>

#include "plugin/PluginProcessor.h"
#include "tests/plugin/PluginTestSupport.h"

namespace
{
std::unique_ptr<EqAudioProcessor> processorWithoutGate(double rate, int blockSize)
{
    auto processor = std::make_unique<EqAudioProcessor>();
    processor->setPlayConfigDetails(2, 2, rate, blockSize);
    kez::test::setParameter(processor->apvts, "noise gate", -100.0f);
    processor->prepareToPlay(rate, blockSize);
    return processor;
}

float peakOfSilence(EqAudioProcessor& processor, int numBlocks, int blockSize)
{
    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    float peak = 0.0f;
    for (int b = 0; b < numBlocks; ++b)
    {
        buffer.clear();
        processor.processBlock(buffer, midi);
        peak = std::max(peak, buffer.getMagnitude(0, blockSize));
    }
    return peak;
}

// Silence in, the gate off: the prewarmed models give a steady output far below -60 dBFS. A model that
// has to grow its buffers on the audio thread loses its prewarmed state and thumps (about -35 dBFS), at the
// start or the first time it is switched in; hosts may also send longer blocks than they announced.
TEST(ModelPreparation, NoThumpAtStartOrAtTheFirstSwitchToAModelAtAnyRate)
{
    struct Case
    {
        double rate;
        int announced, sent;
    };
    const float limit = std::pow(10.0f, -60.0f / 20.0f);
    for (const Case c :
         {Case{22050.0, 512, 512}, Case{32000.0, 512, 512}, Case{44100.0, 512, 512}, Case{48000.0, 512, 512},
          Case{88200.0, 512, 512}, Case{96000.0, 512, 512}, Case{176400.0, 512, 512}, Case{192000.0, 512, 512},
          Case{44100.0, 64, 512}, Case{96000.0, 64, 2048}})
    {
        auto processor = processorWithoutGate(c.rate, c.announced);
        const int blocksIn250ms = static_cast<int>(0.25 * c.rate) / c.sent;
        EXPECT_LT(peakOfSilence(*processor, blocksIn250ms, c.sent), limit) << c.rate << " Hz, start";

        // Off the half-step grid: the new model comes in at once, without a fade to hide it.
        kez::test::setParameter(processor->apvts, "amp gain", 3.3f);
        processor->setAmp();
        EXPECT_LT(peakOfSilence(*processor, blocksIn250ms, c.sent), limit) << c.rate << " Hz, switch";
    }
}

double residentMiB()
{
    std::ifstream statm("/proc/self/statm");
    long totalPages = 0;
    long residentPages = 0;
    statm >> totalPages >> residentPages;
    return static_cast<double>(residentPages) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The chain works in chunks of 8192 frames and the models in smaller pieces still: a larger announced block
// must not make the instance any bigger.
TEST(ModelPreparation, MemoryDoesNotGrowWithTheAnnouncedBlockSize)
{
    const double rate = 44100.0;
    const double before = residentMiB();
    EqAudioProcessor processor;
    juce::MidiBuffer midi;
    double smallest = 0.0;
    for (const int announced : {512, 8192, 65536})
    {
        processor.setPlayConfigDetails(2, 2, rate, announced);
        processor.prepareToPlay(rate, announced);
        juce::AudioBuffer<float> buffer(2, announced);
        buffer.clear();
        processor.processBlock(buffer, midi);
        const double resident = residentMiB();
        if (announced == 512)
        {
            smallest = resident;
            EXPECT_LT(resident - before, 150.0);
        }
        EXPECT_LT(resident - smallest, 8.0) << "announced " << announced;
    }
}
} // namespace
