#include "plugin/DeferredParameterNotifier.h"

namespace
{
constexpr int notificationIntervalMs = 20;
} // namespace

DeferredParameterNotifier::DeferredParameterNotifier(juce::AudioProcessorParameter& parameterToNotify)
    : parameter(parameterToNotify)
{
    startTimer(notificationIntervalMs);
}

DeferredParameterNotifier::~DeferredParameterNotifier() { stopTimer(); }

void DeferredParameterNotifier::setValue(float newValue)
{
    parameter.setValue(newValue);
    changeMarked.store(true);
}

void DeferredParameterNotifier::timerCallback()
{
    // The value read here is the latest; a change after the read marks itself again for the next call.
    if (changeMarked.exchange(false))
        parameter.sendValueChangedMessageToListeners(parameter.getValue());
}
