/*
 * Stores a state tree as an 8-byte header, then single-line XML text and a zero byte. The header
 * holds the magic and the text length, both little-endian. Reading checks the header and the
 * UTF-8, then parse refuses documents with a DOCTYPE, a later processing instruction or nesting
 * deeper than 32 before JUCE parses them. toStateTree checks the root tag and drops non-finite
 * values. replaceState gives every ranged parameter missing from the tree its present value, then
 * swaps the state inside a replacement scope.
 */
#include "plugin/StateBlock.h"

#include <cmath>
#include <cstring>

namespace StateBlock
{
namespace
{
constexpr int maxNesting = 32;
// Four bytes of magic followed by four bytes of text length.
constexpr int headerSize = 8;

// An upper bound of the element nesting, enough to refuse a document before the parser recurses.
bool nestingWithinLimit(const juce::String& text)
{
    int depth = 0;
    auto p = text.getCharPointer();
    while (!p.isEmpty())
    {
        if (*p != '<')
        {
            ++p;
            continue;
        }
        ++p;
        if (p.isEmpty())
            break;
        const auto next = *p;
        // Comments, CDATA and declarations are skipped to their terminator, so markup inside them
        // does not count.
        if (next == '!' || next == '?')
        {
            const bool comment = p.compareUpTo(juce::CharPointer_ASCII("!--"), 3) == 0;
            const bool cdata = p.compareUpTo(juce::CharPointer_ASCII("![CDATA["), 8) == 0;
            const auto end = p.indexOf(juce::CharPointer_ASCII(comment ? "-->" : (cdata ? "]]>" : ">")));
            if (end < 0)
                break;
            p += end;
            continue;
        }
        if (next == '/')
        {
            --depth;
            continue;
        }
        // For "<a><b/></a>": <a gives depth 1, <b gives 2, "/>" returns to 1 and </a to 0.
        if (++depth > maxNesting)
            return false;
        juce::juce_wchar quote = 0;
        juce::juce_wchar previous = 0;
        // Quotes are tracked so a '>' inside an attribute value does not end the tag.
        for (; !p.isEmpty(); ++p)
        {
            const auto c = *p;
            if (quote != 0)
            {
                if (c == quote)
                    quote = 0;
            }
            else if (c == '"' || c == '\'')
            {
                quote = c;
            }
            else if (c == '>')
            {
                if (previous == '/')
                    --depth;
                break;
            }
            previous = c;
        }
    }
    return true;
}

// JUCE's parser never returns from a processing instruction followed by text inside an element, and
// states and presets hold none but the leading XML declaration: any later one is refused.
bool hasProcessingInstructionAfterDeclaration(const juce::String& text)
{
    int start = text.indexOf("<?");
    // A "<?" counts as the declaration only when nothing but whitespace precedes it; the search
    // then resumes after its "?>". An unterminated declaration passes.
    if (start >= 0 && !text.substring(0, start).containsNonWhitespaceChars())
    {
        const int end = text.indexOf(start + 2, "?>");
        start = end < 0 ? -1 : text.indexOf(end + 2, "<?");
    }
    return start >= 0;
}

bool isFiniteNumberText(const juce::var& value) { return std::isfinite(value.toString().getDoubleValue()); }

void dropNonFiniteValues(juce::ValueTree& tree)
{
    static const juce::Identifier valueProperty{"value"};
    // Only direct children are checked, where parameter values sit.
    for (auto child : tree)
        if (child.hasProperty(valueProperty) && !isFiniteNumberText(child.getProperty(valueProperty)))
            child.removeProperty(valueProperty, nullptr);
}
} // namespace

void write(const juce::ValueTree& state, juce::MemoryBlock& destination)
{
    // Cleared first, so an invalid tree whose XML cannot be made leaves an empty block.
    destination.reset();
    const auto xml = state.createXml();
    if (xml == nullptr)
        return;
    {
        juce::MemoryOutputStream out(destination, false);
        out.writeInt(static_cast<int>(magic));
        // The length is unknown until the text is written: a zero is written here and patched
        // below.
        out.writeInt(0);
        xml->writeTo(out, juce::XmlElement::TextFormat().singleLine());
        out.writeByte(0);
    }
    // Excludes the header and the trailing zero byte: 100 bytes of text give a 109-byte block
    // holding the length 100.
    const auto textLength = static_cast<uint32_t>(destination.getSize() - headerSize - 1);
    const auto littleEndianLength = juce::ByteOrder::swapIfBigEndian(textLength);
    std::memcpy(static_cast<char*>(destination.getData()) + 4, &littleEndianLength, sizeof(littleEndianLength));
}

std::unique_ptr<juce::XmlElement> read(const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= headerSize)
        return nullptr;
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (juce::ByteOrder::littleEndianInt(bytes) != magic)
        return nullptr;
    // Lengths above the int32 range turn negative and are refused with zero.
    const auto declaredLength = static_cast<int32_t>(juce::ByteOrder::littleEndianInt(bytes + 4));
    if (declaredLength <= 0)
        return nullptr;
    const auto* text = reinterpret_cast<const char*>(bytes + headerSize);
    // A truncated block reads only what it holds: a declared length of 100 in a 50-byte block
    // reads 42 bytes.
    const auto available = std::min(declaredLength, sizeInBytes - headerSize);
    if (!juce::CharPointer_UTF8::isValidString(text, available))
        return nullptr;
    return parse(juce::String::fromUTF8(text, available));
}

std::unique_ptr<juce::XmlElement> parse(const juce::String& text)
{
    // All three checks run on the text before JUCE's parser sees it.
    if (text.containsIgnoreCase("<!DOCTYPE") || hasProcessingInstructionAfterDeclaration(text) ||
        !nestingWithinLimit(text))
        return nullptr;
    return juce::XmlDocument::parse(text);
}

juce::ValueTree toStateTree(const juce::XmlElement& root, const juce::Identifier& stateType)
{
    // The tag is compared ignoring case; any other root gives an invalid tree.
    if (!root.getTagName().equalsIgnoreCase(stateType.toString()))
        return {};
    auto tree = juce::ValueTree::fromXml(root);
    dropNonFiniteValues(tree);
    return tree;
}
void replaceState(juce::AudioProcessorValueTreeState& parameters, juce::ValueTree tree,
                  ReplacementSequence& replacements)
{
    for (auto* parameter : parameters.processor.getParameters())
    {
        const auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        // Only ranged parameters the tree lacks are added, each as a PARAM child carrying its
        // present, denormalised value.
        if (ranged == nullptr || tree.getChildWithProperty("id", ranged->paramID).isValid())
            continue;
        juce::ValueTree child("PARAM");
        child.setProperty("id", ranged->paramID, nullptr);
        child.setProperty("value", ranged->convertFrom0to1(ranged->getValue()), nullptr);
        tree.appendChild(child, nullptr);
    }
    // The scope spans only the replaceState call, after the tree is complete.
    const ReplacementSequence::Scope replacing(replacements);
    parameters.replaceState(tree);
}
} // namespace StateBlock
