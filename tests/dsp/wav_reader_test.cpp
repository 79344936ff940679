/*
 * Drives dsp::wav::LoadMono through a table of hand-built WAV files and checks four results for
 * each file: the status it returns, the exact text it writes to std::cerr, the sample rate and the
 * samples. Each case is written to a temporary file and loaded with the sample vector holding a
 * sentinel and the rate at kUnset, so the test can tell whether the reader touched them. The cases
 * cover accepted encodings and chunk layouts, each refused format with its own status, and
 * truncated or mis-sized files. A separate test covers a path with no file.
 */
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dsp/wav.h"
#include "tests/dsp/stderr_capture.h"
#include "tests/dsp/wav_bytes.h"

namespace
{
using kez::test::Pcm16;
using kez::test::WavBytes;

// Not a possible sample rate, so a rate still at this value shows the reader never wrote it.
constexpr double kUnset = -1.0;
// Format tags of the fmt chunk: 1 is integer PCM and 3 is IEEE float.
constexpr std::uint16_t kPcm = 1;
constexpr std::uint16_t kFloat = 3;

// Copies the floats' bytes as they lie in memory, which match the file's little-endian layout only
// on a little-endian host.
std::vector<std::uint8_t> FloatBytes(const std::vector<float>& values)
{
    std::vector<std::uint8_t> out(values.size() * 4);
    std::memcpy(out.data(), values.data(), out.size());
    return out;
}

std::vector<std::uint8_t> Bytes(const WavBytes& wav) { return wav.bytes; }

// One table row. The name also forms the temporary file name and the test's name, so each name
// must be unique and fit both uses.
struct WavCase
{
    const char* name;
    std::vector<std::uint8_t> file;
    // 0 means success; every other value is the status a case pins down.
    int status;
    std::string message;
    double sampleRate;          // kUnset when the reader must not set it
    std::vector<float> samples; // checked on success
};

std::vector<WavCase> Cases()
{
    // The float case stores these non-finite values, and its expected samples show that each one
    // is read back as 0.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Four 16-bit samples that reach both ends of the range. fourValues shows that the reader
    // divides by 32768, so 32767 maps just under 1 and -32768 maps to exactly -1.
    const std::vector<std::uint8_t> fourSamples = Pcm16({0, -32768, 32767, 16384});
    const std::vector<float> fourValues = {0.0f, -1.0f, 32767.0f / 32768.0f, 0.5f};
    // Shared start of the messages for refused format tags; each message then ends with the tag in
    // parentheses.
    const std::string unsupported = "Error: Unsupported WAV format detected. ";

    // The succeeding cases show that unknown chunks are skipped along with their pad bytes, that a
    // fmt chunk longer than 16 bytes is skipped to its end, and that a data size that is odd, too
    // large or negative yields only the whole samples present, or none. Among the failures, a case
    // expects a sample rate when the reader stores the rate from fmt before it fails on the bit
    // depth, on the channel count or on a later chunk.
    return {
        {"pcm16", Bytes(WavBytes().Header().Fmt(kPcm, 1, 44100, 16).Chunk("data", fourSamples)), 0, "", 44100.0,
         fourValues},
        {"pcm24_with_list_chunk_before_data",
         Bytes(WavBytes()
                   .Header()
                   .Fmt(kPcm, 1, 44100, 24)
                   .Chunk("LIST", {'I', 'N', 'F', 'O', 1, 2})
                   .Chunk("data", {0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0xFF})),
         0,
         "",
         44100.0,
         {-1.0f, 8388607.0f / 8388608.0f, 1.0f / 8388608.0f, -1.0f / 8388608.0f}},
        {"pcm32",
         Bytes(WavBytes().Header().Fmt(kPcm, 1, 96000, 32).Chunk("data", {0, 0, 0, 0x80, 0, 0, 0, 0x40})),
         0,
         "",
         96000.0,
         {-1.0f, 0.5f}},
        {"float_with_junk_before_fmt_and_non_finite_values",
         Bytes(WavBytes()
                   .Header()
                   .Chunk("JUNK", {1, 2, 3, 4})
                   .Fmt(kFloat, 1, 48000, 32)
                   .Chunk("data", FloatBytes({0.25f, -2.5f, nan, inf, -inf}))),
         0,
         "",
         48000.0,
         {0.25f, -2.5f, 0.0f, 0.0f, 0.0f}},
        {"odd_sized_chunk_skips_its_pad_byte",
         Bytes(WavBytes()
                   .Header()
                   .Chunk("bext", {9, 9, 9})
                   .Fmt(kPcm, 1, 22050, 16)
                   .Chunk("fact", {7})
                   .Chunk("data", Pcm16({-16384}))),
         0,
         "",
         22050.0,
         {-0.5f}},
        {"junk_before_riff",
         Bytes(WavBytes().Chunk("JUNK", {0, 0}).Header().Fmt(kPcm, 1, 44100, 16).Chunk("data", Pcm16({16384}))),
         0,
         "",
         44100.0,
         {0.5f}},
        {"fmt_of_18_bytes_skips_its_extension",
         Bytes(
             WavBytes().Header().Id("fmt ").I32(18).U16(kPcm).U16(1).I32(32000).U32(64000).U16(2).U16(16).U16(0).Chunk(
                 "data", Pcm16({16384}))),
         0,
         "",
         32000.0,
         {0.5f}},
        {"odd_data_size_drops_the_partial_sample",
         Bytes(WavBytes().Header().Fmt(kPcm, 1, 44100, 16).Id("data").I32(5).Raw({0, 0x40, 0, 0xC0, 0x7F})),
         0,
         "",
         44100.0,
         {0.5f, -0.5f}},
        {"data_larger_than_file_reads_what_is_there",
         Bytes(WavBytes().Header().Fmt(kPcm, 1, 44100, 16).Id("data").I32(0x7FFFFFF0).Raw(Pcm16({16384, -16384}))),
         0,
         "",
         44100.0,
         {0.5f, -0.5f}},
        {"negative_data_size_has_no_samples",
         Bytes(WavBytes().Header().Fmt(kPcm, 1, 44100, 16).Id("data").I32(-4).Raw(Pcm16({16384}))),
         0,
         "",
         44100.0,
         {}},

        {"first_known_chunk_not_riff",
         Bytes(WavBytes().Fmt(kPcm, 1, 44100, 16)),
         2,
         "Error: File does not start with expected RIFF chunk. Gotfmt  instead.\n",
         kUnset,
         {}},
        {"form_type_not_wave",
         Bytes(WavBytes().Id("RIFF").U32(4).Id("AVI ")),
         3,
         "Error: Files' second chunk (format) is not expected WAV. GotAVI  instead.\n",
         kUnset,
         {}},
        {"data_before_fmt",
         Bytes(WavBytes().Header().Chunk("data", fourSamples).Fmt(kPcm, 1, 44100, 16)),
         4,
         "Error: Invalid WAV file missing expected fmt section; got data instead.\n",
         kUnset,
         {}},
        {"fmt_too_short",
         Bytes(WavBytes().Header().Id("fmt ").I32(14).U16(kPcm).U16(1).I32(44100).U32(0).U16(2)),
         5,
         "WAV chunk 1 size is 14, which is smaller than the requried 16 to fit the expected information.\n",
         kUnset,
         {}},
        {"unknown_format_tag",
         Bytes(WavBytes().Header().Fmt(2, 1, 44100, 4).Chunk("data", {1, 2})),
         5,
         unsupported + "(Got unknown format 2)\n",
         kUnset,
         {}},
        {"a_law",
         Bytes(WavBytes().Header().Fmt(6, 1, 8000, 8).Chunk("data", {1, 2})),
         6,
         unsupported + "(Got: A-law)\n",
         kUnset,
         {}},
        {"mu_law",
         Bytes(WavBytes().Header().Fmt(7, 1, 8000, 8).Chunk("data", {1, 2})),
         7,
         unsupported + "(Got: mu-law)\n",
         kUnset,
         {}},
        {"extensible_even_when_mono",
         Bytes(WavBytes()
                   .Header()
                   .Id("fmt ")
                   .I32(40)
                   .U16(0xFFFE)
                   .U16(1)
                   .I32(48000)
                   .U32(96000)
                   .U16(2)
                   .U16(16)
                   .Raw(std::vector<std::uint8_t>(24, 0))
                   .Chunk("data", fourSamples)),
         8,
         unsupported + "(Got: Extensible)\n",
         kUnset,
         {}},
        {"pcm8",
         Bytes(WavBytes().Header().Fmt(kPcm, 1, 44100, 8).Chunk("data", {1, 2})),
         9,
         "Error: Unsupported bits per sample for PCM files: 8\n",
         44100.0,
         {}},
        {"float64",
         Bytes(WavBytes().Header().Fmt(kFloat, 1, 44100, 64).Chunk("data", std::vector<std::uint8_t>(8))),
         9,
         "Error: Unsupported bits per sample for IEEE files: 64\n",
         44100.0,
         {}},
        {"stereo",
         Bytes(WavBytes().Header().Fmt(kPcm, 2, 44100, 16).Chunk("data", fourSamples)),
         10,
         "Require mono (using for IR loading)\n",
         kUnset,
         {}},

        {"empty_file", {}, 5, "Error while reading for next chunk.\n", kUnset, {}},
        {"cut_after_riff_size",
         Bytes(WavBytes().Id("RIFF").U32(100)),
         5,
         "Error while reading for next chunk.\n",
         kUnset,
         {}},
        {"cut_inside_fmt",
         Bytes(WavBytes().Header().Id("fmt ").I32(16).U16(kPcm).U16(1).U16(0x44)),
         5,
         "Error: Invalid WAV file\n",
         kUnset,
         {}},
        {"no_data_chunk",
         Bytes(WavBytes().Header().Fmt(kPcm, 1, 44100, 16)),
         5,
         "Error while reading for next chunk.\n",
         44100.0,
         {}},
        {"cut_inside_data_header",
         Bytes(WavBytes().Header().Fmt(kPcm, 1, 44100, 16).Id("data").U16(4)),
         5,
         "Error while reading for next chunk.\n",
         44100.0,
         {}},
        {"second_fmt_instead_of_data",
         Bytes(WavBytes().Header().Fmt(kPcm, 1, 44100, 16).Fmt(kPcm, 1, 44100, 16)),
         5,
         "Error: Invalid WAV file\n",
         44100.0,
         {}},
        {"negative_chunk_size_does_not_seek_back",
         Bytes(WavBytes().Header().Id("JUNK").I32(-12).Fmt(kPcm, 1, 44100, 16).Chunk("data", fourSamples)),
         5,
         "Error while reading for next chunk.\n",
         kUnset,
         {}},
        {"huge_chunk_size_runs_off_the_end",
         Bytes(WavBytes().Header().Id("JUNK").I32(0x7FFFFFFF).Fmt(kPcm, 1, 44100, 16).Chunk("data", fourSamples)),
         5,
         "Error while reading for next chunk.\n",
         kUnset,
         {}},
        {"huge_fmt_size_runs_off_the_end",
         Bytes(WavBytes()
                   .Header()
                   .Id("fmt ")
                   .I32(0x7FFFFFFF)
                   .U16(kPcm)
                   .U16(1)
                   .I32(44100)
                   .U32(0)
                   .U16(2)
                   .U16(16)
                   .Chunk("data", fourSamples)),
         5,
         "Error while reading for next chunk.\n",
         44100.0,
         {}},
    };
}

// The fixture adds nothing; each WavCase becomes one instance of the test below.
class WavReader : public ::testing::TestWithParam<WavCase>
{
};

TEST_P(WavReader, GivesStatusMessageAndSamples)
{
    const WavCase& c = GetParam();
    // TempDir plus the case name keeps each case's file apart from the others'.
    const std::string path = ::testing::TempDir() + "wav_reader_" + c.name + ".wav";
    kez::test::WriteFile(path, c.file);

    // A sentinel sample: a reader that fails must leave the vector exactly as it was.
    const std::vector<float> untouched = {42.0f};
    std::vector<float> samples = untouched;
    double sampleRate = kUnset;
    // Capture runs from here to the end of the test, so only LoadMono's output is compared.
    kez::test::StderrCapture errors;
    const int status = dsp::wav::LoadMono(path.c_str(), samples, sampleRate);

    EXPECT_EQ(status, c.status);
    // An exact match, including the wording and the trailing newline of each message.
    EXPECT_EQ(errors.Text(), c.message);
    EXPECT_EQ(sampleRate, c.sampleRate);
    // On success the whole vector is replaced by the decoded samples; on failure it must still
    // hold the sentinel.
    EXPECT_EQ(samples, c.status == 0 ? c.samples : untouched);
    // EXPECT failures do not end the test, so the file is removed even when a check fails.
    std::remove(path.c_str());
}

// The names generated from each case's name must be valid test names, so they use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Files, WavReader, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<WavCase>& param) { return std::string(param.param.name); });

// A failure to open the file gives status 1 and, like the other early failures, leaves the sample
// rate untouched.
TEST(WavReaderOpen, MissingFileGivesStatus1)
{
    std::vector<float> samples;
    double sampleRate = kUnset;
    kez::test::StderrCapture errors;
    EXPECT_EQ(dsp::wav::LoadMono((::testing::TempDir() + "no_such_file.wav").c_str(), samples, sampleRate), 1);
    EXPECT_EQ(errors.Text(), "Error opening WAV file\n");
    EXPECT_EQ(sampleRate, kUnset);
}
} // namespace
