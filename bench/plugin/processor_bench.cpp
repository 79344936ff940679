#include <fstream>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include "bench/support/TimeInTurns.h"
#include "plugin/AmpStage.h"
#include "plugin/PluginProcessor.h"

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 128;

double residentMiB()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void setParameter(EqAudioProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.apvts.getParameter(id);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

std::unique_ptr<EqAudioProcessor> preparedProcessor()
{
    auto processor = std::make_unique<EqAudioProcessor>();
    processor->setPlayConfigDetails(2, 2, sampleRate, blockSize);
    processor->prepareToPlay(sampleRate, blockSize);
    return processor;
}

void fillTone(juce::AudioBuffer<float>& buffer, long& position)
{
    for (int i = 0; i < buffer.getNumSamples(); ++i, ++position)
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            buffer.setSample(channel, i, 0.2f * std::sin(0.03f * static_cast<float>(position % 20944)));
}

// Seconds per sample frame; the report prints it with an SI prefix (for example 25n is 25 ns).
void perSample(benchmark::State& state, int samplesPerIteration)
{
    state.counters["time_per_sample"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * samplesPerIteration,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Construction (38 models and 18 cabinets loaded) plus the first preparation (every model prewarmed),
// and the resident memory that one instance adds.
void BM_ConstructAndPrepare(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    double addedMiB = 0.0;
    for (auto _ : state)
    {
        const double before = residentMiB();
        auto processor = preparedProcessor();
        addedMiB = residentMiB() - before;
        benchmark::DoNotOptimize(processor.get());
    }
    state.counters["instance_MiB"] = addedMiB;
    const auto probe = preparedProcessor();
    state.counters["models_loaded"] = static_cast<double>(
        std::count_if(probe->ampModels.begin(), probe->ampModels.end(), [](const auto& m) { return m != nullptr; }));
}
BENCHMARK(BM_ConstructAndPrepare)->Unit(benchmark::kMillisecond)->Iterations(3);

void publishFirstModel(const EqAudioProcessor& processor, AmpStage& stage)
{
    for (const auto& model : processor.ampModels)
        if (model != nullptr)
        {
            stage.publish(model);
            return;
        }
}

// Every stage that has a setting switched on (gate, compressor, cabinet, chorus, reverb; the delay
// needs a host tempo and stays out).
void switchEveryStageOn(EqAudioProcessor& processor)
{
    setParameter(processor, "noise gate", -60.0f);
    for (const char* id : {"compressor", "chorus mix", "delay mix", "reverb"})
        setParameter(processor, id, 0.5f);
    processor.publishIR(processor.factoryIRs, 3);
}

// The amp model alone at the models' own rate: the default model of the first factory preset.
void BM_AmpModelAlone(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    auto processor = preparedProcessor();
    juce::AudioParameterBool smooth{juce::ParameterID{"amp smooth"}, "Amp Smooth", false};
    AmpStage stage{smooth};
    stage.prepare(sampleRate);
    publishFirstModel(*processor, stage);
    std::vector<double> input(blockSize), output(blockSize);
    for (int i = 0; i < blockSize; ++i)
        input[static_cast<size_t>(i)] = 0.2 * std::sin(0.03 * i);
    for (auto _ : state)
    {
        stage.process(input.data(), output.data(), blockSize);
        benchmark::DoNotOptimize(output.data());
    }
    perSample(state, blockSize);
}
BENCHMARK(BM_AmpModelAlone);

// The whole chain with every stage that has a setting switched on (gate, compressor, cabinet, chorus, reverb;
// the delay needs a host tempo and stays out).
void BM_WholeChain(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    auto processor = preparedProcessor();
    switchEveryStageOn(*processor);
    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    long position = 0;
    for (auto _ : state)
    {
        fillTone(buffer, position);
        processor->processBlock(buffer, midi);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
    perSample(state, blockSize);
}
BENCHMARK(BM_WholeChain);

// The whole chain and the amp model alone in turns, block by block: the chain's cost as a multiple of
// the model's, from one run.
void BM_ChainOverModel(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    auto processor = preparedProcessor();
    switchEveryStageOn(*processor);
    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    long position = 0;

    auto modelOwner = preparedProcessor();
    juce::AudioParameterBool smooth{juce::ParameterID{"amp smooth"}, "Amp Smooth", false};
    AmpStage stage{smooth};
    stage.prepare(sampleRate);
    publishFirstModel(*modelOwner, stage);
    std::vector<double> input(blockSize), output(blockSize);
    for (int i = 0; i < blockSize; ++i)
        input[static_cast<size_t>(i)] = 0.2 * std::sin(0.03 * i);

    kez::bench::timeInTurns(
        state, blockSize, "chain_ns",
        [&]
        {
            fillTone(buffer, position);
            processor->processBlock(buffer, midi);
            benchmark::DoNotOptimize(buffer.getReadPointer(0));
        },
        "model_ns",
        [&]
        {
            const juce::ScopedNoDenormals noDenormals;
            stage.process(input.data(), output.data(), blockSize);
            benchmark::DoNotOptimize(output.data());
        },
        "chain_over_model");
}
BENCHMARK(BM_ChainOverModel);
} // namespace
