#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

#include "dsp/impulse_response.h"
#include "plugin/KeepAliveSlot.h"

// The cabinet convolution of the signal chain and the hand-over that feeds it: other threads publish an
// impulse response into pendingIR and switch irOn; the audio thread takes the publication over just before
// it convolves. A response that did not convolve the block before (newly taken, or the cabinet was off)
// starts from silence, so it never replays what it heard earlier. The impulse responses it replaces or
// drops are released by the writers' side or kept by the lists they come from, never freed on the audio
// thread.
class CabinetStage
{
public:
    static constexpr int maxBlockSize = 8192;

    // Any thread but the audio thread: the response to take over at the next block; an empty one makes
    // the stage pass the signal until the next publication. Each publication replaces the one before, so
    // a bypass and a new response arrive in the order they were made.
    void publish(std::shared_ptr<dsp::ImpulseResponse> response);
    void bypassUntilNextPublication() { publish(nullptr); }

    // Off the audio thread, before the first block at a new rate: lets go of the response that played, as
    // the lists are rendered anew for the rate; the selection is published again after them.
    void prepare();

    // Audio thread, before process in the same block: plays response from this block on, after whatever
    // publication the block takes. The response must be kept alive by its list.
    void choose(std::shared_ptr<dsp::ImpulseResponse> response);

    // Audio thread: convolves channel 0 and writes the result to every channel, numSamples at most
    // maxBlockSize; passes the channels unchanged while no impulse response plays or irOn is clear.
    void process(float* const* channels, int numChannels, int numSamples);

    // Any thread: how many samples the response rings on after its input ends, of the publication the
    // next block takes over, else of the response that plays; 0 while the cabinet is off.
    int tailSamples() const;
    // Audio thread, for checks: the response the last block took over.
    const dsp::ImpulseResponse* getPlaying() const { return currentIR.get(); }

    KeepAliveSlot<dsp::ImpulseResponse> pendingIR;
    std::atomic<bool> irOn{false};

private:
    static int lengthOf(const dsp::ImpulseResponse* response);
    void takeOverSelection();

    std::shared_ptr<dsp::ImpulseResponse> currentIR;
    std::shared_ptr<dsp::ImpulseResponse> choice;
    bool choiceMade = false;
    // The response that convolved the last block, null when none did; only compared, never followed.
    const dsp::ImpulseResponse* lastConvolved = nullptr;
    // Each written by one side only: the publishers' (one at a time, so the length is that of the entry
    // waiting in the slot) and the audio thread's, after it has taken over what it plays.
    std::mutex publishers;
    std::atomic<int> publishedLength{0};
    std::atomic<int> playingLength{0};
    std::array<double, maxBlockSize> input{};
};
