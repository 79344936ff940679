#pragma once

#include "dsp/impulse_response.h"

namespace Utility
{
// Reads an embedded factory impulse response: an 8-byte rate field, then 32-bit float samples taken
// as 48 kHz. Returns false for a missing resource or one too short to hold the rate field.
bool readFactoryIR(const char* data, int size, dsp::ImpulseResponse::IRData& raw);
} // namespace Utility
