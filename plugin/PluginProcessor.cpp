#include "plugin/PluginProcessor.h"

#include <BinaryData.h>

#include "gui/PluginEditor.h"
#include "plugin/AmpChoice.h"
#include "plugin/AmpModelTable.h"
#include "plugin/BypassDelay.h"
#include "plugin/CabinetLibrary.h"
#include "plugin/Constants.h"
#include "plugin/ParameterHelper.h"
#include "plugin/SignalChain.h"

EqAudioProcessor::EqAudioProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      apvts(*this, nullptr, "ZAZivaveVav", Utility::ParameterHelper::createParameterLayout()),
      cabinets(std::make_unique<CabinetLibrary>(apvts, hostSampleRate)),
      chain(std::make_unique<SignalChain>(apvts, cabinets->stage())), bypassDelay(std::make_unique<BypassDelay>()),
      ampStage(chain->amp()), tuner(chain->tunerAnalysis()), factoryIRs(cabinets->factoryIRs),
      userIRs(cabinets->userIRs), userIRSources(cabinets->userIRSources), userIRFiles(cabinets->userIRFiles),
      factoryIRNames(cabinets->factoryIRNames), userIRNames(cabinets->userIRNames),
      pendingIR(cabinets->stage().pendingIR), irOn(cabinets->stage().irOn), factoryIRBox(cabinets->factoryIRBox),
      customIRBox(cabinets->customIRBox), lastTouchedIRBox(cabinets->lastTouchedIRBox),
      presetFadeRequested(chain->presetFadeRequested), tunerEnabled(chain->tunerEnabled), tunerShown(chain->tunerShown),
      tunerReferencePitch(chain->tunerReferencePitch),
      hostAutomation(apvts, ampModels, modelIndex, ampStage, *cabinets, stateReplacements)
{
    auto state = apvts.state;
    state.setProperty("presetName", "", nullptr);
    state.setProperty("version", "1.0.1", nullptr);
    state.setProperty("presetPath", "", nullptr);
    if (!state.hasProperty("currentFxMode"))
        state.setProperty("currentFxMode", static_cast<int>(chorusMode), nullptr);
    for (size_t i = 0; i < presetSlotNames.size(); ++i)
        presetSlotNames[i].set(Constants::factoryPresets[static_cast<int>(i)]);
    presetManager = std::make_unique<Service::PresetManager>(apvts, stateReplacements);

    ampModels = Utility::buildAmpModelTable();

    // Until a state or preset selects one, the model of the default gain plays first.
    const auto initialIndex =
        static_cast<int>((apvts.getRawParameterValue(ParameterIds::ampGain)->load() - 1.0f) * 2.0f);
    if (initialIndex >= 0 && initialIndex < static_cast<int>(ampModels.size()) &&
        ampModels[static_cast<size_t>(initialIndex)] != nullptr)
        ampStage.setInitialModel(ampModels[static_cast<size_t>(initialIndex)]);
    else if (ampModels.front() != nullptr)
        ampStage.setInitialModel(ampModels.front());

    presetManager->installFactoryPresets();
    presetManager->loadPreset(Constants::factoryPresets[0]);
    state = apvts.state;
    state.setProperty("version", "1.0.1", nullptr);
    state.setProperty("presetPath", "", nullptr);
    adoptFxModeFromState();

    setAmp();
    restoreIRFromState();
    restoreIRFromState();
    hostAutomation.start();
}

EqAudioProcessor::~EqAudioProcessor() = default;

void EqAudioProcessor::prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock)
{
    hostSampleRate = sampleRate;
    chain->prepare(sampleRate, getTotalNumOutputChannels());
    // The amp path's delay is fixed by the rate; the bypassed path delays by the same amount.
    const int latency = ampStage.latencySamples();
    bypassDelay->prepare(latency);
    setLatencySamples(latency);

    resampleFactoryIRs(sampleRate);
    resampleUserIRs(sampleRate);
    // The amp stage hands a model no longer block than this, whatever the host sends.
    Utility::prepareAmpModelTable(ampModels, sampleRate,
                                  AmpStage::modelBlockSizeFor(sampleRate, maximumExpectedSamplesPerBlock));
    setAmp();
    restoreIRFromState();
}

void EqAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;
    const int numSamples = buffer.getNumSamples();
    for (int channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
        buffer.clear(channel, 0, numSamples);
    // Before the empty-block check: hosts deliver parameter changes in empty blocks too.
    hostAutomation.followChanges();

    if (numSamples == 0)
    {
        chain->dropMetersToFloor();
        return;
    }
    const int numInputs = std::min(getTotalNumInputChannels(), buffer.getNumChannels());
    const int numOutputs = std::min(getTotalNumOutputChannels(), buffer.getNumChannels());
    bypassDelay->remember(buffer, numInputs);
    const auto tempo = hostTempo();
    // The chain's work buffers hold maxBlockSize samples: longer host blocks run in pieces.
    for (int start = 0; start < numSamples; start += SignalChain::maxBlockSize)
    {
        SignalChain::Chunk chunk{buffer,    start,      std::min(SignalChain::maxBlockSize, numSamples - start),
                                 numInputs, numOutputs, tempo};
        chain->processChunk(chunk);
    }
}

void EqAudioProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    bypassDelay->process(buffer, std::min(getTotalNumInputChannels(), buffer.getNumChannels()),
                         std::min(getTotalNumOutputChannels(), buffer.getNumChannels()));
}

double EqAudioProcessor::getTailLengthSeconds() const
{
    return chain->tailSeconds(hostSampleRate.load(), getPlayHead() != nullptr);
}

std::optional<double> EqAudioProcessor::hostTempo()
{
    // LV2 hosts send a position only when the transport changes, and the blocks between carry none: the last
    // one holds. A position without a tempo (a standalone player, for example) plays at 120 BPM; only a host
    // that has never given a position bypasses the delay.
    if (auto* currentPlayHead = getPlayHead())
        if (const auto position = currentPlayHead->getPosition())
            lastHostTempo = position->getBpm().orFallback(defaultTempo);
    return lastHostTempo;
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

// The Standalone's window keeps JUCE's own title bar: its Options button (audio settings, saved states) sits in
// that bar, and a native title bar leaves the button no height.
juce::AudioProcessorEditor* EqAudioProcessor::createEditor() { return new EqAudioProcessorEditor(*this, apvts); }

void EqAudioProcessor::adoptFxModeFromState()
{
    const int stored = apvts.state.getProperty("currentFxMode", static_cast<int>(chorusMode));
    if (stored == formerChorusMode)
        setFxMode(chorusMode);
    else
        fxMode = stored;
}

void EqAudioProcessor::setFxMode(FxMode mode)
{
    fxMode = static_cast<int>(mode);
    apvts.state.setProperty("currentFxMode", static_cast<int>(mode), nullptr);
}

void EqAudioProcessor::setEqBandQs() { chain->setEqBandQs(); }

void EqAudioProcessor::getStateInformation(juce::MemoryBlock& destData) { StateRestore::save(*this, destData); }

void EqAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    StateRestore::restore(*this, data, sizeInBytes);
}

void EqAudioProcessor::setAmp()
{
    // The audio thread takes the model of these values from the table at its next block, as it does
    // for any change of them; here the index is noted and a whole or half step asks the host to fade.
    const auto choice = AmpChoice::of(apvts.getRawParameterValue(ParameterIds::isAmp1)->load(),
                                      apvts.getRawParameterValue(ParameterIds::ampGain)->load(), ampModels.size());
    modelIndex.exchange(choice.index);
    if (choice.fade)
        if (auto* smooth = apvts.getParameter(ParameterIds::ampSmooth))
            smooth->setValueNotifyingHost(1.0f);
}

void EqAudioProcessor::loadIR(int index, double) { cabinets->loadIR(index); }
void EqAudioProcessor::resampleFactoryIRs(double sampleRate) { cabinets->resampleFactoryIRs(sampleRate); }
void EqAudioProcessor::resampleUserIRs(double sampleRate) { cabinets->resampleUserIRs(sampleRate); }
juce::StringArray EqAudioProcessor::loadUserIRsFromDirectory(const juce::String& path)
{
    return cabinets->loadUserIRsFromDirectory(path);
}
void EqAudioProcessor::restoreIRFromState() { cabinets->restoreIRFromState(); }
void EqAudioProcessor::publishIR(const std::vector<std::shared_ptr<dsp::ImpulseResponse>>& list, int index)
{
    cabinets->publishIR(list, index);
}
juce::String EqAudioProcessor::userIRProblem(int index) const { return cabinets->userIRProblem(index); }
const std::optional<RefusedCabinetFile>& EqAudioProcessor::refusedCabinetFile() const
{
    return cabinets->refusedStateFile();
}

float EqAudioProcessor::getInputLevel() const { return chain->getInputLevel(); }
float EqAudioProcessor::getOutputLevel() const { return chain->getOutputLevel(); }
uint32_t EqAudioProcessor::getPresetFadeLength() const { return chain->getPresetFadeLength(); }
int EqAudioProcessor::getGainRampLength() const { return chain->getGainRampLength(); }
int EqAudioProcessor::getTunerMuteRampLength() const { return chain->getTunerMuteRampLength(); }
int EqAudioProcessor::getMeterRampLength() const { return chain->getMeterRampLength(); }
bool EqAudioProcessor::hasChorusUnit() const { return chain->getChorusUnit() != nullptr; }
const SuperChorus& EqAudioProcessor::getChorusUnit() const { return *chain->getChorusUnit(); }
int EqAudioProcessor::getReverbWritePosition() const { return chain->getReverbWritePosition(); }
const dsp::ImpulseResponse* EqAudioProcessor::getPlayingCabinet() const { return cabinets->stage().getPlaying(); }

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new EqAudioProcessor(); }
