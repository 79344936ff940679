#pragma once

#include <fstream>
#include <vector>

namespace dsp::wav
{
// Status codes of LoadMono; every failure also prints its message on the standard error stream.
constexpr int kSuccess = 0;
constexpr int kOpenFailed = 1;
constexpr int kNotRiff = 2;
constexpr int kNotWave = 3;
constexpr int kMissingFmt = 4;
constexpr int kInvalidFile = 5;
constexpr int kALaw = 6;
constexpr int kMuLaw = 7;
constexpr int kExtensible = 8;
constexpr int kUnsupportedBitsPerSample = 9;
constexpr int kNotMono = 10;
constexpr int kNotLoaded = 11; // held by an impulse response before its file has been read

// Reads a mono RIFF/WAVE file of 16-, 24- or 32-bit integer PCM or 32-bit float samples, scaled to
// -1..1. Never throws. On failure, samples are untouched and sampleRate is set only once the fmt
// chunk's rate has been read.
int LoadMono(const char* path, std::vector<float>& samples, double& sampleRate);

// Reads chunk ids, skipping unknown chunks, until one of "RIFF", "WAVE", "fmt " or "data".
// Returns whether the stream is still good.
bool ReadChunkAndSkipJunk(std::ifstream& file, char* chunkId);

// Convert byteCount bytes of sample data (never more than the file still holds) into samples.
void _LoadSamples16(std::ifstream& file, int byteCount, std::vector<float>& samples);
void _LoadSamples24(std::ifstream& file, int byteCount, std::vector<float>& samples);
void _LoadSamples32(std::ifstream& file, int byteCount, std::vector<float>& samples); // IEEE float
} // namespace dsp::wav
