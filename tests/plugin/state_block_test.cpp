/*
 * Tests the binary state block: writing a small ValueTree must give a header of magic and length,
 * one line of XML and a trailing zero byte, and reading it must give back an equivalent tree.
 * Blocks with a bad header, a bad length, bad text or hostile XML must be refused. A helper builds
 * headers by hand so that each fault can be placed on its own. Further checks cover how a parsed
 * element becomes a state tree: the root type matches in any case, and non-finite parameter values
 * are dropped.
 */
#include <cstring>
#include <string>

#include "tests/plugin/state_presets_support.h"

namespace
{
// The name holds an ampersand, quotes and a non-ASCII letter, so the written XML must escape and
// UTF-8 encode them. The properties are set in the order the written text is later checked
// against.
juce::ValueTree smallState()
{
    juce::ValueTree tree("ZAZivaveVav");
    tree.setProperty("presetName", "Crème & \"Co\"", nullptr);
    tree.setProperty("size", 0.5, nullptr);
    juce::ValueTree param("PARAM");
    param.setProperty("id", "amp gain", nullptr);
    param.setProperty("value", 3.5, nullptr);
    tree.appendChild(param, nullptr);
    return tree;
}

// Builds a block with any magic and length, whatever the text holds. MemoryOutputStream writes
// both ints little-endian, and the text goes in with no trailing zero unless `text` ends with one.
juce::MemoryBlock rawBlock(uint32_t magic, int32_t length, const std::string& text)
{
    juce::MemoryOutputStream out;
    out.writeInt(static_cast<int>(magic));
    out.writeInt(length);
    out.write(text.data(), text.size());
    return out.getMemoryBlock();
}

TEST(StateBlock, WritesMagicLengthOneLineOfXmlAndAZeroByte)
{
    const auto block = kez::test::blockOf(smallState());
    const auto* bytes = static_cast<const uint8_t*>(block.getData());
    // Eight header bytes plus the final zero make nine, so a block must be larger than that to
    // hold any text.
    ASSERT_GT(block.getSize(), 9u);
    EXPECT_EQ(std::memcmp(bytes, "\x56\x43\x32\x21", 4), 0);
    // The length counts the XML text only: a block of 9 + N bytes stores N, leaving out both the
    // header and the final zero.
    EXPECT_EQ(juce::ByteOrder::littleEndianInt(bytes + 4), block.getSize() - 9);
    EXPECT_EQ(bytes[block.getSize() - 1], 0);

    const auto text =
        juce::String::fromUTF8(reinterpret_cast<const char*>(bytes + 8), static_cast<int>(block.getSize() - 9));
    // The declaration and the root element share one line, joined by a single space.
    EXPECT_TRUE(text.startsWith(R"(<?xml version="1.0" encoding="UTF-8"?> <ZAZivaveVav presetName=)")) << text;
    EXPECT_FALSE(text.containsAnyOf("\r\n"));
    EXPECT_LT(text.indexOf("presetName"), text.indexOf("size"));

    const auto xml = StateBlock::read(block.getData(), static_cast<int>(block.getSize()));
    ASSERT_NE(xml, nullptr);
    EXPECT_TRUE(juce::ValueTree::fromXml(*xml).isEquivalentTo(smallState()));
}

TEST(StateBlock, RefusesMalformedBlocks)
{
    const auto good = kez::test::blockOf(smallState());
    // Keeps the text with its trailing zero byte, so `length`, one less, is exactly what a correct
    // writer stores.
    const std::string goodText(static_cast<const char*>(good.getData()) + 8, good.getSize() - 8);
    const auto length = static_cast<int32_t>(goodText.size() - 1);
    std::string deeplyNested;
    // 20000 opening tags make 60000 bytes of nesting with no closing tags.
    for (int i = 0; i < 20000; ++i)
        deeplyNested += "<a>";

    struct Case
    {
        const char* name;
        juce::MemoryBlock block;
    };
    const Case cases[] = {
        {"empty", {}},
        {"header only", rawBlock(StateBlock::magic, length, "")},
        {"other magic", rawBlock(0x21324357, length, goodText)},
        {"zero length", rawBlock(StateBlock::magic, 0, goodText)},
        {"negative length", rawBlock(StateBlock::magic, -5, goodText)},
        {"cut short without its zero byte", rawBlock(StateBlock::magic, length, goodText.substr(0, 60))},
        {"text starting with a zero byte", rawBlock(StateBlock::magic, length, std::string(1, '\0') + goodText)},
        {"not XML", rawBlock(StateBlock::magic, 9, std::string("not xml!!", 9) + '\0')},
        {"invalid UTF-8", rawBlock(StateBlock::magic, 100, "<ZAZivaveVav a=\"\xff\xfe\"/>")},
        {"entity declarations",
         rawBlock(StateBlock::magic, 200,
                  R"(<!DOCTYPE ZAZivaveVav [<!ENTITY a "aaaa"><!ENTITY b "&a;&a;&a;">]><ZAZivaveVav x="&b;"/>)")},
        {"nesting far too deep", rawBlock(StateBlock::magic, 60000, deeplyNested)},
        {"processing instruction before text inside an element",
         rawBlock(StateBlock::magic, 100, R"(<?xml version="1.0"?><ZAZivaveVav><?pi?>text</ZAZivaveVav>)")},
    };
    // Each case must make read return null rather than a partly parsed element.
    for (const auto& c : cases)
        EXPECT_EQ(StateBlock::read(c.block.getData(), static_cast<int>(c.block.getSize())), nullptr) << c.name;

    // The length field may promise more than the block holds: the text that is there is used.
    const auto longLength = rawBlock(StateBlock::magic, 100000, goodText);
    EXPECT_NE(StateBlock::read(longLength.getData(), static_cast<int>(longLength.getSize())), nullptr);
}

TEST(StateBlock, StateTreeAcceptsTheTypeInAnyCaseAndDropsNonFiniteValues)
{
    const juce::Identifier type{"ZAZivaveVav"};
    // The root is spelled in lower case while `type` is mixed case. 1e999 overflows a double, so
    // it counts as infinite like nan and -inf.
    const auto xml = StateBlock::parse(R"(<zazivavevav a="1">
        <PARAM id="amp gain" value="nan"/><PARAM id="eq1" value="-inf"/><PARAM id="eq2" value="1e999"/>
        <PARAM id="reverb" value="0.5"/><PARAM id="compressor" value="abc"/></zazivavevav>)");
    ASSERT_NE(xml, nullptr);
    const auto tree = StateBlock::toStateTree(*xml, type);
    ASSERT_TRUE(tree.isValid());
    EXPECT_EQ(tree.getProperty("a").toString(), "1");
    // All five PARAM children survive: only the bad value property is removed, never the child
    // itself.
    EXPECT_EQ(tree.getNumChildren(), 5);
    for (const char* id : {"amp gain", "eq1", "eq2"})
        EXPECT_FALSE(tree.getChildWithProperty("id", id).hasProperty("value")) << id;
    EXPECT_EQ(tree.getChildWithProperty("id", "reverb").getProperty("value").toString(), "0.5");
    // A value that is not a number at all is kept as text; only non-finite numbers are dropped.
    EXPECT_EQ(tree.getChildWithProperty("id", "compressor").getProperty("value").toString(), "abc");

    const auto other = StateBlock::parse("<ZAZivaveVavX/>");
    ASSERT_NE(other, nullptr);
    // A root whose name only begins like the type gives an invalid tree, so the whole name must
    // match.
    EXPECT_FALSE(StateBlock::toStateTree(*other, type).isValid());
}
} // namespace
