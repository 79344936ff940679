#include "plugin/CabinetLibrary.h"

#include <BinaryData.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include "plugin/CabinetFileProblem.h"
#include "plugin/FactoryIR.h"
#include "plugin/MessageThreadAccess.h"
#include "plugin/ParameterIds.h"

namespace
{
std::shared_ptr<dsp::ImpulseResponse> renderFor(const dsp::ImpulseResponse& source, double sampleRate)
{
    return std::make_shared<dsp::ImpulseResponse>(source.GetRawData(), sampleRate);
}

double fileSampleRate(const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    if (const std::unique_ptr<juce::AudioFormatReader> reader{formats.createReaderFor(file)})
        return reader->sampleRate;
    return 48000.0;
}
} // namespace

CabinetLibrary::CabinetLibrary(juce::AudioProcessorValueTreeState& parameterTree, const std::atomic<double>& hostRate)
    : parameters(parameterTree), hostSampleRate(hostRate)
{
    factoryIRs.resize(numFactoryIRs);
    factoryIRSources.resize(numFactoryIRs);
    for (int index = 1; index <= numFactoryIRs; ++index)
        loadIR(index);

    customIRBox.setTextWhenNothingSelected("Custom IRs");
    factoryIRBox.setTextWhenNothingSelected("Factory IRs");
    for (int index = 1; index <= numFactoryIRs; ++index)
    {
        const auto name = "Kez " + juce::String(index);
        factoryIRBox.addItem(name, index);
        factoryIRNames.add(name);
    }
    factoryIRBox.addItem("Off", numFactoryIRs + 1);
    factoryIRNames.add("Off");
    mirrorChosenList();
    parameters.state.addListener(this);
}

CabinetLibrary::~CabinetLibrary() { parameters.state.removeListener(this); }

void CabinetLibrary::valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier& property)
{
    if (property == juce::Identifier("lastTouchedDropdown"))
        mirrorChosenList();
}

void CabinetLibrary::valueTreeRedirected(juce::ValueTree&) { mirrorChosenList(); }

void CabinetLibrary::mirrorChosenList()
{
    factoryListChosen = static_cast<bool>(parameters.state.getProperty("lastTouchedDropdown", true));
}

void CabinetLibrary::loadIR(int index)
{
    const auto name = "Kez_" + juce::String(index) + "_bin";
    int size = 0;
    const char* data = BinaryData::getNamedResource(name.toRawUTF8(), size);
    dsp::ImpulseResponse::IRData raw;
    if (!Utility::readFactoryIR(data, size, raw))
        return;
    const auto slot = static_cast<size_t>(index - 1);
    factoryIRSources[slot] = std::make_shared<dsp::ImpulseResponse>(raw, 48000.0);
    factoryIRs[slot] = std::make_shared<dsp::ImpulseResponse>(raw, factoryRate);
}

void CabinetLibrary::resampleFactoryIRs(double sampleRate)
{
    if (sampleRate <= 0.0 || sampleRate == factoryRate || factoryIRs.empty() || factoryIRSources.empty())
        return;
    const MessageThreadAccess access;
    factoryRate = sampleRate;
    const auto count = std::min({factoryIRs.size(), factoryIRSources.size(), static_cast<size_t>(numFactoryIRs)});
    for (size_t j = 0; j < count; ++j)
        if (factoryIRSources[j] != nullptr)
            factoryIRs[j] = renderFor(*factoryIRSources[j], sampleRate);
}

void CabinetLibrary::resampleUserIRs(double sampleRate)
{
    const MessageThreadAccess access;
    const auto count = std::min(userIRs.size(), userIRSources.size());
    for (size_t j = 0; j < count; ++j)
        if (userIRSources[j] != nullptr)
            userIRs[j] = renderFor(*userIRSources[j], sampleRate);
}

juce::StringArray CabinetLibrary::loadUserIRsFromDirectory(const juce::String& path)
{
    const MessageThreadAccess access;
    juce::StringArray names;
    const juce::File chosen = juce::File::isAbsolutePath(path) ? juce::File(path) : juce::File();
    if (path.isEmpty() || !chosen.exists() || chosen.isDirectory())
    {
        cabinetStage.bypassUntilNextPublication();
        return names;
    }
    const auto folder = chosen.getParentDirectory();
    if (!folder.isDirectory())
        return names;
    auto files = folder.findChildFiles(juce::File::findFiles, false, "*.wav");
    if (files.isEmpty())
        return names;
    std::sort(files.begin(), files.end(),
              [](const juce::File& a, const juce::File& b)
              { return a.getFileNameWithoutExtension().compareIgnoreCase(b.getFileNameWithoutExtension()) < 0; });

    const auto count = static_cast<size_t>(files.size());
    userIRs.resize(count);
    userIRSources.resize(count);
    userIRFiles.resize(count);
    customIRBox.clear(juce::dontSendNotification);
    for (size_t k = 0; k < count; ++k)
    {
        const auto& file = files.getReference(static_cast<int>(k));
        const auto name = file.getFileNameWithoutExtension();
        customIRBox.addItem(name, static_cast<int>(k) + 1);
        names.add(name);
        const double rate = fileSampleRate(file);
        const auto fullPath = file.getFullPathName();
        userIRs[k] = std::make_shared<dsp::ImpulseResponse>(fullPath.toRawUTF8(), rate);
        userIRSources[k] = std::make_shared<dsp::ImpulseResponse>(fullPath.toRawUTF8(), rate);
        userIRFiles[k] = fullPath;
    }
    customIRBox.addItem("Off", static_cast<int>(count) + 1);
    names.add("Off");
    return names;
}

