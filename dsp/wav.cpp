/*
 * Loads a mono WAV file into float samples and reports its sample rate, or prints a message to
 * standard error and returns a status code. LoadMono walks the RIFF structure in order: the RIFF
 * header, the WAVE id, the fmt chunk, then the data chunk, with ReadChunkAndSkipJunk passing over
 * unrecognised chunks before each expected one. The format tag and bit width choose a decoder:
 * integer samples are sign-extended and scaled into [-1, 1), and 32-bit floats are taken bit for
 * bit with non-finite values zeroed. Every multi-byte field is assembled byte by byte, so the
 * host's byte order does not matter.
 */
#include "dsp/wav.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <string>

namespace dsp::wav
{
namespace
{
// Compares exactly four bytes, so chunk ids need no terminator.
bool IdIs(const char* chunkId, const char* expected) { return std::memcmp(chunkId, expected, 4) == 0; }

// WAVE counts as known too, so the skipping loop also stops on it.
bool IsKnownChunk(const char* chunkId)
{
    return IdIs(chunkId, "RIFF") || IdIs(chunkId, "WAVE") || IdIs(chunkId, "fmt ") || IdIs(chunkId, "data");
}

std::string IdText(const char* chunkId) { return std::string(chunkId, 4); }

template <typename T>
bool ReadLittleEndian(std::ifstream& file, T& value)
{
    unsigned char bytes[sizeof(T)];
    if (!file.read(reinterpret_cast<char*>(bytes), sizeof(T)))
        return false;
    // Assembles the value from the least significant byte up; converting to a signed T keeps the
    // low bytes, so for std::int32_t the bytes FF FF FF FF give -1.
    std::uint64_t raw = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        raw |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
    value = static_cast<T>(raw);
    return true;
}

// Bytes between the read position and the end of the file, so that a declared size larger than the
// file cannot make us allocate for data that is not there.
std::int64_t BytesLeft(std::ifstream& file)
{
    // If the position cannot be told, tellg returns -1 and nothing counts as left; otherwise the
    // position is restored after measuring.
    const std::streampos here = file.tellg();
    if (here < 0)
        return 0;
    file.seekg(0, std::ios::end);
    const std::streampos end = file.tellg();
    file.seekg(here);
    return end < here ? 0 : static_cast<std::int64_t>(end - here);
}

// Reads whole samples of the given width; the count is limited by what the file holds.
std::vector<unsigned char> ReadSampleBytes(std::ifstream& file, const int byteCount, const std::size_t width)
{
    std::vector<unsigned char> bytes;
    // A zero or negative declared size yields no bytes, and the loaders then resize their output
    // to empty.
    if (byteCount <= 0)
        return bytes;
    // Limited by both the declared count and the file, then rounded down to whole samples: a
    // 10-byte count with 3-byte samples reads 9 bytes.
    const std::int64_t present = std::min<std::int64_t>(byteCount, BytesLeft(file));
    const std::size_t count = static_cast<std::size_t>(present) / width;
    bytes.resize(count * width);
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A short read is trimmed to the whole samples that gcount reports.
    bytes.resize(static_cast<std::size_t>(file.gcount()) / width * width);
    return bytes;
}

std::int32_t SignedSample(const unsigned char* p, const std::size_t width)
{
    std::uint32_t raw = 0;
    for (std::size_t i = 0; i < width; ++i)
        raw |= static_cast<std::uint32_t>(p[i]) << (8 * i);
    // The sample is shifted to the top of 32 bits and back arithmetically: the 3-byte sample 00 00
    // 80 gives 0x80000000 >> 8 = -8388608, which the 24-bit scale turns into -1.0. A 4-byte sample
    // gets shift 0 and is returned as assembled.
    const unsigned shift = static_cast<unsigned>(32 - 8 * width);
    return static_cast<std::int32_t>(raw << shift) >> shift; // sign-extends from the sample's top bit
}

void LoadIntegerSamples(std::ifstream& file, const int byteCount, const std::size_t width, const float scale,
                        std::vector<float>& samples)
{
    const std::vector<unsigned char> bytes = ReadSampleBytes(file, byteCount, width);
    // Resized to the whole samples read, replacing anything the vector held.
    samples.resize(bytes.size() / width);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>(SignedSample(&bytes[i * width], width)) * scale;
}

int Fail(const int status, const std::string& message)
{
    std::cerr << message << std::endl;
    return status;
}

int FailInvalid() { return Fail(kInvalidFile, "Error: Invalid WAV file"); }

int FailChunkRead() { return Fail(kInvalidFile, "Error while reading for next chunk."); }

constexpr std::uint16_t kTagPcm = 1;
constexpr std::uint16_t kTagFloat = 3;
constexpr std::uint16_t kTagALaw = 6;
constexpr std::uint16_t kTagMuLaw = 7;
constexpr std::uint16_t kTagExtensible = 0xFFFE;
const std::string kUnsupportedFormat = "Error: Unsupported WAV format detected. ";
} // namespace

bool ReadChunkAndSkipJunk(std::ifstream& file, char* chunkId)
{
    // Reads an id and, while it is not one of the four known ones, reads the chunk's size and
    // seeks over its body.
    file.read(chunkId, 4);
    while (file.good() && !IsKnownChunk(chunkId))
    {
        std::int32_t size = 0;
        if (!ReadLittleEndian(file, size))
            break;
        if (size < 0)
        {
            // Seeking backwards could revisit the same chunk for ever.
            file.setstate(std::ios::failbit);
            break;
        }
        // Odd-sized chunk bodies are followed by a pad byte: a size of 5 skips 6 bytes.
        const std::int64_t padByte = size % 2;
        file.seekg(static_cast<std::int64_t>(size) + padByte, std::ios::cur);
        file.read(chunkId, 4);
    }
    // A seek past the end makes the next read fail, so running out of file while skipping returns
    // false.
    return file.good();
}

void _LoadSamples16(std::ifstream& file, const int byteCount, std::vector<float>& samples)
{
    // The scale maps -32768 to -1.0 and 32767 to just below 1.
    LoadIntegerSamples(file, byteCount, 2, 1.0f / 32768.0f, samples);
}

void _LoadSamples24(std::ifstream& file, const int byteCount, std::vector<float>& samples)
{
    LoadIntegerSamples(file, byteCount, 3, 1.0f / 8388608.0f, samples);
}

void _LoadSamples32(std::ifstream& file, const int byteCount, std::vector<float>& samples)
{
    const std::vector<unsigned char> bytes = ReadSampleBytes(file, byteCount, 4);
    samples.resize(bytes.size() / 4);
    for (std::size_t i = 0; i < samples.size(); ++i)
    {
        // With width 4 SignedSample only assembles the little-endian bits; memcpy then
        // reinterprets them as an IEEE float.
        const std::uint32_t raw = static_cast<std::uint32_t>(SignedSample(&bytes[i * 4], 4));
        float value = 0.0f;
        std::memcpy(&value, &raw, sizeof value);
        // A NaN or infinity in an impulse response would turn every later output sample into one.
        samples[i] = std::isfinite(value) ? value : 0.0f;
    }
}

int LoadMono(const char* path, std::vector<float>& samples, double& sampleRate)
{
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open())
        return Fail(kOpenFailed, "Error opening WAV file");

