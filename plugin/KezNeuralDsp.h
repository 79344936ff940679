#pragma once

#include <memory>

#include "neural/model.h"

// One loaded amp model, shared by the model table, the pending slot and the audio thread.
struct KezNeuralDsp
{
    std::unique_ptr<neural::DSP> model;
    double sampleRate = 44100.0;
    int maxBlockSize = 2048;
};
