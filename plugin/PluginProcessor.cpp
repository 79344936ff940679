#include "plugin/PluginProcessor.h"

#include <BinaryData.h>

#include "gui/PluginEditor.h"
#include "neural/builtin_architectures.h"
#include "plugin/Constants.h"
#include "plugin/ModelFile.h"
#include "plugin/ParameterHelper.h"

namespace
{
juce::AudioParameterBool& boolParameter(juce::AudioProcessorValueTreeState& tree, const char* id)
{
    auto* parameter = dynamic_cast<juce::AudioParameterBool*>(tree.getParameter(id));
    jassert(parameter != nullptr);
    return *parameter;
}

juce::String gainText(double gain) { return juce::String(gain, 1).replaceCharacter('.', '_'); }
} // namespace

EqAudioProcessor::EqAudioProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      apvts(*this, nullptr, "ZAZivaveVav", Utility::ParameterHelper::createParameterLayout()),
      ampStage(boolParameter(apvts, "amp smooth"))
{
    setEqBandQs();
    auto state = apvts.state;
    state.setProperty("presetName", "", nullptr);
    state.setProperty("version", "1.0.1", nullptr);
    state.setProperty("presetPath", "", nullptr);
    if (!state.hasProperty("currentFxMode"))
        state.setProperty("currentFxMode", static_cast<int>(chorusMode), nullptr);
    for (size_t i = 0; i < presetSlotNames.size(); ++i)
        presetSlotNames[i].set(Constants::factoryPresets[static_cast<int>(i)]);
    presetManager = std::make_unique<Service::PresetManager>(apvts);

    compressorUnit = std::make_unique<KezOpticalCompressor>();
    neural::register_builtin_architectures();

    ampModels.resize(numAmpModels);
    unsigned long slot = 0;
    for (int amp = 1; amp <= 2; ++amp)
        for (int step = 0; step < 19; ++step)
            loadModel(amp, 1.0 + 0.5 * step, slot++);

    factoryIRs.resize(numFactoryIRs);
    factoryIRSources.resize(numFactoryIRs);
    for (int index = 1; index <= static_cast<int>(numFactoryIRs); ++index)
        loadIR(index, 48000.0);

    // Until a state or preset selects one, the model of the default gain plays first.
    const auto initialIndex = static_cast<int>((apvts.getRawParameterValue("amp gain")->load() - 1.0f) * 2.0f);
    if (initialIndex >= 0 && initialIndex < static_cast<int>(ampModels.size()) &&
        ampModels[static_cast<size_t>(initialIndex)] != nullptr)
        ampStage.setInitialModel(ampModels[static_cast<size_t>(initialIndex)]);
    else if (ampModels.front() != nullptr)
        ampStage.setInitialModel(ampModels.front());

    gateTrigger.AddListener(&gateGain);

    customIRBox.setTextWhenNothingSelected("Custom IRs");
    factoryIRBox.setTextWhenNothingSelected("Factory IRs");
    for (int index = 1; index <= static_cast<int>(numFactoryIRs); ++index)
    {
        const auto name = "Kez " + juce::String(index);
        factoryIRBox.addItem(name, index);
        factoryIRNames.add(name);
    }
    factoryIRBox.addItem("Off", static_cast<int>(numFactoryIRs) + 1);
    factoryIRNames.add("Off");

    presetManager->installFactoryPresets();
    presetManager->loadPreset(Constants::factoryPresets[0]);
    state = apvts.state;
    state.setProperty("version", "1.0.1", nullptr);
    state.setProperty("presetPath", "", nullptr);
    if (state.hasProperty("currentFxMode"))
        fxMode = static_cast<int>(state.getProperty("currentFxMode"));
    if (fxMode == 3)
        setFxMode(chorusMode);

    setAmp();
    restoreIRFromState();

    inputGainValue = apvts.getRawParameterValue("input gain");
    outputGainValue = apvts.getRawParameterValue("output gain");
    noiseGateValue = apvts.getRawParameterValue("noise gate");
    eq1Value = apvts.getRawParameterValue("eq1");
    eq2Value = apvts.getRawParameterValue("eq2");
    compressorValue = apvts.getRawParameterValue("compressor");
    chorusMixValue = apvts.getRawParameterValue("chorus mix");
    delayMixValue = apvts.getRawParameterValue("delay mix");
    reverbValue = apvts.getRawParameterValue("reverb");

    restoreIRFromState();
}

