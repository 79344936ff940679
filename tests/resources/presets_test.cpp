// The factory presets: XML state trees the processor installs into the preset folder and loads.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace
{

// Presets are the files 1.preset to 31.preset.
constexpr int kPresetCount = 31;

// Int and Bool values must be whole numbers; Float values may be any value within the range.
enum class Kind
{
    Float,
    Int,
    Bool
};

struct ParameterRange
{
    Kind kind;
    double minimum, maximum;
};

// Maps each parameter id to its closed range; the function-local static is built on the first
// call. Every id except "is pre gate" must appear in each preset, and "is boost" is the only id
// allowed outside it.
const std::map<std::string, ParameterRange>& parameters()
{
    static const std::map<std::string, ParameterRange> table = {
        {"input gain", {Kind::Float, -20, 20}},  {"output gain", {Kind::Float, -24, 24}},
        {"eq2", {Kind::Float, -6, 6}},           {"eq1", {Kind::Float, -6, 6}},
        {"reverb", {Kind::Float, 0, 1}},         {"chorus mix", {Kind::Float, 0, 1}},
        {"compressor", {Kind::Float, 0, 1}},     {"delay mix", {Kind::Float, 0, 1}},
        {"delay feedback", {Kind::Float, 0, 1}}, {"delay timing", {Kind::Int, 0, 16}},
        {"amp gain", {Kind::Float, 1, 10}},      {"boost gain", {Kind::Float, 1, 10}},
        {"is amp 1", {Kind::Bool, 0, 1}},        {"is eq 1", {Kind::Bool, 0, 1}},
        {"is fx 1", {Kind::Bool, 0, 1}},         {"amp smooth", {Kind::Bool, 0, 1}},
        {"ir selection", {Kind::Int, 0, 18}},    {"custom ir selection", {Kind::Int, 1, 100}},
        {"model id", {Kind::Int, 0, 100}},       {"noise gate", {Kind::Float, -100, 0}},
        {"p1 state", {Kind::Bool, 0, 1}},        {"p2 state", {Kind::Bool, 0, 1}},
        {"p3 state", {Kind::Bool, 0, 1}},        {"p4 state", {Kind::Bool, 0, 1}},
        {"p5 state", {Kind::Bool, 0, 1}},        {"gain state", {Kind::Bool, 0, 1}},
        {"gate state", {Kind::Bool, 0, 1}},      {"eq state", {Kind::Bool, 0, 1}},
        {"ir visibility", {Kind::Bool, 0, 1}},   {"reverb state", {Kind::Bool, 0, 1}},
        {"delay state", {Kind::Bool, 0, 1}},     {"fx state", {Kind::Bool, 0, 1}},
        {"back state", {Kind::Bool, 0, 1}},      {"is pre gate", {Kind::Bool, 0, 1}},
    };
    return table;
}

using Attributes = std::vector<std::pair<std::string, std::string>>;

// Attributes are kept in document order, duplicates included, since the NeoSoul check compares
// order exactly.
struct Element
{
    std::string name;
    Attributes attributes;
};

// wellFormed becomes true only once the root has closed; on failure the other fields hold whatever
// was parsed so far.
struct PresetDocument
{
    bool wellFormed = false;
    Element root;
    std::vector<Element> params;
};

// The first matching attribute wins; nullopt tells an absent attribute from an empty value.
std::optional<std::string> attribute(const Element& e, const std::string& name)
{
    for (const auto& [key, value] : e.attributes)
        if (key == name)
            return value;
    return std::nullopt;
}

// Reads `name a="b" c="d"` of a tag body; false on anything else (entities are not expected).
bool parseTag(const std::string& body, Element& out)
{
    // The name runs to the first whitespace; with none, i is npos and the loop is skipped, so "R"
    // gives name R and no attributes.
    std::size_t i = body.find_first_of(" \t\r\n");
    out.name = body.substr(0, i);
    while (i != std::string::npos && i < body.size())
    {
        i = body.find_first_not_of(" \t\r\n", i);
        if (i == std::string::npos)
            break;
        const std::size_t eq = body.find('=', i);
        // The '=' must be followed directly by a quote, so id=x fails and the value runs to the
        // next quote.
        if (eq == std::string::npos || eq + 1 >= body.size() || body[eq + 1] != '"')
            return false;
        const std::size_t close = body.find('"', eq + 2);
        if (close == std::string::npos)
            return false;
        const std::string value = body.substr(eq + 2, close - eq - 2);
        // Entities are not decoded, so a value holding & or < is rejected rather than stored
        // wrongly.
        if (value.find_first_of("&<") != std::string::npos)
            return false;
        out.attributes.emplace_back(body.substr(i, eq - i), value);
        i = close + 1;
    }
    // A body that starts with whitespace gives an empty name and fails.
    return !out.name.empty();
}

// Just enough XML for a state tree: a declaration, one root and its empty PARAM children.
PresetDocument parsePreset(const std::string& text)
{
    PresetDocument doc;
    // The declaration must be the exact first bytes, so a byte-order mark or leading whitespace
    // fails.
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    if (text.compare(0, declaration.size(), declaration) != 0)
        return doc;
    std::size_t pos = declaration.size();
    bool rootOpen = false, rootClosed = false;
    // Text between tags, such as newlines and indentation, is skipped by jumping from '>' to the
    // next '<'.
    while ((pos = text.find('<', pos)) != std::string::npos)
    {
        const std::size_t end = text.find('>', pos);
        // Any tag after the root's end tag fails, a second root included.
        if (end == std::string::npos || rootClosed)
            return doc;
        std::string body = text.substr(pos + 1, end - pos - 1);
        pos = end + 1;
        if (!body.empty() && body[0] == '/')
        {
            // An end tag is only accepted for the root; a child end tag fails here or through the
            // self-closing rule below.
            if (!rootOpen || body.substr(1) != doc.root.name)
                return doc;
            rootClosed = true;
            continue;
        }
        // A trailing '/' marks a self-closing tag and is removed before parsing, so PARAM id="x"/
        // parses as PARAM id="x".
        const bool selfClosing = !body.empty() && body.back() == '/';
        if (selfClosing)
            body.pop_back();
        Element element;
        if (!parseTag(body, element))
            return doc;
        if (!rootOpen)
        {
            // The root must be an opening tag with children to follow, never self-closing.
            if (selfClosing)
                return doc;
            doc.root = element;
            rootOpen = true;
        }
        else
        {
            // Inside the root only self-closing PARAM elements are allowed, which is how the
            // nested-element case fails.
            if (!selfClosing || element.name != "PARAM")
                return doc;
            doc.params.push_back(element);
        }
    }
    // Reaching the end of the text with the root never closed leaves wellFormed false.
    doc.wellFormed = rootClosed;
    return doc;
}

std::string readText(int number)
{
    // Binary mode keeps any '\r' so the later check can see it; a missing file gives an empty
    // string, which the emptiness assertion catches.
    std::ifstream in(std::string(KEZ_RESOURCES_DIR) + "/presets/" + std::to_string(number) + ".preset",
                     std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::optional<double> parseNumber(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // strtod must consume the whole text, so "1.0x" fails; empty text is rejected first because it
    // would otherwise parse as 0.
    if (end != text.c_str() + text.size())
        return std::nullopt;
    return value;
}

TEST(FactoryPresets, EveryPresetIsAStateTreeOfKnownParametersInRange)
{
    for (int n = 1; n <= kPresetCount; ++n)
    {
        SCOPED_TRACE(std::to_string(n) + ".preset");
        const std::string text = readText(n);
        // The file size must fall between 1386 and 1530 bytes inclusive.
        EXPECT_GE(text.size(), 1386u);
        EXPECT_LE(text.size(), 1530u);
        ASSERT_FALSE(text.empty());
        // Each file must end with a newline and use '\n' line ends only.
        EXPECT_EQ(text.back(), '\n');
        EXPECT_EQ(text.find('\r'), std::string::npos);

        const PresetDocument doc = parsePreset(text);
        ASSERT_TRUE(doc.wellFormed);
        EXPECT_EQ(doc.root.name, "ZAZivaveVav");
        EXPECT_EQ(attribute(doc.root, "version"), "1.0.0");
        EXPECT_EQ(attribute(doc.root, "lastTouchedDropdown"), "1");
        // currentFxMode may be left out, but when present it must be "0", "1" or "2".
        if (const auto mode = attribute(doc.root, "currentFxMode"))
        {
            EXPECT_TRUE(*mode == "0" || *mode == "1" || *mode == "2") << *mode;
        }
        // These root attributes must be absent from every factory preset.
        for (const char* instanceOnly : {"presetName", "size", "p1n", "lastPresetButton", "lastBottomButton"})
            EXPECT_FALSE(attribute(doc.root, instanceOnly).has_value()) << instanceOnly;

        std::set<std::string> seen;
        for (const Element& param : doc.params)
        {
            const auto id = attribute(param, "id");
            ASSERT_TRUE(id.has_value());
            // insert's second member is false for an id already seen, flagging duplicates.
            EXPECT_TRUE(seen.insert(*id).second) << "duplicate " << *id;
            const auto known = parameters().find(*id);
            if (known == parameters().end())
            {
                // "is boost" is the only id accepted outside the table, and it gets no range
                // check.
                EXPECT_EQ(*id, "is boost") << "unknown parameter";
                continue;
            }
            const auto valueText = attribute(param, "value");
            // A PARAM without a value attribute skips the value checks.
            if (!valueText)
                continue; // loads the parameter's default
            const auto value = parseNumber(*valueText);
            ASSERT_TRUE(value.has_value()) << *id << " = " << *valueText;
            EXPECT_TRUE(std::isfinite(*value)) << *id;
            EXPECT_GE(*value, known->second.minimum) << *id;
            EXPECT_LE(*value, known->second.maximum) << *id;
            if (known->second.kind != Kind::Float)
            {
                // Whole-number check: "10" passes for ir selection, "10.5" fails.
                EXPECT_EQ(*value, std::floor(*value)) << *id;
            }
        }
        // Every parameter is present; "is pre gate" may be left out and then keeps its value.
        for (const auto& [id, range] : parameters())
        {
            // Each table id must appear exactly once, except "is pre gate".
            if (id != "is pre gate")
            {
                EXPECT_EQ(seen.count(id), 1u) << "missing " << id;
            }
        }
        // A preset that picks neither amp nor cabinet would leave the sound to chance.
        for (const char* essential : {"amp gain", "is amp 1", "ir selection", "output gain"})
        {
            // These four must carry a value, not just be present.
            for (const Element& param : doc.params)
            {
                if (attribute(param, "id") == essential)
                {
                    EXPECT_TRUE(attribute(param, "value").has_value()) << essential;
                }
            }
        }
    }
}

TEST(FactoryPresets, NeoSoulHoldsItsShippedValuesInOrder)
{
    // Ids in document order, each with its exact value text or nullopt where there is no value
    // attribute; since values compare as strings, "1.0" and "1" differ.
    const std::vector<std::pair<std::string, std::optional<std::string>>> expected = {
        {"amp gain", "1.700000047683716"},
        {"amp smooth", "0"},
        {"boost gain", "1.0"},
        {"custom ir selection", "1.0"},
        {"eq state", "0"},
        {"gain state", "1"},
        {"gate state", "0"},
        {"input gain", "2.980232238769531e-7"},
        {"ir selection", "10"},
        {"ir visibility", "0.0"},
        {"is amp 1", "1"},
        {"is boost", "0.0"},
        {"model id", "0.0"},
        {"noise gate", "-76.40000152587891"},
        {"output gain", "20.0"},
        {"p1 state", "1"},
        {"p2 state", "0"},
        {"p3 state", "0"},
        {"p4 state", "0"},
        {"p5 state", "0"},
        {"eq2", "1.900000095367432"},
        {"reverb", "0.1400000005960464"},
        {"reverb state", "0"},
        {"eq1", "-0.8999999165534973"},
        {"back state", std::nullopt},
        {"chorus mix", "0.08999999612569809"},
        {"compressor", "0.7799999713897705"},
        {"delay feedback", std::nullopt},
        {"delay mix", "0.0"},
        {"delay state", std::nullopt},
        {"delay timing", std::nullopt},
        {"fx state", "0"},
        {"is eq 1", "0"},
        {"is fx 1", std::nullopt},
        {"is pre gate", "0"},
    };
    const std::string text = readText(1);
    // Preset 1 must be exactly 1504 bytes.
    EXPECT_EQ(text.size(), 1504u);
    const PresetDocument doc = parsePreset(text);
    ASSERT_TRUE(doc.wellFormed);
    // Root attributes must match exactly, in this order, with no extras.
    const Attributes rootAttributes = {{"version", "1.0.0"}, {"lastTouchedDropdown", "1"}, {"currentFxMode", "0"}};
    EXPECT_EQ(doc.root.attributes, rootAttributes);
    // The PARAM count must match before the positions are compared one by one.
    ASSERT_EQ(doc.params.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(attribute(doc.params[i], "id"), expected[i].first) << "position " << i;
        EXPECT_EQ(attribute(doc.params[i], "value"), expected[i].second) << expected[i].first;
    }
}

// Each broken case is aimed at a different rejection path in parsePreset, and the complete case
// guards against rejecting valid input.
TEST(FactoryPresets, ParserRejectsBrokenDocuments)
{
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n";
    const struct
    {
        const char* what;
        std::string text;
        bool wellFormed;
    } cases[] = {
        {"complete", head + "<R a=\"1\">\n  <PARAM id=\"x\" value=\"2\"/>\n</R>\n", true},
        {"no declaration", "<R>\n</R>\n", false},
        {"unclosed root", head + "<R>\n  <PARAM id=\"x\"/>\n", false},
        {"mismatched end", head + "<R>\n</S>\n", false},
        {"unquoted value", head + "<R>\n  <PARAM id=x/>\n</R>\n", false},
        {"nested element", head + "<R>\n  <PARAM id=\"x\"><PARAM/></PARAM>\n</R>\n", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parsePreset(c.text).wellFormed, c.wellFormed) << c.what;
}

} // namespace
