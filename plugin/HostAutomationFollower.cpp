#include "plugin/HostAutomationFollower.h"

#include "plugin/ParameterIds.h"

HostAutomationFollower::HostAutomationFollower(juce::AudioProcessorValueTreeState& parameters,
                                               std::function<void()> ampSelection, std::function<void()> factoryCabinet)
    : ampGain(*parameters.getRawParameterValue(ParameterIds::ampGain)),
      isAmp1(*parameters.getRawParameterValue(ParameterIds::isAmp1)),
      irSelection(*parameters.getRawParameterValue(ParameterIds::irSelection)), selectAmp(std::move(ampSelection)),
      followFactoryCabinet(std::move(factoryCabinet))
{
}

HostAutomationFollower::~HostAutomationFollower() { stopTimer(); }

void HostAutomationFollower::start()
{
    lastAmpGain = ampGain.load();
    lastIsAmp1 = isAmp1.load();
    lastIrSelection = irSelection.load();
    startTimer(intervalMilliseconds);
}

void HostAutomationFollower::followChanges()
{
    const float gain = ampGain.load();
    const float amp = isAmp1.load();
    const float cabinet = irSelection.load();
    // A change the editor or a state restore has applied already is applied once more, to the same effect.
    if (gain != lastAmpGain || amp != lastIsAmp1)
        selectAmp();
    if (cabinet != lastIrSelection)
        followFactoryCabinet();
    lastAmpGain = gain;
    lastIsAmp1 = amp;
    lastIrSelection = cabinet;
}
