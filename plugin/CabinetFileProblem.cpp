#include "plugin/CabinetFileProblem.h"

#include "dsp/wav.h"

namespace Utility
{
namespace
{
// The sample rates audio files are recorded at. A header beyond them is damaged or made up: read as real,
// 1 Hz stretches a response thousands of times over, and a rate far above them leaves its first samples
// alone in the taps kept at the host's rate. Host rates are no concern here: responses render at any.
constexpr double lowestFileRate = 8000.0;
constexpr double highestFileRate = 768000.0;

bool isAudioFileRate(const double rate) { return rate >= lowestFileRate && rate <= highestFileRate; }

juce::String readerProblem(const int readerStatus)
{
    switch (readerStatus)
    {
        case dsp::wav::kSuccess:
            return {};
        case dsp::wav::kOpenFailed:
            return "it could not be opened";
        case dsp::wav::kALaw:
        case dsp::wav::kMuLaw:
            return "it is compressed (A-law or mu-law): save it again as uncompressed PCM";
        case dsp::wav::kExtensible:
            return "it is saved in the extensible WAV format, as several editors save 24-bit audio: save it again "
                   "as a standard WAV file of 16, 24 or 32 bits";
        case dsp::wav::kUnsupportedBitsPerSample:
            return "its samples are neither 16, 24 nor 32 bits: save it again with 16-, 24- or 32-bit samples";
        case dsp::wav::kNotMono:
            return "it is not mono: impulse responses must be saved as mono files";
        default:
            return "it is not a WAV file or it is damaged";
    }
}

// What is wrong with the samples before they are rendered at all.
juce::String samplesProblem(const dsp::ImpulseResponse::IRData& raw)
{
    if (raw.samples.empty())
        return "it holds no samples";
    if (!isAudioFileRate(raw.sampleRate))
        return "its header gives no usable sample rate: save it again at its sample rate, such as 44100 or "
               "48000 Hz";
    return {};
}
} // namespace

juce::String cabinetFileProblem(const int readerStatus, const dsp::ImpulseResponse& atHostRate)
{
    if (auto problem = readerProblem(readerStatus); problem.isNotEmpty())
        return problem;
    if (auto problem = samplesProblem(atHostRate.GetRawData()); problem.isNotEmpty())
        return problem;
    if (!atHostRate.HasNonZeroTap())
        return "it would play silence: its samples are zero, at least over the part a cabinet plays (its first "
               "8192 samples at the sample rate in use): save it again with the response at its start";
    return {};
}

juce::String cabinetFileProblem(const juce::File& file, const double hostRate)
{
    const dsp::ImpulseResponse atHostRate(file.getFullPathName().toRawUTF8(), hostRate);
    return cabinetFileProblem(atHostRate.GetStatus(), atHostRate);
}

bool canPlayAsCabinet(const dsp::ImpulseResponse& response)
{
    return cabinetFileProblem(response.GetStatus(), response).isEmpty();
}
} // namespace Utility
