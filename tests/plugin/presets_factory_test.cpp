/*
 * Checks what constructing EqAudioProcessor does with the factory presets. Construction writes
 * every embedded preset into PresetManager::defaultDirectory, overwriting changed files and
 * recreating missing ones. It then loads "Neo Soul" into the parameter tree with its property
 * values. When the folder cannot be created, construction still leaves the tree with its own
 * properties and lists the factory names. The last test redirects the default folder and restores
 * it afterwards, so tests that run later see the usual folder.
 */
#include "tests/plugin/state_presets_support.h"

namespace
{
using Service::PresetManager;

TEST(FactoryPresets, EveryConstructionWritesTheEmbeddedTreesBack)
{
    const auto folder = PresetManager::defaultDirectory;
    // One installed preset is changed and another removed, so the loop below proves that
    // construction overwrites stale files and recreates missing ones, not only fills gaps.
    folder.getChildFile("Bliss.preset").replaceWithText("<ZAZivaveVav presetName=\"changed\"/>");
    folder.getChildFile("Jamz.preset").deleteFile();

    // Only the construction matters here; nothing reads the processor itself.
    const EqAudioProcessor processor;
    for (int i = 0; i < Constants::NUM_FACTORY_PRESETS; ++i)
    {
        const auto& name = Constants::factoryPresets[i];
        const auto embedded = juce::XmlDocument::parse(kez::test::embeddedPresetText(i));
        const auto fileText = folder.getChildFile(name + ".preset").loadFileAsString();
        const auto installed = juce::XmlDocument::parse(fileText);
        // XmlDocument::parse returns null for text it cannot read, so a null here means the
        // embedded or installed text is not XML.
        ASSERT_NE(embedded, nullptr) << name;
        ASSERT_NE(installed, nullptr) << name;
        // The comparison is between value trees, so attribute order and formatting do not matter.
        // The text check below pins the exact header instead.
        EXPECT_TRUE(juce::ValueTree::fromXml(*installed).isEquivalentTo(juce::ValueTree::fromXml(*embedded))) << name;
        // The file must start with the UTF-8 declaration, a CRLF blank line, and then the root
        // element.
        EXPECT_TRUE(fileText.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<ZAZivaveVav")) << name;
    }
}

TEST(FactoryPresets, ConstructionLoadsNeoSoulWithItsValues)
{
    EqAudioProcessor processor;
    auto& tree = processor.apvts;
    // These are the parameter values the "Neo Soul" preset must produce, compared within 1e-5.
    const std::pair<const char*, float> values[] = {{"amp gain", 1.7f},       {"amp smooth", 0.0f},
                                                    {"boost gain", 1.0f},     {"custom ir selection", 1.0f},
                                                    {"eq state", 0.0f},       {"gain state", 1.0f},
                                                    {"gate state", 0.0f},     {"input gain", 2.980232238769531e-7f},
                                                    {"ir selection", 10.0f},  {"ir visibility", 0.0f},
                                                    {"is amp 1", 1.0f},       {"model id", 0.0f},
                                                    {"noise gate", -76.4f},   {"output gain", 20.0f},
                                                    {"p1 state", 1.0f},       {"p2 state", 0.0f},
                                                    {"p3 state", 0.0f},       {"p4 state", 0.0f},
                                                    {"p5 state", 0.0f},       {"eq2", 1.9f},
                                                    {"reverb", 0.14f},        {"reverb state", 0.0f},
                                                    {"eq1", -0.9f},           {"back state", 0.0f},
                                                    {"chorus mix", 0.09f},    {"compressor", 0.78f},
                                                    {"delay feedback", 0.3f}, {"delay mix", 0.0f},
                                                    {"delay state", 0.0f},    {"delay timing", 10.0f},
                                                    {"fx state", 0.0f},       {"is eq 1", 0.0f},
                                                    {"is fx 1", 0.0f},        {"is pre gate", 0.0f}};
    for (const auto& [id, value] : values)
        EXPECT_NEAR(kez::test::parameterValue(tree, id), value, 1e-5f) << id;

    // Tree properties are compared as strings. For example, currentFxMode must read "0" here,
    // while the next test expects "2" when no preset loads.
    EXPECT_EQ(tree.state.getProperty("presetName").toString(), "Neo Soul");
    EXPECT_EQ(tree.state.getProperty("version").toString(), "1.0.1");
    EXPECT_EQ(tree.state.getProperty("presetPath").toString(), "");
    EXPECT_EQ(tree.state.getProperty("currentFxMode").toString(), "0");
    EXPECT_EQ(tree.state.getProperty("lastTouchedDropdown").toString(), "1");
    // The processor's atomic fxMode must match the loaded currentFxMode of "0".
    EXPECT_EQ(processor.fxMode.load(), 0);
    EXPECT_TRUE(tree.state.getChildWithProperty("id", "is boost").isValid());
    // The first five preset slot names must match the first five factory presets, in order.
    for (int slot = 0; slot < 5; ++slot)
        EXPECT_EQ(processor.presetSlotNames[static_cast<size_t>(slot)].get(), Constants::factoryPresets[slot]);
}

TEST(FactoryPresets, WithoutAWritableFolderConstructionKeepsItsOwnProperties)
{
    const auto usable = PresetManager::defaultDirectory;
    // A uniquely named plain file sits beside the usual folder. Pointing the default folder
    // beneath it makes creating that folder impossible, because its parent is a file.
    const auto blocker = usable.getParentDirectory().getChildFile("kez-not-a-folder-" + juce::Uuid().toDashedString());
    ASSERT_TRUE(blocker.replaceWithText("a file where the folder's parent should be"));
    PresetManager::setDefaultDirectory(blocker.getChildFile("Presets"));
    {
        const EqAudioProcessor processor;
        const auto& state = processor.apvts.state;
        // With no folder, no preset loads, so presetName and presetPath stay empty and
        // currentFxMode keeps "2" rather than Neo Soul's "0".
        EXPECT_EQ(state.getProperty("presetName").toString(), "");
        EXPECT_EQ(state.getProperty("presetPath").toString(), "");
        EXPECT_EQ(state.getProperty("version").toString(), "1.0.1");
        EXPECT_EQ(state.getProperty("currentFxMode").toString(), "2");
        // The preset list still shows every factory name even though none of their files could be
        // written.
        EXPECT_EQ(processor.presetManager->getAllPresets(), Constants::factoryPresets);
    }
    // Restoring the folder and removing the blocking file keeps later tests in the binary on the
    // usual folder.
    PresetManager::setDefaultDirectory(usable);
    blocker.deleteFile();
}
} // namespace