void CabinetLibrary::publishIR(const IRList& list, int index)
{
    if (index >= 0 && index < static_cast<int>(list.size()))
    {
        const auto& entry = list[static_cast<size_t>(index)];
        if (entry != nullptr && !Utility::canPlayAsCabinet(*entry))
            return;
        cabinetStage.publish(entry);
        cabinetStage.irOn = true;
    }
    else
    {
        cabinetStage.irOn = false;
    }
}

juce::String CabinetLibrary::userIRProblem(int index) const
{
    const auto position = static_cast<size_t>(index);
    if (index < 0 || position >= userIRSources.size() || position >= userIRs.size())
        return {};
    const auto& source = userIRSources[position];
    const auto& entry = userIRs[position];
    // The reader's word on the file, kept by its source only, and what the file plays at the host's rate.
    return source == nullptr || entry == nullptr ? juce::String()
                                                 : Utility::cabinetFileProblem(source->GetStatus(), *entry);
}

void CabinetLibrary::selectFactoryIR()
{
    const int index = static_cast<int>(parameters.getRawParameterValue(ParameterIds::irSelection)->load());
    factoryIRBox.setSelectedId(index + 1, juce::dontSendNotification);
    publishIR(factoryIRs, index);
}

void CabinetLibrary::selectUserIRFromState(const juce::String& path, const bool off)
{
    const auto found = std::find(userIRFiles.begin(), userIRFiles.end(), path);
    // A file moved or deleted since, or its folder: nothing of the user's plays, as for a refused file.
    if (found == userIRFiles.end())
    {
        cabinetStage.bypassUntilNextPublication();
        return;
    }
    const auto position = static_cast<int>(std::distance(userIRFiles.begin(), found));
    if (const auto problem = userIRProblem(position); problem.isNotEmpty() && !off)
    {
        // As for a deleted file: the cabinet is bypassed, and the list shows it off. The state keeps
        // naming the file, so that a session whose file is saved again as a usable one plays it again.
        refusedFile = RefusedCabinetFile{path, problem};
        cabinetStage.bypassUntilNextPublication();
        customIRBox.setSelectedId(customIRBox.getNumItems(), juce::dontSendNotification);
        return;
    }
    customIRBox.setSelectedId(off ? customIRBox.getNumItems() : position + 1, juce::dontSendNotification);
    // Published here as well, so the choice plays without an editor (offline render, project load).
    publishIR(userIRs, off ? -1 : position);
}

void CabinetLibrary::followHostSelection(float selection)
{
    if (!factoryListChosen.load())
        return;
    const int index = static_cast<int>(selection);
    if (index >= 0 && index < static_cast<int>(factoryIRs.size()))
    {
        cabinetStage.choose(factoryIRs[static_cast<size_t>(index)]);
        cabinetStage.irOn = true;
    }
    else
    {
        cabinetStage.irOn = false;
    }
}

void CabinetLibrary::forgetUserIRs()
{
    userIRs.clear();
    userIRSources.clear();
    userIRFiles.clear();
    customIRBox.clear(juce::dontSendNotification);
}

void CabinetLibrary::restoreIRFromState()
{
    const MessageThreadAccess access;
    refusedFile.reset();
    auto state = parameters.state;
    const auto custom = state.getProperty("customIR", "").toString();
    // The user list is the folder of the file the state names, and empty when the state names no file that is
    // there: the same state shows the same row, whatever was shown before it arrived.
    forgetUserIRs();
    juce::StringArray names;
    if (juce::File::isAbsolutePath(custom) && juce::File(custom).existsAsFile())
    {
        names = loadUserIRsFromDirectory(custom);
        resampleUserIRs(hostSampleRate.load());
    }
    userIRNames = factoryIRNames;
    userIRNames.addArray(names);

    const bool factoryChosen = static_cast<bool>(state.getProperty("lastTouchedDropdown", true));
    lastTouchedIRBox = factoryChosen ? &factoryIRBox : &customIRBox;
    if (!state.hasProperty("lastTouchedDropdown"))
        state.setProperty("lastTouchedDropdown", true, nullptr);

    if (factoryChosen)
    {
        selectFactoryIR();
        if (customIRBox.getNumItems() > 0)
            customIRBox.setSelectedId(customIRBox.getNumItems(), juce::dontSendNotification);
        return;
    }

    // The boxes only show what the state chose: a notification would reach an open window after the state
    // it came from may have been replaced again, and write its selection back into the newer state.
    factoryIRBox.setSelectedId(factoryIRBox.getNumItems(), juce::dontSendNotification);
    if (custom.isNotEmpty())
    {
        selectUserIRFromState(custom, static_cast<bool>(state.getProperty("customIrOff", false)));
        return;
    }

    // The user list chosen without a file named: the list is empty, so nothing of the user's can play.
    cabinetStage.bypassUntilNextPublication();
}
