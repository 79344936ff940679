// Feeds arbitrary bytes to the WAV reader as a file, then builds and runs an impulse response from
// it as the cabinet picker does with a user's file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

#include "dsp/impulse_response.h"
#include "dsp/wav.h"

namespace
{
const std::string& ScratchPath()
{
    static const std::string path = "/tmp/kez_wav_reader_fuzzer_" + std::to_string(getpid()) + ".wav";
    return path;
}

struct SilenceErrors
{
    SilenceErrors() { std::cerr.rdbuf(nullptr); } // the reader's messages would flood the log
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const SilenceErrors silence;
    {
        std::ofstream file(ScratchPath(), std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }

    std::vector<float> samples;
    double sampleRate = 0.0;
    dsp::wav::LoadMono(ScratchPath().c_str(), samples, sampleRate);

    dsp::ImpulseResponse ir(ScratchPath().c_str(), 44100.0);
    std::vector<double> block(64, 0.5);
    double* channels[] = {block.data()};
    double** out = ir.Process(channels, 1, block.size());
    volatile double sink = out[0][block.size() - 1];
    (void)sink;
    std::remove(ScratchPath().c_str());
    return 0;
}