    // Unknown chunks ahead of RIFF are skipped as well.
    char chunkId[4] = {};
    if (!ReadChunkAndSkipJunk(file, chunkId))
        return FailChunkRead();
    if (!IdIs(chunkId, "RIFF"))
        return Fail(kNotRiff,
                    "Error: File does not start with expected RIFF chunk. Got" + IdText(chunkId) + " instead.");

    // The RIFF size is read only to move past it; the WAVE id follows directly, with no skipping
    // before it.
    std::int32_t riffSize = 0;
    if (!ReadLittleEndian(file, riffSize) || !file.read(chunkId, 4))
        return FailChunkRead();
    if (!IdIs(chunkId, "WAVE"))
        return Fail(kNotWave,
                    "Error: Files' second chunk (format) is not expected WAV. Got" + IdText(chunkId) + " instead.");

    if (!ReadChunkAndSkipJunk(file, chunkId))
        return FailChunkRead();
    if (!IdIs(chunkId, "fmt "))
        return Fail(kMissingFmt,
                    "Error: Invalid WAV file missing expected fmt section; got " + IdText(chunkId) + " instead.");

    std::int32_t fmtSize = 0;
    if (!ReadLittleEndian(file, fmtSize))
        return FailInvalid();
    // Fewer than 16 bytes cannot hold the fields read below.
    if (fmtSize < 16)
        return Fail(kInvalidFile, "WAV chunk 1 size is " + std::to_string(fmtSize) +
                                      ", which is smaller than the requried 16 to fit the expected information.");

