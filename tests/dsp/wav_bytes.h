/*
 * Assembles WAV file images as little-endian byte vectors by appending to one public vector, then
 * writes them out as binary files. Each builder call appends at the end and returns the builder,
 * so the order of calls is the order of bytes. Chunk writes its body's real size and the pad byte,
 * while Id, I32 and Raw let a test write a chunk header whose size disagrees with what follows.
 * Pcm16 turns samples into body bytes, and WriteFile stores the result.
 */
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace kez::test
{
// Builds WAV files byte by byte, so that every test states exactly what the reader sees.
class WavBytes
{
public:
    WavBytes& Id(const char* id)
    {
        // Copies exactly four characters and writes no terminator, so id must point at four
        // readable bytes.
        bytes.insert(bytes.end(), id, id + 4);
        return *this;
    }
    WavBytes& U16(std::uint16_t value) { return Little(value, 2); }
    WavBytes& U32(std::uint32_t value) { return Little(value, 4); }
    // Keeps the two's-complement bits, so I32(-4) appends FC FF FF FF.
    WavBytes& I32(std::int32_t value) { return Little(static_cast<std::uint32_t>(value), 4); }
    WavBytes& Raw(const std::vector<std::uint8_t>& raw)
    {
        bytes.insert(bytes.end(), raw.begin(), raw.end());
        return *this;
    }
    WavBytes& Chunk(const char* id, const std::vector<std::uint8_t>& body)
    {
        // The size field counts the body only, never the pad byte appended after it.
        Id(id).I32(static_cast<std::int32_t>(body.size())).Raw(body);
        if (body.size() % 2 == 1)
            bytes.push_back(0); // pad byte
        return *this;
    }
    // A 16-byte fmt chunk.
    WavBytes& Fmt(std::uint16_t tag, std::uint16_t channels, std::int32_t rate, std::uint16_t bits)
    {
        // Bytes per frame: 1 channel of 24 bits gives 3, so the byte rate that follows is 44100 *
        // 3 = 132300.
        const auto blockAlign = static_cast<std::uint16_t>(channels * bits / 8);
        return Id("fmt ")
            .I32(16)
            .U16(tag)
            .U16(channels)
            .I32(rate)
            .U32(static_cast<std::uint32_t>(rate) * blockAlign)
            .U16(blockAlign)
            .U16(bits);
    }
    // The RIFF size field is written as 0, not as the file length.
    WavBytes& Header() { return Id("RIFF").U32(0).Id("WAVE"); }

    std::vector<std::uint8_t> bytes;

private:
    WavBytes& Little(std::uint32_t value, int count)
    {
        // Lowest byte first: byte i holds bits 8*i to 8*i+7, so U16(0x1234) appends 0x34 and then
        // 0x12.
        for (int i = 0; i < count; ++i)
            bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        return *this;
    }
};

inline std::vector<std::uint8_t> Pcm16(const std::vector<std::int16_t>& samples)
{
    std::vector<std::uint8_t> out;
    for (const std::int16_t s : samples)
    {
        // The unsigned cast keeps the bit pattern, so -32768 becomes 0x8000 and is written as
        // 0x00, 0x80.
        const auto u = static_cast<std::uint16_t>(s);
        out.push_back(static_cast<std::uint8_t>(u & 0xFF));
        out.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    return out;
}

inline void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    // trunc replaces any earlier file at the path, and nothing is returned, so a failed open or
    // write shows up only when the file is read.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
} // namespace kez::test
