// The factory cabinets: raw impulse responses the processor reads by name, and the 24-bit
// recordings they were converted from.

#include "tests/resources/read_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace
{

// Each loop runs n from 1 to kCabinetCount inclusive, matching the file names "Kez 1" to "Kez 18".
constexpr int kCabinetCount = 18;
// A raw file is an 8-byte double holding the sample rate followed by kFrames 4-byte floats, so 8 +
// 24000 × 4 = 96008 bytes.
constexpr std::size_t kRawBytes = 96008;
// At kRate, 24000 frames is half a second (24000 / 48000 = 0.5 s).
constexpr std::size_t kFrames = 24000;
constexpr double kRate = 48000.0;
// The largest positive signed 24-bit value, 2^23 − 1; dividing a recorded sample by it maps the
// recording onto roughly [-1, 1].
constexpr double kFullScale24 = 8388607.0;

// For number 7 and ".bin" this gives KEZ_RESOURCES_DIR + "/cabinets/Kez 7.bin"; the space in the
// name is kept.
std::string cabinetPath(int number, const char* extension)
{
    return std::string(KEZ_RESOURCES_DIR) + "/cabinets/Kez " + std::to_string(number) + extension;
}

using kez::test::readFile;

// Assembles four bytes least significant first, so bytes 10 00 00 00 (hex) give 16; there is no
// bounds check, so the caller keeps at + 3 inside b.
std::uint32_t le32(const std::vector<unsigned char>& b, std::size_t at)
{
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

// The bytes promote to int before the shift, so b[at + 1] << 8 cannot lose bits before the
// narrowing to 16 bits.
std::uint16_t le16(const std::vector<unsigned char>& b, std::size_t at)
{
    return std::uint16_t(b[at] | b[at + 1] << 8);
}

// The raw layout is little-endian; so is every machine we build on.
std::vector<float> rawSamples(const std::vector<unsigned char>& bytes)
{
    // Samples start after the 8 rate bytes; with a 96008-byte file that is (96008 − 8) / 4 = 24000
    // floats, and any trailing partial float is dropped. The file must hold at least 8 bytes.
    std::vector<float> samples((bytes.size() - 8) / 4);
    std::memcpy(samples.data(), bytes.data() + 8, samples.size() * sizeof(float));
    return samples;
}

// memcpy, not a pointer cast, so the double is read without alignment or aliasing concerns; the
// byte order is the host's.
double rawRate(const std::vector<unsigned char>& bytes)
{
    double rate = 0.0;
    std::memcpy(&rate, bytes.data(), sizeof rate);
    return rate;
}

// Fields stay zero or empty when their chunk is absent, so the checks report which part is missing
// instead of reading garbage.
struct WavData
{
    std::uint16_t formatTag = 0, channels = 0, bits = 0;
    std::uint32_t rate = 0;
    std::vector<std::int32_t> samples;
};

// Checks the RIFF/WAVE header in the first 12 bytes, then walks chunks of a 4-byte id, a 4-byte
// little-endian size and a body; a bad header returns an all-zero WavData.
WavData parseWav24(const std::vector<unsigned char>& b)
{
    WavData wav;
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0)
        return wav;
    // The loop needs a complete 8-byte chunk header; a chunk that claims more bytes than remain
    // ends the walk, keeping what was already read.
    for (std::size_t pos = 12; pos + 8 <= b.size();)
    {
        const std::uint32_t size = le32(b, pos + 4);
        const std::size_t body = pos + 8;
        if (body + size > b.size())
            break;
        // Standard fmt offsets: format tag at 0, channels at 2, rate at 4 and bits per sample at
        // 14; byte rate and block align are skipped.
        if (std::memcmp(b.data() + pos, "fmt ", 4) == 0 && size >= 16)
        {
            wav.formatTag = le16(b, body);
            wav.channels = le16(b, body + 2);
            wav.rate = le32(b, body + 4);
            wav.bits = le16(b, body + 14);
        }
        else if (std::memcmp(b.data() + pos, "data", 4) == 0)
        {
            // Reads 3-byte frames regardless of the fmt fields, which the test checks separately;
            // 1 or 2 leftover bytes are ignored.
            for (std::size_t i = body; i + 3 <= body + size; i += 3)
            {
                std::int32_t v = std::int32_t(b[i] | b[i + 1] << 8 | b[i + 2] << 16);
                // Sign-extends bit 23: bytes FF FF FF give 16777215, and subtracting 0x1000000
                // yields −1.
                if (v & 0x800000)
                    v -= 0x1000000;
                wav.samples.push_back(v);
            }
        }
        // Odd-sized chunks carry one pad byte, so a 5-byte chunk at pos 12 is followed by the next
        // chunk at 12 + 8 + 5 + 1 = 26.
        pos = body + size + (size & 1u);
    }
    return wav;
}

TEST(FactoryCabinets, RawFilesHoldHalfASecondOfBoundedSamplesAt48k)
{
    for (int n = 1; n <= kCabinetCount; ++n)
    {
        SCOPED_TRACE("Kez " + std::to_string(n));
        const auto bytes = readFile(cabinetPath(n, ".bin"));
        // ASSERT stops the loop here, so rawRate and rawSamples never see a short file.
        ASSERT_EQ(bytes.size(), kRawBytes);
        EXPECT_EQ(rawRate(bytes), kRate);
        const auto samples = rawSamples(bytes);
        ASSERT_EQ(samples.size(), kFrames);
        for (const float s : samples)
        {
            ASSERT_TRUE(std::isfinite(s));
            ASSERT_LE(std::fabs(s), 1.0f);
        }
    }
}

// A cabinet response starts at once and has died away well inside 170 ms; a shifted, reversed,
// silent or noisy file fails here.
TEST(FactoryCabinets, EnergyArrivesEarlyAndDecaysWithin170ms)
{
    // Windows in samples at 48 kHz: peak before 240, early part below 960, tail from 8160 onward.
    const std::size_t peakLimit = std::size_t(0.005 * kRate);
    const std::size_t early = std::size_t(0.020 * kRate);
    const std::size_t decayed = std::size_t(0.170 * kRate);
    for (int n = 1; n <= kCabinetCount; ++n)
    {
        SCOPED_TRACE("Kez " + std::to_string(n));
        const auto samples = rawSamples(readFile(cabinetPath(n, ".bin")));
        ASSERT_EQ(samples.size(), kFrames);
        double total = 0.0, first = 0.0, tail = 0.0, peak = 0.0;
        std::size_t peakAt = 0;
        for (std::size_t i = 0; i < samples.size(); ++i)
        {
            const double e = double(samples[i]) * samples[i];
            total += e;
            if (i < early)
                first += e;
            if (i >= decayed)
                tail += e;
            // A strict comparison keeps the first index when several samples share the peak.
            if (std::fabs(samples[i]) > peak)
            {
                peak = std::fabs(samples[i]);
                peakAt = i;
            }
        }
        // Zero energy would make the ratios below divide by zero, so this is an ASSERT; the 0.5
        // peak asks for a normalised response.
        ASSERT_GT(total, 0.1);
        EXPECT_GT(peak, 0.5);
        EXPECT_LT(peakAt, peakLimit);
        EXPECT_GT(first / total, 0.7);
        EXPECT_LT(tail / total, 1e-6);
    }
}

// Each raw float must equal the 24-bit sample divided in double and then rounded to float,
// exactly.
TEST(FactoryCabinets, RawSamplesAreTheRecordingOverFullScale)
{
    for (int n = 1; n <= kCabinetCount; ++n)
    {
        SCOPED_TRACE("Kez " + std::to_string(n));
        const WavData wav = parseWav24(readFile(cabinetPath(n, ".wav")));
        EXPECT_EQ(wav.formatTag, 1);
        EXPECT_EQ(wav.channels, 1);
        EXPECT_EQ(wav.rate, 48000u);
        EXPECT_EQ(wav.bits, 24);
        ASSERT_EQ(wav.samples.size(), kFrames);
        const auto samples = rawSamples(readFile(cabinetPath(n, ".bin")));
        ASSERT_EQ(samples.size(), kFrames);
        for (std::size_t i = 0; i < kFrames; ++i)
            ASSERT_EQ(samples[i], float(wav.samples[i] / kFullScale24)) << "sample " << i;
    }
}

TEST(FactoryCabinets, EveryCabinetSoundsDifferent)
{
    // Whole files are compared, rate header included; 18 files give 153 pairs, reported by cabinet
    // number as index + 1.
    std::vector<std::vector<unsigned char>> files;
    for (int n = 1; n <= kCabinetCount; ++n)
        files.push_back(readFile(cabinetPath(n, ".bin")));
    for (std::size_t a = 0; a < files.size(); ++a)
        for (std::size_t b = a + 1; b < files.size(); ++b)
            EXPECT_NE(files[a], files[b]) << "Kez " << a + 1 << " and Kez " << b + 1;
}

} // namespace
