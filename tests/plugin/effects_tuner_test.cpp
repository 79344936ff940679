/*
 * Tests for TunerProcessor. analyse takes an open flag, a reference pitch and one or two channel
 * pointers per block, and reading returns the latest note, cents, frequency, reference and held
 * flag. A Tone keeps its phase between calls, so successive blocks join without a jump. settle
 * feeds a Tone in 512-sample blocks before taking the reading.
 */
#include "plugin/effects/TunerProcessor.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

class Tone
{
public:
    explicit Tone(double frequency, double rate = kRate) : increment(2.0 * 3.14159265358979323846 * frequency / rate) {}
    std::vector<float> next(int n, float amplitude = 0.3f)
    {
        std::vector<float> block(static_cast<size_t>(n));
        for (auto& s : block)
        {
            s = amplitude * static_cast<float>(std::sin(phase));
            phase += increment;
        }
        return block;
    }

private:
    double increment;
    double phase = 0.0;
};

TunerReading settle(TunerProcessor& tuner, Tone& tone, int blocks, float reference = 440.0f)
{
    for (int b = 0; b < blocks; ++b)
    {
        const auto block = tone.next(kBlock);
        // The tuner is open and mono, with a null right pointer.
        tuner.analyse(true, reference, block.data(), nullptr, kBlock);
    }
    return tuner.reading();
}

TEST(Tuner, DetectsNotesAndCents)
{
    struct Row
    {
        double frequency;
        int note;
        double cents;
        double tolerance;
    };
    const Row rows[] = {
        {440.0, 69, 0.0, 2.0}, {430.0, 69, -39.8, 1.0}, {82.4069, 40, 0.0, 2.0}, {329.628, 64, 0.0, 2.0}};
    for (const auto& row : rows)
    {
        TunerProcessor tuner;
        tuner.prepare(kRate);
        Tone tone(row.frequency);
        const auto reading = settle(tuner, tone, 60);
        EXPECT_TRUE(reading.hasPitch) << row.frequency;
        EXPECT_EQ(reading.midiNote, row.note) << row.frequency;
        EXPECT_NEAR(reading.cents, row.cents, row.tolerance) << row.frequency;
        EXPECT_NEAR(reading.frequencyHz, row.frequency, row.frequency * 0.002);
    }
}

// The open strings from low E to high E, tuned exactly: each reads as its own note whatever the host rate.
TEST(Tuner, ReadsLowEToHighEWithinTwoCentsAtEveryHostRate)
{
    for (const double rate : {22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0})
        for (const int note : {40, 45, 50, 55, 59, 64})
        {
            TunerProcessor tuner;
            tuner.prepare(rate);
            Tone tone(440.0 * std::pow(2.0, (note - 69) / 12.0), rate);
            // rate / 512 blocks is close to one second of tone at each rate.
            for (int b = 0; b < static_cast<int>(rate) / kBlock; ++b)
            {
                const auto block = tone.next(kBlock);
                tuner.analyse(true, 440.0f, block.data(), nullptr, kBlock);
            }
            const auto reading = tuner.reading();
            EXPECT_TRUE(reading.hasPitch) << rate << " Hz, note " << note;
            EXPECT_EQ(reading.midiNote, note) << rate << " Hz";
            EXPECT_NEAR(reading.cents, 0.0f, 2.0f) << rate << " Hz, note " << note;
        }
}

TEST(Tuner, FirstReadingNeedsTwentyFiveSixtySamples)
{
    TunerProcessor tuner;
    tuner.prepare(kRate);
    Tone tone(440.0);
    // Four blocks are 2048 samples, not enough; the fifth brings the total to 2560 and the first
    // reading.
    EXPECT_FALSE(settle(tuner, tone, 4).hasPitch);
    EXPECT_TRUE(settle(tuner, tone, 1).hasPitch);
}

TEST(Tuner, HoldsTheLastNoteForFourTenthsOfASecond)
{
    TunerProcessor tuner;
    tuner.prepare(kRate);
    Tone tone(440.0);
    settle(tuner, tone, 20);
    const std::vector<float> silence(kBlock, 0.0f);
    int heldBlocks = 0;
    // The loop ends when the reading loses its pitch, or after 100 blocks, about 1.07 s.
    for (int b = 0; b < 100 && tuner.reading().hasPitch; ++b)
    {
        tuner.analyse(true, 440.0f, silence.data(), nullptr, kBlock);
        if (tuner.reading().held)
            ++heldBlocks;
    }
    // The last acceptance lies within the last analysis hop, so the hold ends 0.4 s after it.
    const double heldSeconds = heldBlocks * kBlock / kRate;
    EXPECT_GT(heldSeconds, 0.4 - 2560.0 / kRate - kBlock / kRate);
    EXPECT_LE(heldSeconds, 0.4);
    EXPECT_FALSE(tuner.reading().hasPitch);
    EXPECT_EQ(tuner.reading().midiNote, -1);
}

TEST(Tuner, ReferenceIsCopiedAndKeptUsable)
{
    // Each reference goes to a fresh tuner: zero, negative and NaN read back as 432, infinity
    // reads back as 448, and cents stays finite every time.
    for (const auto& [reference, expected] :
         {std::pair{432.0f, 432.0f}, {0.0f, 432.0f}, {-5.0f, 432.0f}, {NAN, 432.0f}, {INFINITY, 448.0f}})
    {
        TunerProcessor tuner;
        tuner.prepare(kRate);
        Tone tone(440.0);
        const auto reading = settle(tuner, tone, 20, reference);
        EXPECT_EQ(reading.referenceHz, expected) << reference;
        EXPECT_TRUE(std::isfinite(reading.cents)) << reference;
    }
}

TEST(Tuner, ClosingStopsAndReopeningResets)
{
    TunerProcessor tuner;
    tuner.prepare(kRate);
    Tone tone(440.0);
    settle(tuner, tone, 20);
    const auto block = tone.next(kBlock);
    // With the flag false the reading is left as it was; opening again clears it on the first open
    // block.
    tuner.analyse(false, 440.0f, block.data(), nullptr, kBlock);
    EXPECT_TRUE(tuner.reading().hasPitch); // closed: the reading keeps its last values
    tuner.analyse(true, 440.0f, block.data(), nullptr, kBlock);
    EXPECT_FALSE(tuner.reading().hasPitch);
}

TEST(Tuner, AnalysisAllocatesNothing)
{
    TunerProcessor tuner;
    tuner.prepare(44100.0);
    Tone tone(196.0);
    std::vector<std::vector<float>> blocks;
    for (int b = 0; b < 20; ++b)
        blocks.push_back(tone.next(kBlock));
    kez::test::AllocationCounter counter;
    for (const auto& block : blocks)
        tuner.analyse(true, 440.0f, block.data(), block.data(), kBlock);
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_EQ(counter.deallocations(), 0u);
}
} // namespace
