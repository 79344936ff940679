#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/dsp/wav_bytes.h"

namespace kez::test
{
// A WAV file that cannot be a cabinet, as the WAV reader refuses it, its header gives a rate no audio file is
// recorded at, or its response at 48 kHz is silent, with words of the reason a player is told. Each but the
// silent one holds a loud click, so that a file taken by mistake would be heard.
struct RefusedWavFile
{
    const char* fileName;
    std::vector<std::uint8_t> bytes;
    const char* reasonWords;
};

inline std::vector<RefusedWavFile> refusedWavFiles()
{
    constexpr std::uint16_t pcm = 1;
    constexpr std::uint16_t ieeeFloat = 3;
    constexpr std::uint16_t extensible = 0xFFFE;
    // What sound editors write for 24-bit mono: a 40-byte fmt chunk naming PCM in its sub-format.
    const std::vector<std::uint8_t> pcmSubFormat = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                                    0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    WavBytes extensible24;
    extensible24.Header()
        .Id("fmt ")
        .I32(40)
        .U16(extensible)
        .U16(1)
        .I32(48000)
        .U32(48000 * 3)
        .U16(3)
        .U16(24)
        .U16(22)
        .U16(24)
        .U32(4)
        .Raw(pcmSubFormat)
        .Chunk("data", {0xFF, 0xFF, 0x3F, 0x00, 0x00, 0x20, 0x00, 0x00, 0x10});

    return {
        {"stereo16.wav",
         WavBytes().Header().Fmt(pcm, 2, 48000, 16).Chunk("data", Pcm16({16384, 16384, 8192, 8192})).bytes,
         "it is not mono: impulse responses must be saved as mono files"},
        {"extensible24.wav", extensible24.bytes, "extensible WAV format"},
        {"mono8.wav", WavBytes().Header().Fmt(pcm, 1, 48000, 8).Chunk("data", {0xF0, 0xC0, 0xA0, 0x90}).bytes,
         "neither 16, 24 nor 32 bits"},
        {"double64.wav",
         WavBytes().Header().Fmt(ieeeFloat, 1, 48000, 64).Chunk("data", {0, 0, 0, 0, 0, 0, 0xE0, 0x3F}).bytes,
         "neither 16, 24 nor 32 bits"},
        {"rate0hz.wav", WavBytes().Header().Fmt(pcm, 1, 0, 16).Chunk("data", Pcm16({16384, 16384, 8192})).bytes,
         "its header gives no usable sample rate"},
        // The bytes of 4000000000 Hz, beyond what a signed 32-bit rate holds.
        {"rate4000000000hz.wav",
         WavBytes().Header().Fmt(pcm, 1, -294967296, 16).Chunk("data", Pcm16({16384, 16384, 8192})).bytes,
         "its header gives no usable sample rate"},
        // Rates no audio file is recorded at: far below them, where the click would play stretched 48000-fold,
        // and just beyond each end.
        {"rate1hz.wav", WavBytes().Header().Fmt(pcm, 1, 1, 16).Chunk("data", Pcm16({16384, 16384, 8192})).bytes,
         "its header gives no usable sample rate"},
        {"rate7999hz.wav", WavBytes().Header().Fmt(pcm, 1, 7999, 16).Chunk("data", Pcm16({16384, 16384, 8192})).bytes,
         "its header gives no usable sample rate"},
        {"rate768001hz.wav",
         WavBytes().Header().Fmt(pcm, 1, 768001, 16).Chunk("data", Pcm16({16384, 16384, 8192})).bytes,
         "its header gives no usable sample rate"},
        // Its click comes after zeros: at 48 kHz the response reads none of it and would play silence.
        {"rate1000000000hz.wav",
         WavBytes().Header().Fmt(pcm, 1, 1000000000, 16).Chunk("data", Pcm16({0, 0, 0, 0, 16384, 16384, 8192})).bytes,
         "its header gives no usable sample rate"},
        {"silent48k.wav", WavBytes().Header().Fmt(pcm, 1, 48000, 16).Chunk("data", Pcm16({0, 0, 0, 0})).bytes,
         "it would play silence"},
    };
}

inline void writeRefusedWavFile(const std::string& folder, const RefusedWavFile& file)
{
    WriteFile(folder + "/" + file.fileName, file.bytes);
}
} // namespace kez::test
