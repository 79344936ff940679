#pragma once

#include <juce_core/juce_core.h>

#include "dsp/impulse_response.h"

namespace Utility
{
// Why a user's WAV file cannot be a cabinet, in words a player understands (what to save it as instead);
// empty when it can. A file is judged by what it would play: one the WAV reader refuses keeps no samples,
// one whose header gives a rate no audio file is recorded at would play its samples stretched or squeezed
// out of all measure, and one whose response at the host's rate holds only zero taps would only silence the
// output.
//
// Of the response rendered at the host's rate from a file's samples, with the WAV reader's status of the file
// (a response rendered again from the samples no longer carries it).
juce::String cabinetFileProblem(int readerStatus, const dsp::ImpulseResponse& atHostRate);
// Reads the file and renders it at the host's rate to find out.
juce::String cabinetFileProblem(const juce::File& file, double hostRate);

// Whether a response at the host's rate may play as the cabinet: only one without a problem does.
bool canPlayAsCabinet(const dsp::ImpulseResponse& response);
} // namespace Utility
