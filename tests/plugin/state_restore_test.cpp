/*
 * Tests how restoring a saved state block drives the shared processor. The tests cover a full
 * round trip into a fresh processor, a table of single edits to a saved tree with the values and
 * written-back properties that follow, a lower-case root, slot names pointing at user preset
 * files, and malformed blocks that must change nothing. The fixture copies the processor's state
 * once per suite as the base for every edited tree. Before each test it clears user presets and
 * resets the window scale and slot names to known values. Trees become blocks through blockOf and
 * go in through setStateInformation. The results are read back from the processor's atomics and
 * its live state tree.
 */
#include <cstring>
#include <functional>

#include "tests/plugin/state_presets_support.h"

namespace
{
using kez::test::blockOf;
using kez::test::restore;
using kez::test::stateOf;

class StateRestoreTest : public kez::test::SharedProcessorTest
{
protected:
    // Takes the baseline right after the shared processor is built, so every test edits the same
    // freshly constructed state.
    static void SetUpTestSuite()
    {
        SharedProcessorTest::SetUpTestSuite();
        baseline = std::make_unique<juce::ValueTree>(processor->apvts.copyState());
    }
    static void TearDownTestSuite()
    {
        SharedProcessorTest::TearDownTestSuite();
        baseline.reset();
    }
    // Undoes what an earlier test may have left behind: user preset files, a changed window scale
    // and renamed slots all alter what a restore keeps or falls back to.
    void SetUp() override
    {
        kez::test::removeUserPresets();
        processor->uiScale = 0.75;
        // Slot i gets the i-th factory preset, the same names the table test writes into p1n to
        // p5n.
        for (size_t i = 0; i < 5; ++i)
            processor->presetSlotNames[i].set(Constants::factoryPresets[static_cast<int>(i)]);
    }

    // Reads a property of the live state tree as text, which is where restore writes its corrected
    // values.
    static juce::String property(const char* name) { return processor->apvts.state.getProperty(name).toString(); }

