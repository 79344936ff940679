#pragma once

#include <memory>

#include "plugin/KezNeuralDsp.h"

namespace Utility
{
// Builds the model that an embedded model file (JSON text of the given size) describes.
// Returns null for missing or unreadable text, for any failure of the model code and for a model of
// other than one input and one output channel, which is refused from its configuration, before it is built.
std::shared_ptr<KezNeuralDsp> createModelFromFile(const char* data, int size);
} // namespace Utility
