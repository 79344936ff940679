#pragma once

#include <array>
#include <atomic>
#include <memory>

#include "dsp/impulse_response.h"
#include "plugin/KeepAliveSlot.h"

// The cabinet convolution of the signal chain and the hand-over that feeds it: other threads publish
// an impulse response into pendingIR and switch irOn; the audio thread takes the publication over just
// before it convolves, and clears what a newly taken one heard when it played earlier. The impulse
// responses it replaces or drops are released by the writers' side, never on the audio thread.
class CabinetStage
{
public:
    static constexpr int maxBlockSize = 8192;

    // Any thread but the audio thread: withdraws a pending publication and asks the audio thread to
    // drop the impulse response it plays, so the stage passes the signal until the next publication.
    void bypassUntilNextPublication();

    // Audio thread: convolves channel 0 and writes the result to every channel, numSamples at most
    // maxBlockSize; passes the channels unchanged while no impulse response plays or irOn is clear.
    void process(float* const* channels, int numChannels, int numSamples);

    KeepAliveSlot<dsp::ImpulseResponse> pendingIR;
    std::atomic<bool> irOn{false};

private:
    std::atomic<bool> dropRequested{false};
    std::shared_ptr<dsp::ImpulseResponse> currentIR;
    std::array<double, maxBlockSize> input{};
};
