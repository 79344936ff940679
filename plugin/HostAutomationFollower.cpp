#include "plugin/HostAutomationFollower.h"

#include "plugin/AmpChoice.h"
#include "plugin/AmpStage.h"
#include "plugin/CabinetLibrary.h"
#include "plugin/ParameterIds.h"
#include "plugin/ReplacementSequence.h"

HostAutomationFollower::HostAutomationFollower(juce::AudioProcessorValueTreeState& parameters,
                                               const std::vector<std::shared_ptr<KezNeuralDsp>>& models,
                                               std::atomic<int>& index, AmpStage& amp, CabinetLibrary& cabinetLibrary,
                                               const ReplacementSequence& replacements)
    : ampGain(*parameters.getRawParameterValue(ParameterIds::ampGain)),
      isAmp1(*parameters.getRawParameterValue(ParameterIds::isAmp1)),
      irSelection(*parameters.getRawParameterValue(ParameterIds::irSelection)), ampModels(models), modelIndex(index),
      ampStage(amp), cabinets(cabinetLibrary), stateReplacements(replacements)
{
}

void HostAutomationFollower::start()
{
    lastIrSelection = irSelection.load();
    lastSettledTicket = stateReplacements.ticket();
}

void HostAutomationFollower::followChanges()
{
    const auto ticket = stateReplacements.ticket();
    const float gain = ampGain.load();
    const float amp = isAmp1.load();
    const float cabinet = irSelection.load();
    // NaN never equals itself, so the first block chooses the amp model of the values it finds. A pair read
    // while a replacement writes it may name a model nobody chose: it waits for the settled pair.
    if (stateReplacements.settledSince(ticket))
    {
        const bool replaced = ticket != lastSettledTicket;
        if (replaced || !(gain == lastAmpGain && amp == lastIsAmp1))
        {
            chooseAmp(amp, gain, replaced);
            lastAmpGain = gain;
            lastIsAmp1 = amp;
        }
        lastSettledTicket = ticket;
    }
    if (!(cabinet == lastIrSelection))
        cabinets.followHostSelection(cabinet);
    lastIrSelection = cabinet;
}

void HostAutomationFollower::chooseAmp(float amp1, float gain, bool replacesState)
{
    const auto choice = AmpChoice::of(amp1, gain, ampModels.size());
    modelIndex.store(choice.index);
    // An entry that failed to load is never chosen: the model that plays keeps playing.
    if (choice.index >= 0 && choice.index < static_cast<int>(ampModels.size()))
        if (const auto& model = ampModels[static_cast<size_t>(choice.index)]; model != nullptr)
            ampStage.choose(model, choice.fade, replacesState);
}
