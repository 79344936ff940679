/*
 * Keeps presets as XML files in one folder and turns them into the plug-in's state. presetFile
 * turns a preset name into a file only in that folder and refuses names that could point
 * elsewhere. Loading parses a user file, or an embedded factory resource, into a tree of the
 * state's own type, then replaces the state while keeping a few properties across the change.
 * currentPreset is bound to the state's presetName property and is bound again when the tree is
 * redirected. Listing shows the factory names first, then the user files from newest to oldest.
 */
#include "plugin/PresetManager.h"

#include <BinaryData.h>

#include <algorithm>
#include <vector>

#if JUCE_LINUX
#include <fcntl.h>
#include <sys/stat.h>
#endif

#include "plugin/Constants.h"
#include "plugin/StateBlock.h"

namespace Service
{
namespace
{
// File names are limited to 255 bytes; the name keeps room for its extension.
constexpr size_t maxNameBytes = 255 - 8;

// On Linux, presets go in the user's documents folder; on other systems, in the shared documents
// folder, inside two nested folders.
juce::File presetFolder()
{
    // The shared documents folder of Linux is /opt, which users cannot write.
#if JUCE_LINUX
    const auto documents = juce::File::getSpecialLocation(juce::File::userDocumentsDirectory);
#else
    const auto documents = juce::File::getSpecialLocation(juce::File::commonDocumentsDirectory);
#endif
    return documents.getChildFile("Brennik DSP").getChildFile(juce::String("Kez") + " Presets");
}

// Refuses control characters, DEL and both slashes, since a slash would turn the name into a path.
bool isUnsafeCharacter(juce::juce_wchar c) { return c < 0x20 || c == 0x7f || c == '/' || c == '\\'; }

// Other programs' extensions are short ASCII words that start with a letter (".txt", ".wav", ".mp3"). Text after
// a dot that is empty, starts with a digit, holds a space or another character, or is longer, belongs to a name
// such as a version number.
bool looksLikeFileExtension(const juce::String& text)
{
    // "Clean.wav" yields "wav", which counts as an extension. "Lead v2.1" yields "1", which starts
    // with a digit and so stays part of the name.
    constexpr int longestExtension = 4;
    return text.isNotEmpty() && text.length() <= longestExtension && !juce::CharacterFunctions::isDigit(text[0]) &&
           text.containsOnly("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
}

// Birth time in whole milliseconds where the file system keeps one, else the status-change time.
juce::int64 creationMillis(const juce::File& file)
{
#if JUCE_LINUX
    struct statx info = {};
    // A failed call gives 0, which sorts that file last in getAllPresets.
    if (statx(AT_FDCWD, file.getFullPathName().toRawUTF8(), 0, STATX_BTIME | STATX_CTIME, &info) != 0)
        return 0;
    const auto& time = (info.stx_mask & STATX_BTIME) != 0 ? info.stx_btime : info.stx_ctime;
    return static_cast<juce::int64>(time.tv_sec) * 1000 + time.tv_nsec / 1000000;
#else
    return file.getCreationTime().toMilliseconds();
#endif
}

// The embedded XML of factory preset index (from 0), or nothing.
juce::String embeddedFactoryPreset(int index)
{
    // Index 0 reads the resource "_1_preset".
    const auto resourceName = "_" + juce::String(index + 1) + "_preset";
    int size = 0;
    const char* data = BinaryData::getNamedResource(resourceName.toRawUTF8(), size);
    // A missing or empty resource gives an empty string, which installFactoryPresets skips.
    if (data == nullptr || size <= 0)
        return {};
    return juce::String::fromUTF8(data, size);
}

// These properties survive a preset load: applyPreset saves them before the state is replaced and
// writes them back after.
const juce::Identifier carriedOverProperties[] = {"bufferSizeInitialized", "size", "p1n", "p2n", "p3n", "p4n", "p5n"};
} // namespace

// Chosen once at static initialisation; setDefaultDirectory can change it later.
juce::File PresetManager::defaultDirectory = presetFolder();
const juce::String PresetManager::extension{"preset"};
const juce::String PresetManager::presetNameProperty{"presetName"};

void PresetManager::setDefaultDirectory(const juce::File& folder) { defaultDirectory = folder; }

std::optional<juce::File> PresetManager::presetFile(const juce::String& presetName)
{
    // Refuses empty names, "." and "..", names starting with a tilde, and names longer than 247
    // bytes.
    if (presetName.isEmpty() || presetName == "." || presetName == ".." || presetName.startsWithChar('~') ||
        presetName.getNumBytesAsUTF8() > maxNameBytes)
        return std::nullopt;
    for (auto p = presetName.getCharPointer(); !p.isEmpty(); ++p)
        if (isUnsafeCharacter(*p))
            return std::nullopt;
    const auto file = defaultDirectory.getChildFile(presetName + "." + extension);
    // A last check that the file really sits in the folder, whatever the name resolved to.
    if (file.getParentDirectory() != defaultDirectory)
        return std::nullopt;
    return file;
}

juce::String PresetManager::presetNameOfTypedFileName(const juce::String& typedFileName)
{
    const int dot = typedFileName.lastIndexOfChar('.');
    // "Crunch.preset.preset" loses its last part here; the loop below strips the remaining
    // ".preset" in any case and leaves "Crunch". "Lead v2.1" is kept whole.
    auto name = dot < 0 || !looksLikeFileExtension(typedFileName.substring(dot + 1)) ? typedFileName
                                                                                     : typedFileName.substring(0, dot);
    // The preset's file takes this plug-in's extension once, however often the name was typed with it.
    const auto ownExtension = "." + extension;
    while (name.endsWithIgnoreCase(ownExtension))
        name = name.dropLastCharacters(ownExtension.length());
    return name;
}

PresetManager::PresetManager(juce::AudioProcessorValueTreeState& tree, ReplacementSequence& replacements)
    : valueTreeState(tree), stateReplacements(replacements)
{
    // Creates the folder if it is missing, so later writes have a place to go.
    if (!defaultDirectory.exists())
        defaultDirectory.createDirectory();
    valueTreeState.state.addListener(this);
    currentPreset.referTo(valueTreeState.state.getPropertyAsValue(presetNameProperty, nullptr));
}

PresetManager::~PresetManager() { valueTreeState.state.removeListener(this); }

void PresetManager::valueTreeRedirected(juce::ValueTree& tree)
{
    currentPreset.referTo(tree.getPropertyAsValue(presetNameProperty, nullptr));
}

// Fails without a change when the file is missing, badly named or not parsable. A factory name
// reads the file that installFactoryPresets wrote.
bool PresetManager::loadPreset(const juce::String& presetName)
{
    const auto tree = readPreset(presetName);
    if (!tree.isValid())
        return false;
    applyPreset(presetName, tree);
    return true;
}

bool PresetManager::loadFactoryPreset(const juce::String& presetName)
{
    const auto tree = readFactoryPreset(presetName);
    if (!tree.isValid())
        return false;
    applyPreset(presetName, tree);
    return true;
}

juce::ValueTree PresetManager::readPreset(const juce::String& presetName) const
{
    const auto file = presetFile(presetName);
    if (!file.has_value() || !file->existsAsFile())
        return {};
    return toTree(file->loadFileAsString());
}

juce::ValueTree PresetManager::readFactoryPreset(const juce::String& presetName) const
{
    const int index = Constants::factoryPresets.indexOf(presetName);
    return index >= 0 ? toTree(embeddedFactoryPreset(index)) : juce::ValueTree();
}

juce::ValueTree PresetManager::toTree(const juce::String& xmlText) const
{
    const auto xml = StateBlock::parse(xmlText);
    if (xml == nullptr)
        return {};
    // A tree of another type would become the state and be refused by every later restore.
    return StateBlock::toStateTree(*xml, valueTreeState.state.getType());
}

void PresetManager::applyPreset(const juce::String& presetName, const juce::ValueTree& tree)
{
    // The kept values are read before the replacement and written back after it, so a preset never
    // overwrites them.
    std::vector<std::pair<juce::Identifier, juce::var>> kept;
    for (const auto& name : carriedOverProperties)
        if (valueTreeState.state.hasProperty(name))
            kept.emplace_back(name, valueTreeState.state.getProperty(name));

    StateBlock::replaceState(valueTreeState, tree, stateReplacements);
    for (const auto& [name, value] : kept)
        valueTreeState.state.setProperty(name, value, nullptr);
    // Writes through to the state's presetName property.
    currentPreset = presetName;
}

juce::StringArray PresetManager::getAllPresets() const
{
    juce::StringArray result{Constants::factoryPresets};
    std::vector<std::pair<juce::int64, juce::String>> userPresets;
    for (const auto& file : defaultDirectory.findChildFiles(juce::File::findFiles, false, "*." + extension))
    {
        const auto name = file.getFileNameWithoutExtension();
        if (!Constants::factoryPresets.contains(name))
            userPresets.emplace_back(creationMillis(file), name);
    }
    // Newest creation time first. The stable sort keeps the directory's order for equal times.
    std::stable_sort(userPresets.begin(), userPresets.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& entry : userPresets)
        result.add(entry.second);
    return result;
}

void PresetManager::installFactoryPresets()
{
    // Writes each embedded preset over its file every time. currentPreset ends at the last one
    // written.
    for (int i = 0; i < Constants::NUM_FACTORY_PRESETS; ++i)
    {
        const auto& name = Constants::factoryPresets[i];
        const auto text = embeddedFactoryPreset(i);
        if (text.isEmpty())
            continue;
        const auto xml = StateBlock::parse(text);
        const auto file = presetFile(name);
        if (xml != nullptr && file.has_value() && xml->writeTo(*file))
            currentPreset = name;
    }
}

bool PresetManager::savePreset(const juce::String& presetName)
{
    const auto file = presetFile(presetName);
    if (!file.has_value())
        return false;
    // A copy is saved, so the live state's presetName changes only through currentPreset after the
    // write succeeds.
    auto copy = valueTreeState.copyState();
    copy.setProperty(presetNameProperty, presetName, nullptr);
    const auto xml = copy.createXml();
    if (xml == nullptr || !xml->writeTo(*file))
        return false;
    currentPreset = presetName;
    return true;
}

bool PresetManager::deletePreset(const juce::String& presetName)
{
    const auto file = presetFile(presetName);
    if (!file.has_value() || !file->existsAsFile() || !file->deleteFile())
        return false;
    // The preset name is cleared only when the file was really deleted.
    currentPreset = juce::String();
    return true;
}
} // namespace Service
