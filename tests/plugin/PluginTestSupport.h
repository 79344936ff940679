#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include "plugin/KezNeuralDsp.h"
#include "plugin/ModelFile.h"
#include "plugin/ParameterIds.h"

namespace kez::test
{
// JUCE itself is set up for every test by the environment in juce_environment.cpp; this states the need.
inline void ensureJuceIsInitialised() { ASSERT_NE(juce::MessageManager::getInstanceWithoutCreating(), nullptr); }

// A one-tap model file whose single weight scales the signal; the weight is written as the caller gives it.
inline std::string scalingModelFile(const std::string& weightText)
{
    return R"({"version": "0.7.0", "architecture": "Linear", "config": {"receptive_field": 1, "bias": false},)"
           R"( "weights": [)" +
           weightText + R"(], "sample_rate": 48000})";
}

// Ready to run blocks of up to 16384 frames, as the processor's preparation leaves a model.
inline std::shared_ptr<KezNeuralDsp> scalingModel(const std::string& weightText)
{
    const auto text = scalingModelFile(weightText);
    auto holder = Utility::createModelFromFile(text.data(), static_cast<int>(text.size()));
    if (holder != nullptr)
        holder->model->Reset(48000.0, 16384);
    return holder;
}

// A host's transport as the processor sees it: no position at all, or a fixed position with or without a tempo.
class FixedPlayHead : public juce::AudioPlayHead
{
public:
    explicit FixedPlayHead(std::optional<PositionInfo> info) : position(std::move(info)) {}
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (position.has_value())
            return *position;
        return {};
    }

    static FixedPlayHead atTempo(double bpm)
    {
        PositionInfo info;
        info.setBpm(bpm);
        return FixedPlayHead{info};
    }

private:
    std::optional<PositionInfo> position;
};

// A host that sends its position only in some blocks, as LV2 hosts send one only when the transport changes:
// every period-th block from the first, or with a period of 0 the first block alone. In the other blocks the
// play head is there and gives no position.
class IntermittentPlayHead : public juce::AudioPlayHead
{
public:
    IntermittentPlayHead(FixedPlayHead source, int everyNthBlock) : position(std::move(source)), period(everyNthBlock)
    {
    }
    void startBlock(int block) { giving = period == 0 ? block == 0 : block % period == 0; }
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (giving)
            return position.getPosition();
        return {};
    }

private:
    FixedPlayHead position;
    int period;
    bool giving = false;
};

inline float parameterValue(juce::AudioProcessorValueTreeState& tree, const char* id)
{
    return tree.getRawParameterValue(id)->load();
}

inline void setParameter(juce::AudioProcessorValueTreeState& tree, const char* id, float value)
{
    auto* parameter = tree.getParameter(id);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

// Every stage with state in the path: compressor, chorus, delay and reverb half way, and the gate open
// to quiet playing.
inline void turnEveryStageOn(juce::AudioProcessorValueTreeState& tree)
{
    for (const auto& [id, value] : {std::pair{ParameterIds::compressor, 0.5f}, std::pair{ParameterIds::chorusMix, 0.5f},
                                    std::pair{ParameterIds::delayMix, 0.5f}, std::pair{ParameterIds::reverb, 0.5f},
                                    std::pair{ParameterIds::noiseGate, -70.0f}})
        setParameter(tree, id, value);
}
} // namespace kez::test