    std::uint16_t formatTag = 0;
    if (!ReadLittleEndian(file, formatTag))
        return FailInvalid();
    // Only PCM and IEEE float go on; the other named tags get their own status, any other tag
    // kInvalidFile.
    switch (formatTag)
    {
        case kTagPcm:
        case kTagFloat:
            break;
        case kTagALaw:
            return Fail(kALaw, kUnsupportedFormat + "(Got: A-law)");
        case kTagMuLaw:
            return Fail(kMuLaw, kUnsupportedFormat + "(Got: mu-law)");
        case kTagExtensible:
            return Fail(kExtensible, kUnsupportedFormat + "(Got: Extensible)");
        default:
            return Fail(kInvalidFile, kUnsupportedFormat + "(Got unknown format " + std::to_string(formatTag) + ")");
    }

    std::uint16_t channels = 0;
    if (!ReadLittleEndian(file, channels))
        return FailInvalid();
    if (channels != 1)
        return Fail(kNotMono, "Require mono (using for IR loading)");

    std::int32_t rate = 0;
    std::int32_t byteRate = 0;
    std::uint16_t blockAlign = 0;
    std::int16_t bitsPerSample = 0;
    // byteRate and blockAlign are read to move past them; only the rate and the bits per sample
    // steer what follows.
    if (!ReadLittleEndian(file, rate) || !ReadLittleEndian(file, byteRate) || !ReadLittleEndian(file, blockAlign) ||
        !ReadLittleEndian(file, bitsPerSample))
        return FailInvalid();
    // The rate is stored before the data chunk is found, so it is written even when a later step
    // fails.
    sampleRate = static_cast<double>(rate);
    // Extension bytes of a longer fmt chunk are skipped: a size of 18 skips 2.
    if (fmtSize > 16)
        file.seekg(fmtSize - 16, std::ios::cur);

    if (!ReadChunkAndSkipJunk(file, chunkId))
        return FailChunkRead();
    if (!IdIs(chunkId, "data"))
        return FailInvalid();
    std::int32_t dataSize = 0;
    if (!ReadLittleEndian(file, dataSize))
        return FailChunkRead();

    // PCM takes 16, 24 or 32 bits and refuses other widths such as 8; IEEE float takes only 32.
    // 32-bit PCM is scaled by 1 / 2^31.
    if (formatTag == kTagPcm)
    {
        if (bitsPerSample == 16)
            _LoadSamples16(file, dataSize, samples);
        else if (bitsPerSample == 24)
            _LoadSamples24(file, dataSize, samples);
        else if (bitsPerSample == 32)
            LoadIntegerSamples(file, dataSize, 4, 1.0f / 2147483648.0f, samples);
        else
            return Fail(kUnsupportedBitsPerSample,
                        "Error: Unsupported bits per sample for PCM files: " + std::to_string(bitsPerSample));
    }
    else
    {
        if (bitsPerSample == 32)
            _LoadSamples32(file, dataSize, samples);
        else
            return Fail(kUnsupportedBitsPerSample,
                        "Error: Unsupported bits per sample for IEEE files: " + std::to_string(bitsPerSample));
    }
    // Success is returned even when the data chunk held no whole samples and samples ended empty.
    return kSuccess;
}
} // namespace dsp::wav
