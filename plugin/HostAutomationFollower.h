#pragma once

#include <atomic>
#include <limits>
#include <memory>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>

class AmpStage;
class CabinetLibrary;
struct KezNeuralDsp;
class ReplacementSequence;

// Brings the values of "amp gain", "is amp 1" and "ir selection" to the amp model and the factory cabinet
// at the block in which they arrive, whoever set them (host automation, a generic editor, the plug-in's
// window, a restored state): a pair of amp values is taken only once it belongs together, never half-way
// through a restore or a preset load that writes them one by one, and taken again after every replacement,
// changed or not, since a replaced state ends a paused fade. Every render of the same automation plays the same,
// with or without a message loop. The model and the cabinet come from the tables that keep them alive, so nothing is
// allocated or freed here.
class HostAutomationFollower
{
public:
    HostAutomationFollower(juce::AudioProcessorValueTreeState& parameters,
                           const std::vector<std::shared_ptr<KezNeuralDsp>>& ampModels, std::atomic<int>& modelIndex,
                           AmpStage& ampStage, CabinetLibrary& cabinets, const ReplacementSequence& replacements);

    // Off the audio thread, once the processor has published its first cabinet: takes the cabinet
    // selection as applied, so that the first block does not put it over what was published since. The
    // amp model is not published anywhere else: the first block chooses it.
    void start();
    // Audio thread, at the start of every block.
    void followChanges();

private:
    static constexpr float notSeen = std::numeric_limits<float>::quiet_NaN();

    void chooseAmp(float amp1, float gain, bool replacesState);

    const std::atomic<float>& ampGain;
    const std::atomic<float>& isAmp1;
    const std::atomic<float>& irSelection;
    const std::vector<std::shared_ptr<KezNeuralDsp>>& ampModels;
    std::atomic<int>& modelIndex;
    AmpStage& ampStage;
    CabinetLibrary& cabinets;
    const ReplacementSequence& stateReplacements;
    float lastAmpGain = notSeen;
    float lastIsAmp1 = notSeen;
    float lastIrSelection = notSeen;
    // The replacement ticket under which the amp pair was last read settled.
    unsigned lastSettledTicket = 0;
};
