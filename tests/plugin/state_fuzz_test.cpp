/*
 * Fuzzes state restoring with seeded mutations of real inputs: the processor's saved state, a
 * state with edited view properties, and factory preset texts. Mutator makes one to four random
 * edits per input, and the fixed seeds make every run repeat the same inputs. One test feeds
 * mutated blocks to StateRestore::restore, and the other writes mutated preset files and loads
 * them through the preset manager. Accepted inputs must leave finite parameters and in-range
 * selections. Refused inputs must leave the saved state exactly as it was, and for blocks the
 * active slot and window scale too.
 */
#include <random>
#include <string>
#include <vector>

#include "tests/plugin/state_presets_support.h"

namespace
{
using kez::test::blockOf;

// Seeded random mutations of real inputs: a refused input must leave the previous state as it was.
class Mutator
{
public:
    explicit Mutator(uint32_t seed) : random(seed) {}

    std::string mutate(std::string bytes)
    {
        // pick(4) yields 0 to 3, so there are between one and four edits.
        const int edits = 1 + pick(4);
        for (int e = 0; e < edits; ++e)
        {
            // On an empty string every edit uses position 0; otherwise the position is a valid
            // index, so the erase, insert and resize below never start past the end.
            const auto at = bytes.empty() ? 0 : static_cast<size_t>(pick(static_cast<int>(bytes.size())));
            switch (pick(6))
            {
                case 0:
                    if (!bytes.empty())
                        bytes[at] = static_cast<char>(pick(256));
                    break;
                case 1:
                    if (!bytes.empty())
                        bytes[at] = static_cast<char>(bytes[at] ^ (1 << pick(8)));
                    break;
                case 2:
                    // erase clamps the count to what is left, so up to 16 bytes from `at` are
                    // removed.
                    bytes.erase(at, static_cast<size_t>(1 + pick(16)));
                    break;
                case 3:
                    // Duplicates up to 32 bytes into position `at`. The copy starts at a random
                    // point, which may equal the size and then copies nothing.
                    bytes.insert(at, bytes.substr(static_cast<size_t>(pick(static_cast<int>(bytes.size()) + 1)),
                                                  static_cast<size_t>(1 + pick(32))));
                    break;
                case 4:
                    // Truncates at `at`, which can empty the string.
                    bytes.resize(at);
                    break;
                default:
                {
                    // The tokens aim at parser rules: tags, quotes, non-finite and huge numbers,
                    // an entity, a doctype and a stray high byte.
                    static const char* const tokens[] = {
                        "<", ">", "/>", "\"", "nan", "inf", "-1", "999999999999", "&amp;", "<!DOCTYPE", "\xff", "\0"};
                    bytes.insert(at, tokens[pick(12)]);
                }
            }
        }
        return bytes;
    }

private:
    // Returns a value in [0, bound), or 0 when bound is not positive, so calls on an empty string
    // stay in range.
    int pick(int bound) { return bound <= 0 ? 0 : static_cast<int>(random() % static_cast<uint32_t>(bound)); }
    std::mt19937 random;
};

// Copies every byte, zeros included, so the mutator can edit the block as a string.
std::string toString(const juce::MemoryBlock& block)
{
    return {static_cast<const char*>(block.getData()), block.getSize()};
}

class StateFuzzTest : public kez::test::SharedProcessorTest
{
};

std::vector<std::string> seedBlocks(EqAudioProcessor& processor)
{
    // The first seed is the processor's own saved state, so at least one unmutated input is a
    // block that restore accepts.
    std::vector<std::string> seeds{toString(kez::test::stateOf(processor))};
    auto tree = processor.apvts.copyState();
    // A second seed carries view properties that restore maps onto the processor's atomics, so
    // mutations reach that code too.
    for (const auto& [name, value] : {std::pair<const char*, juce::var>{"size", 0.5},
                                      {"lastBottomButton", 3},
                                      {"lastPresetButton", 4},
                                      {"p2n", "Capt. Crunch"},
                                      {"currentFxMode", 3}})
        tree.setProperty(name, value, nullptr);
    seeds.push_back(toString(blockOf(tree)));
    // Takes every sixth factory preset, parsed from its embedded text; any that fails to parse is
    // skipped.
    for (int i = 0; i < Constants::NUM_FACTORY_PRESETS; i += 6)
        if (const auto xml = juce::XmlDocument::parse(kez::test::embeddedPresetText(i)))
            seeds.push_back(toString(blockOf(juce::ValueTree::fromXml(*xml))));
    return seeds;
}

TEST_F(StateFuzzTest, MutatedStateBlocksNeverCrashAndRefusalsChangeNothing)
{
    const auto seeds = seedBlocks(*processor);
    Mutator mutator(1234);
    int accepted = 0;
    for (int i = 0; i < 3000; ++i)
    {
        // Seeds are used in turn, so each one is mutated about equally often.
        const auto input = mutator.mutate(seeds[static_cast<size_t>(i) % seeds.size()]);
        // State, slot and scale are captured before every attempt, because an input accepted
        // earlier in the loop changes them.
        const auto before = kez::test::stateOf(*processor);
        const auto slot = processor->activePresetSlot.load();
        const auto scale = processor->uiScale.load();
        if (StateRestore::restore(*processor, input.data(), static_cast<int>(input.size())))
        {
            ++accepted;
            // Slot and section must land in 0 to 4, whatever numbers the input carried.
            EXPECT_GE(processor->activePresetSlot.load(), 0);
            EXPECT_LT(processor->activePresetSlot.load(), 5);
            EXPECT_GE(processor->activeSectionButton.load(), 0);
            EXPECT_LT(processor->activeSectionButton.load(), 5);
            for (auto* parameter : processor->getParameters())
                ASSERT_TRUE(std::isfinite(parameter->getValue())) << "input " << i;
            continue;
        }
        // A refusal must leave the saved block equal byte for byte, not merely equivalent.
        ASSERT_EQ(kez::test::stateOf(*processor), before) << "input " << i;
        ASSERT_EQ(processor->activePresetSlot.load(), slot);
        ASSERT_EQ(processor->uiScale.load(), scale);
    }
    // At least one mutated input must still pass, so the accepted branch is actually exercised.
    EXPECT_GT(accepted, 0);
}

TEST_F(StateFuzzTest, MutatedPresetFilesNeverCrashAndRefusalsChangeNothing)
{
    auto& manager = *processor->presetManager;
    // One file name is reused, so each load reads the newest mutation.
    const auto file = Service::PresetManager::defaultDirectory.getChildFile("Fuzzed.preset");
    Mutator mutator(99);
    for (int i = 0; i < 1000; ++i)
    {
        const auto seed = kez::test::embeddedPresetText(i % Constants::NUM_FACTORY_PRESETS).toStdString();
        const auto input = mutator.mutate(seed);
        ASSERT_TRUE(file.replaceWithData(input.data(), input.size()));
        const auto before = kez::test::stateOf(*processor);
        const auto xml = StateBlock::parse(file.loadFileAsString());
        // Predicts whether the file can be loaded, using the same parse and root-type check the
        // block tests exercise.
        const bool loadable =
            xml != nullptr && StateBlock::toStateTree(*xml, processor->apvts.state.getType()).isValid();
        // Loading happens either way; only an unloadable file is held to leaving the state
        // unchanged.
        manager.loadPreset("Fuzzed");
        if (!loadable)
        {
            ASSERT_EQ(kez::test::stateOf(*processor), before) << "input " << i;
        }
        // Whatever was loaded, no parameter may end up non-finite.
        for (auto* parameter : processor->getParameters())
            ASSERT_TRUE(std::isfinite(parameter->getValue())) << "input " << i;
    }
    file.deleteFile();
}
} // namespace