    // Static so the suite-level hooks can fill and clear it; tests copy it with createCopy before
    // editing.
    static inline std::unique_ptr<juce::ValueTree> baseline;
};

TEST_F(StateRestoreTest, RoundTripIntoAFreshInstanceCarriesEveryParameterAndProperty)
{
    auto& source = *processor;
    // Moves every parameter into the other half of its normalized range, so each value differs
    // from its start and a parameter that is not carried shows up.
    for (auto* parameter : source.getParameters())
        parameter->setValueNotifyingHost(parameter->getValue() < 0.5f ? 0.8f : 0.2f);
    // Every property gets a non-default value. p1n to p5n sit at indices 11 to 15, which the slot
    // check below relies on.
    const std::pair<const char*, juce::var> properties[] = {{"presetName", "Bliss"},
                                                            {"version", "9.9"},
                                                            {"presetPath", "/somewhere"},
                                                            {"currentFxMode", 1},
                                                            {"lastTouchedDropdown", false},
                                                            {"lastPresetButton", 3},
                                                            {"lastBottomButton", 2},
                                                            {"presetVisibility", true},
                                                            {"customIR", "/no/such/folder/ir.wav"},
                                                            {"customIrOff", true},
                                                            {"customIROption", 2},
                                                            {"p1n", "Azure"},
                                                            {"p2n", "Tidal"},
                                                            {"p3n", "Jamz"},
                                                            {"p4n", "Neo Soul"},
                                                            {"p5n", "Paradise"},
                                                            {"size", 0.5},
                                                            {"bufferSizeInitialized", "yes"}};
    for (const auto& [name, value] : properties)
        source.apvts.state.setProperty(name, value, nullptr);

    // No message loop runs here, so the parameter values reach the block only if saving flushes them.
    const auto block = stateOf(source);
    // A fresh instance, so nothing left over in the shared processor can make a property look
    // restored.
    EqAudioProcessor target;
    restore(target, block);

    for (auto* parameter : source.getParameters())
    {
        const auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        ASSERT_NE(ranged, nullptr);
        EXPECT_EQ(kez::test::parameterValue(target.apvts, ranged->paramID.toRawUTF8()),
                  kez::test::parameterValue(source.apvts, ranged->paramID.toRawUTF8()))
            << ranged->paramID;
    }
    for (const auto& [name, value] : properties)
        EXPECT_EQ(target.apvts.state.getProperty(name).toString(), value.toString()) << name;
    // Besides the tree, restore sets the atomics: currentFxMode, lastPresetButton,
    // lastBottomButton, presetVisibility and size feed the values checked here.
    EXPECT_EQ(target.fxMode.load(), 1);
    EXPECT_EQ(target.activePresetSlot.load(), 3);
    EXPECT_EQ(target.activeSectionButton.load(), 2);
    EXPECT_TRUE(target.presetVisible.load());
    EXPECT_EQ(target.uiScale.load(), 0.5);
    // With lastTouchedDropdown false, the custom IR box is expected to be the last touched one.
    EXPECT_EQ(target.lastTouchedIRBox, &target.customIRBox);
    // properties[11 + slot] is p1n for slot 0, up to p5n for slot 4.
    for (int slot = 0; slot < 5; ++slot)
        EXPECT_EQ(target.presetSlotNames[static_cast<size_t>(slot)].get(), properties[11 + slot].second.toString());
    // Saving the target again must give the source's exact bytes.
    EXPECT_EQ(stateOf(target), block);
}

TEST_F(StateRestoreTest, RestoreStepsTable)
{
    using Edit = std::function<void(juce::ValueTree&)>;
    using Check = std::function<void(EqAudioProcessor&)>;
    // Wraps one property write as an Edit, capturing name and value by copy so the lambda outlives
    // the call.
    const auto set = [](const char* name, juce::var value) -> Edit
    { return [=](juce::ValueTree& tree) { tree.setProperty(name, value, nullptr); }; };
    // A size case checks both the snapped uiScale and that the size property keeps the value as
    // written.
    const auto scaleCase = [&](juce::var size, double expected) -> std::pair<Edit, Check>
    {
        return {set("size", size), [=](EqAudioProcessor& p)
                {
                    EXPECT_EQ(p.uiScale.load(), expected) << size.toString();
                    EXPECT_EQ(p.apvts.state.getProperty("size").toString(), size.toString());
                }};
    };
    struct Case
    {
        const char* name;
        Edit edit;
        Check check;
    };
    // Each case edits the saved tree, and may set processor state the restore must respect, then
    // checks the result.
    std::vector<Case> cases = {
        {"old slot name is migrated to the slot's current name",
         [](juce::ValueTree& tree)
         {
             tree.setProperty("p2n", "Capt. Crunch", nullptr);
             // The edit runs after SetUp, so the slot is renamed before the restore meets the old
             // name.
             processor->presetSlotNames[1].set("Moonlit");
         },
         [](EqAudioProcessor& p)
         {
             EXPECT_EQ(property("p2n"), "Moonlit");
             EXPECT_EQ(p.presetSlotNames[1].get(), "Moonlit");
         }},
        {"old slot name in another case is unknown and falls back", set("p2n", "capt. crunch"),
         [](EqAudioProcessor& p)
         {
             // Old names are matched with case: the lower-case spelling is unknown, so slot 2
             // takes its factory preset.
             EXPECT_EQ(property("p2n"), "Electric Gypsy");
             EXPECT_EQ(p.presetSlotNames[1].get(), "Electric Gypsy");
         }},
        {"unknown preset falls back to the slot's factory preset", set("p5n", "Gone Preset"),
         [](EqAudioProcessor& p)
         {
             // A preset that no longer exists is replaced by slot 5's factory name, both in the
             // tree and in the slot.
             EXPECT_EQ(property("p5n"), "Beautiful Day");
             EXPECT_EQ(p.presetSlotNames[4].get(), "Beautiful Day");
         }},
        {"an absent slot name leaves the slot as it was",
         [](juce::ValueTree& tree)
         {
             tree.removeProperty("p3n", nullptr);
             processor->presetSlotNames[2].set("Moonlit");
         },
         [](EqAudioProcessor& p)
         {
             // With no name there is no change: the slot keeps the name set in the edit, and no
             // p3n is written.
             EXPECT_FALSE(p.apvts.state.hasProperty("p3n"));
             EXPECT_EQ(p.presetSlotNames[2].get(), "Moonlit");
         }},
        {"absent size writes 0.75 and keeps the scale",
         [](juce::ValueTree& tree)
         {
             tree.removeProperty("size", nullptr);
             processor->uiScale = 0.5;
         },
         [](EqAudioProcessor& p)
         {
             // With no size, the scale stays at 0.5 while the tree is given 0.75.
             EXPECT_EQ(p.uiScale.load(), 0.5);
             EXPECT_EQ(static_cast<double>(p.apvts.state.getProperty("size")), 0.75);
         }},
        {"effects mode 3 becomes chorus and is written back", set("currentFxMode", 3),
         [](EqAudioProcessor& p)
         {
             // Mode 3 is mapped to 2 and the tree is rewritten, so a later save carries the
             // corrected mode.
             EXPECT_EQ(p.fxMode.load(), 2);
             EXPECT_EQ(property("currentFxMode"), "2");
         }},
        {"absent effects mode gives chorus and writes nothing",
         [](juce::ValueTree& tree) { tree.removeProperty("currentFxMode", nullptr); },
         [](EqAudioProcessor& p)
         {
             EXPECT_EQ(p.fxMode.load(), 2);
             // An absent mode still gives 2 in the atomic, but the tree stays without the
             // property.
             EXPECT_FALSE(p.apvts.state.hasProperty("currentFxMode"));
         }},
        {"section and slot out of range fall back to 0 and are written back",
         [](juce::ValueTree& tree)
         {
             tree.setProperty("lastBottomButton", 7, nullptr);
             tree.setProperty("lastPresetButton", -2, nullptr);
         },
         [](EqAudioProcessor& p)
         {
             // 7 is above the range and -2 below it; both give 0, which is also written back.
             EXPECT_EQ(p.activeSectionButton.load(), 0);
             EXPECT_EQ(p.activePresetSlot.load(), 0);
             EXPECT_EQ(property("lastBottomButton"), "0");
             EXPECT_EQ(property("lastPresetButton"), "0");
         }},
        {"an absent slot button gives 0 and is written",
         [](juce::ValueTree& tree)
         {
             tree.removeProperty("lastPresetButton", nullptr);
             tree.setProperty("lastBottomButton", 4, nullptr);
         },
         [](EqAudioProcessor& p)
         {
             EXPECT_EQ(p.activePresetSlot.load(), 0);
             EXPECT_EQ(property("lastPresetButton"), "0");
             // Section 4 is kept, while the missing slot button is filled in as 0.
             EXPECT_EQ(p.activeSectionButton.load(), 4);
         }},
        {"non-finite parameter values take their defaults",
         [](juce::ValueTree& tree)
         {
             tree.getChildWithProperty("id", "amp gain").setProperty("value", "nan", nullptr);
             tree.getChildWithProperty("id", "eq1").setProperty("value", "inf", nullptr);
         },
         [](EqAudioProcessor& p)
         {
             // nan and inf are replaced by the defaults, 7 for amp gain and the float nearest 1.4
             // for eq1, not by 0.
             EXPECT_EQ(kez::test::parameterValue(p.apvts, "amp gain"), 7.0f);
             EXPECT_EQ(kez::test::parameterValue(p.apvts, "eq1"), 1.4000001f);
         }},
        {"a missing parameter child keeps the value and is added; one without a value takes the default",
         [](juce::ValueTree& tree)
         {
             // Set on the live processor before the restore, so keeping a value can be told apart
             // from resetting it.
             kez::test::setParameter(processor->apvts, "reverb", 0.9f);
             tree.removeChild(tree.getChildWithProperty("id", "reverb"), nullptr);
             tree.getChildWithProperty("id", "output gain").removeProperty("value", nullptr);
         },
         [](EqAudioProcessor& p)
         {
             EXPECT_NEAR(kez::test::parameterValue(p.apvts, "reverb"), 0.9f, 1e-6f);
             EXPECT_TRUE(p.apvts.state.getChildWithProperty("id", "reverb").isValid());
             // A child without a value takes the default, here 0 for output gain.
             EXPECT_NEAR(kez::test::parameterValue(p.apvts, "output gain"), 0.0f, 1e-5f);
         }},
    };
    // Seven cases show the snapping. 0.9 and 2.0 give 1.0; 0.875 and 0.7 give 0.75; 0.625 and 0.3
    // give 0.5. Sizes halfway between two scales go to the smaller one, and the text abc gives
    // 0.5.
    for (const auto& [size, expected] : std::initializer_list<std::pair<juce::var, double>>{
             {0.9, 1.0}, {0.875, 0.75}, {0.7, 0.75}, {0.625, 0.5}, {0.3, 0.5}, {2.0, 1.0}, {"abc", 0.5}})
    {
        auto [edit, check] = scaleCase(size, expected);
        cases.push_back({"size snaps to a window scale", edit, check});
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // All cases run inside one test, so SetUp is called by hand to reset the processor before
        // each one.
        SetUp();
        auto tree = baseline->createCopy();
        // Every slot name starts valid and size starts at 1.0, so a case's own edit is the only
        // difference.
        for (int slot = 1; slot <= 5; ++slot)
            tree.setProperty("p" + juce::String(slot) + "n", Constants::factoryPresets[slot - 1], nullptr);
        tree.setProperty("size", 1.0, nullptr);
        tree.setProperty("presetName", "Case", nullptr);
        c.edit(tree);
        restore(*processor, blockOf(tree));
        // presetName shows the block was applied at all, since a refused restore would keep the
        // previous name.
        EXPECT_EQ(property("presetName"), "Case");
        c.check(*processor);
    }
}

TEST_F(StateRestoreTest, RootSpelledInLowerCaseIsApplied)
{
    // Only the root's case differs from the baseline's type; properties and children are copied
    // over.
    juce::ValueTree lower("zazivavevav");
    lower.copyPropertiesAndChildrenFrom(*baseline, nullptr);
    lower.setProperty("presetName", "Lower", nullptr);
    lower.getChildWithProperty("id", "delay mix").setProperty("value", 0.25, nullptr);
    restore(*processor, blockOf(lower));
    EXPECT_EQ(property("presetName"), "Lower");
    EXPECT_NEAR(kez::test::parameterValue(processor->apvts, "delay mix"), 0.25f, 1e-6f);
}

TEST_F(StateRestoreTest, SlotNamingAUserPresetKeepsItOnlyWhileItsFileExists)
{
    const auto user = Service::PresetManager::defaultDirectory.getChildFile("My Riff.preset");
    // A minimal preset file is enough for the restore to count the name as existing.
    ASSERT_TRUE(user.replaceWithText("<ZAZivaveVav/>"));
    auto tree = baseline->createCopy();
    tree.setProperty("p4n", "My Riff", nullptr);

    restore(*processor, blockOf(tree));
    EXPECT_EQ(property("p4n"), "My Riff");
    EXPECT_EQ(processor->presetSlotNames[3].get(), "My Riff");

    // With the file gone, the same block makes slot 4 fall back to its factory preset.
    ASSERT_TRUE(user.deleteFile());
    restore(*processor, blockOf(tree));
    EXPECT_EQ(property("p4n"), "Tokyo Kissa");
    EXPECT_EQ(processor->presetSlotNames[3].get(), "Tokyo Kissa");
}

TEST_F(StateRestoreTest, MalformedBlocksChangeNothing)
{
    auto tree = baseline->createCopy();
    tree.setProperty("lastBottomButton", 3, nullptr);
    tree.setProperty("size", 0.5, nullptr);
    tree.getChildWithProperty("id", "amp gain").setProperty("value", 4.2, nullptr);
    // A distinct valid state goes in first, so every check below can see whether a malformed block
    // replaced it.
    restore(*processor, blockOf(tree));

    const auto good = blockOf(tree);
    // Copies the good block and overwrites the 32-bit word at `offset` in little-endian order.
    // Offset 0 is the magic and offset 4 is the length.
    const auto withWord = [&](int offset, int32_t word)
    {
        auto block = good;
        const auto littleEndian = juce::ByteOrder::swapIfBigEndian(static_cast<uint32_t>(word));
        std::memcpy(static_cast<char*>(block.getData()) + offset, &littleEndian, sizeof(littleEndian));
        return block;
    };
    juce::ValueTree other("SomethingElse");
    other.copyPropertiesAndChildrenFrom(tree, nullptr);
    // A hand-built header followed by text that is not XML. sizeof minus one drops the array's
    // final zero, so no trailing zero byte is included.
    const char notXml[] = "V\x43\x32\x21\x05\x00\x00\x00hello";

    // Each block breaks one thing: the header alone, the magic, the length, truncation, the text
    // or the root type.
    const std::pair<const char*, juce::MemoryBlock> blocks[] = {
        {"eight bytes", juce::MemoryBlock(good.getData(), 8)},
        {"another magic", withWord(0, 0x12345678)},
        {"zero length", withWord(4, 0)},
        {"negative length", withWord(4, -1)},
        {"cut short", juce::MemoryBlock(good.getData(), good.getSize() / 2)},
        {"not XML", juce::MemoryBlock(notXml, sizeof(notXml) - 1)},
        {"another root", blockOf(other)},
    };
    const auto before = stateOf(*processor);
    for (const auto& [name, block] : blocks)
    {
        // The scale is set away from the block's 0.5, so a restore that was applied would show by
        // moving it.
        processor->uiScale = 1.0;
        restore(*processor, block);
        // Comparing saved bytes catches any change to parameters or properties at once. The checks
        // after it pin the atomics.
        EXPECT_EQ(stateOf(*processor), before) << name;
        EXPECT_EQ(processor->activeSectionButton.load(), 3) << name;
        EXPECT_EQ(processor->uiScale.load(), 1.0) << name;
        EXPECT_NEAR(kez::test::parameterValue(processor->apvts, "amp gain"), 4.2f, 1e-6f) << name;
    }
}
} // namespace
