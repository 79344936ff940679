#pragma once

#include <juce_core/juce_core.h>

#include "dsp/impulse_response.h"

namespace Utility
{
// Why a user's WAV file cannot be a cabinet, in words a player understands (what to save it as instead);
// empty when it can. A file the WAV reader refuses keeps no samples, and one without samples, or whose
// samples have no usable rate, renders no response at the host's rate: it would only silence the output.
juce::String cabinetFileProblem(int readerStatus, const dsp::ImpulseResponse::IRData& raw);
// Of a response read from a file, as its reader left it.
juce::String cabinetFileProblem(const dsp::ImpulseResponse& response);
// Reads the file to find out.
juce::String cabinetFileProblem(const juce::File& file);

// Whether a response may play as the cabinet: only one without a problem does.
bool canPlayAsCabinet(const dsp::ImpulseResponse& response);
} // namespace Utility