EqAudioProcessor::~EqAudioProcessor() = default;

void EqAudioProcessor::prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock)
{
    toneControl.prepare(sampleRate);
    setEqBandQs();
    if (compressorUnit != nullptr)
        compressorUnit->prepare(sampleRate, std::max(1, getTotalNumOutputChannels()));

    gainRampLength = static_cast<int>(std::floor(static_cast<double>(0.2f) * sampleRate));
    inputGainSmoother.reset(gainRampLength);
    outputGainSmoother.reset(gainRampLength);

    presetFadeLength = static_cast<uint32_t>(0.5 * sampleRate);
    inputMeter.prepare(sampleRate);
    outputMeter.prepare(sampleRate);
    reverb.prepare(sampleRate);
    hostSampleRate = sampleRate;

    ampStage.prepare(sampleRate);
    resampleFactoryIRs(sampleRate);
    resampleUserIRs(sampleRate);
    for (const auto& holder : ampModels)
    {
        if (holder == nullptr)
            continue;
        holder->sampleRate = sampleRate;
        holder->maxBlockSize = maximumExpectedSamplesPerBlock;
        if (holder->model != nullptr)
            holder->model->Reset(sampleRate, maximumExpectedSamplesPerBlock);
    }
    setAmp();
    restoreIRFromState();

    tuner.prepare(sampleRate);
    tunerMuteRampLength = static_cast<int>(std::floor(0.03 * sampleRate));
    tunerMuteSmoother.reset(tunerMuteRampLength);
    tunerMuteSmoother.setCurrentAndTargetValue(tunerShown ? 0.0f : 1.0f);

    chorus.prepare(sampleRate);
    // Both delay units run whenever the output is stereo, whatever the input layout.
    delays.prepare(sampleRate);
}

bool EqAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto output = layouts.getMainOutputChannelSet();
    const auto input = layouts.getMainInputChannelSet();
    if (output != mono && output != stereo)
        return false;
    if (input != mono && input != stereo)
        return false;
    return !(input == stereo && output == mono);
}

juce::AudioProcessorEditor* EqAudioProcessor::createEditor()
{
    if (wrapperType == wrapperType_Standalone && juce::TopLevelWindow::getNumTopLevelWindows() == 1)
        juce::TopLevelWindow::getTopLevelWindow(0)->setUsingNativeTitleBar(true);
    return new EqAudioProcessorEditor(*this, apvts);
}

void EqAudioProcessor::setFxMode(FxMode mode)
{
    fxMode = static_cast<int>(mode);
    apvts.state.setProperty("currentFxMode", static_cast<int>(mode), nullptr);
}

void EqAudioProcessor::getStateInformation(juce::MemoryBlock& destData) { StateRestore::save(*this, destData); }

void EqAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    StateRestore::restore(*this, data, sizeInBytes);
}

void EqAudioProcessor::loadModel(int amp, double gain, unsigned long slot)
{
    if (slot >= ampModels.size())
        return;
    const auto name = "AMP" + juce::String(amp) + "GAIN" + gainText(gain) + "_wav_model";
    int size = 0;
    const char* data = BinaryData::getNamedResource(name.toRawUTF8(), size);
    ampModels[slot] = Utility::createModelFromFile(data, size);
}

void EqAudioProcessor::setAmp()
{
    const bool isAmp1 = apvts.getRawParameterValue("is amp 1")->load() > 0.5f;
    const int base = isAmp1 ? 0 : static_cast<int>(ampModels.size() / 2);
    const float gain = apvts.getRawParameterValue("amp gain")->load();
    float whole = 0.0f;
    const float fraction = std::modf(gain, &whole);
    modelIndex.exchange(base + static_cast<int>((gain - 1.0f) * 2.0f));

    if (fraction == 0.0f || fraction == 0.5f)
        if (auto* smooth = apvts.getParameter("amp smooth"))
            smooth->setValueNotifyingHost(1.0f);

    const int index = modelIndex.load();
    if (index >= 0 && index < static_cast<int>(ampModels.size()) && ampModels[static_cast<size_t>(index)] != nullptr)
        ampStage.publish(ampModels[static_cast<size_t>(index)]);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new EqAudioProcessor(); }
