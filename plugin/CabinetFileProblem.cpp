#include "plugin/CabinetFileProblem.h"

#include "dsp/wav.h"

namespace Utility
{
juce::String cabinetFileProblem(const int readerStatus, const dsp::ImpulseResponse::IRData& raw)
{
    switch (readerStatus)
    {
        case dsp::wav::kSuccess:
            if (raw.samples.empty())
                return "it holds no samples";
            // Samples at a usable rate give taps at any host rate.
            if (!dsp::ImpulseResponse::IsUsableRate(raw.sampleRate))
                return "its header gives no usable sample rate: save it again at its sample rate, such as 44100 or "
                       "48000 Hz";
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

juce::String cabinetFileProblem(const dsp::ImpulseResponse& response)
{
    return cabinetFileProblem(response.GetStatus(), response.GetRawData());
}

juce::String cabinetFileProblem(const juce::File& file)
{
    dsp::ImpulseResponse::IRData raw;
    const int status = dsp::wav::LoadMono(file.getFullPathName().toRawUTF8(), raw.samples, raw.sampleRate);
    return cabinetFileProblem(status, raw);
}

bool canPlayAsCabinet(const dsp::ImpulseResponse& response) { return cabinetFileProblem(response).isEmpty(); }
} // namespace Utility
