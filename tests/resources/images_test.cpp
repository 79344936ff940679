// The editor's images, found by the resource names the binary-data step derives from file names.

#include "tests/resources/read_file.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

// Blanks and full stops become underscores, other non-identifier characters go, and a leading
// digit gets an underscore in front.
std::string resourceName(const std::string& fileName)
{
    std::string out;
    // Each char is cast to unsigned char before isalnum, since a negative char value would be
    // undefined behaviour there.
    for (const char c : fileName)
    {
        if (c == ' ' || c == '.')
            out += '_';
        else if (std::isalnum(static_cast<unsigned char>(c)) || c == '_')
            out += c;
    }
    // Only the first character of the filtered result is tested, so "-1.png" drops its dash, then
    // becomes "_1_png"; an empty result stays empty.
    if (!out.empty() && std::isdigit(static_cast<unsigned char>(out[0])))
        out.insert(0, "_");
    return out;
}

// Resource name -> every file in the folder that maps to it.
std::map<std::string, std::vector<fs::path>> resourcesIn(const std::string& folder)
{
    // The vector per name collects every colliding file, so a name reached by two files shows up
    // as a size of 2.
    std::map<std::string, std::vector<fs::path>> found;
    // Only the folder's own regular files are seen; subfolders are not entered, and a missing
    // folder makes directory_iterator throw.
    for (const auto& entry : fs::directory_iterator(fs::path(KEZ_RESOURCES_DIR) / folder))
        if (entry.is_regular_file())
            found[resourceName(entry.path().filename().string())].push_back(entry.path());
    return found;
}

using kez::test::readFile;

// PNG stores integers most significant byte first: bytes 00 00 00 0D give 13.
std::uint32_t be32(const std::vector<unsigned char>& b, std::size_t at)
{
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 |
           std::uint32_t(b[at + 3]);
}

// The pixel size one listed resource must have.
struct ImageSpec
{
    const char* resource;
    std::uint32_t width, height;
};

// Only these resources are checked for format and size; other images in the folder face only the
// collision check.
const ImageSpec kEditorImages[] = {
    {"background_png", 980, 980},    {"buttonbigv3_png", 406, 409},   {"rotaryv2_png", 57, 58},
    {"buttonbigdial_png", 499, 500}, {"rotarydial_png", 55, 55},      {"resize_png", 56, 55},
    {"resizehover_png", 56, 55},     {"tuner_png", 49, 42},           {"tunerhover_png", 49, 42},
    {"button_amp_on_png", 104, 63},  {"button_amp_off_png", 104, 63}, {"button_pre_on_png", 108, 69},
    {"button_pre_off_png", 108, 69}, {"button_eq_on_png", 105, 66},   {"button_eq_off_png", 105, 66},
    {"button_cab_on_png", 106, 64},  {"button_cab_off_png", 106, 64}, {"button_fx_on_png", 108, 67},
    {"button_fx_off_png", 108, 67},  {"button_P1_on_png", 108, 69},   {"button_P1_off_png", 108, 69},
    {"button_P2_on_png", 104, 63},   {"button_P2_off_png", 104, 63},  {"button_P3_on_png", 105, 66},
    {"button_P3_off_png", 105, 66},  {"button_P4_on_png", 106, 64},   {"button_P4_off_png", 106, 64},
    {"button_P5_on_png", 108, 67},   {"button_P5_off_png", 108, 67},
};

// The cases cover a dropped hyphen, dots and a space turned into underscores, a leading digit, and
// letter case kept as it is.
TEST(ResourceNames, IdentifierRuleMapsFileNames)
{
    const struct
    {
        const char* file;
        const char* resource;
    } cases[] = {
        {"AMP1-GAIN1.0.wav.model", "AMP1GAIN1_0_wav_model"},
        {"Kez 1.bin", "Kez_1_bin"},
        {"1.preset", "_1_preset"},
        {"button-amp-on.png", "buttonampon_png"},
        {"button_P1_on.png", "button_P1_on_png"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resourceName(c.file), c.resource) << c.file;
}

// Two files that collapse to one identifier would not both make it into the binary data.
TEST(ResourceNames, FactoryFilesHaveTheNamesTheReadersLookUp)
{
    // Every resource name in each of the three folders must come from exactly one file.
    for (const char* folder : {"cabinets", "presets", "images"})
    {
        for (const auto& [name, files] : resourcesIn(folder))
            EXPECT_EQ(files.size(), 1u) << folder << ": several files become " << name;
    }
    const auto cabinets = resourcesIn("cabinets");
    // count() lets extra files through; it only demands that both .bin and .wav exist for cabinets
    // 1 to 18 and that presets 1 to 31 exist.
    for (int n = 1; n <= 18; ++n)
    {
        EXPECT_EQ(cabinets.count("Kez_" + std::to_string(n) + "_bin"), 1u) << n;
        EXPECT_EQ(cabinets.count("Kez_" + std::to_string(n) + "_wav"), 1u) << n;
    }
    const auto presets = resourcesIn("presets");
    for (int n = 1; n <= 31; ++n)
        EXPECT_EQ(presets.count("_" + std::to_string(n) + "_preset"), 1u) << n;
}

TEST(EditorImages, EveryDrawnImageIsAnRgba8PngOfItsSize)
{
    const auto images = resourcesIn("images");
    // The fixed 8-byte PNG file signature.
    const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    for (const ImageSpec& spec : kEditorImages)
    {
        SCOPED_TRACE(spec.resource);
        const auto found = images.find(spec.resource);
        ASSERT_NE(found, images.end());
        // front() is enough because the collision check expects one file per name.
        const auto bytes = readFile(found->second.front());
        // The minimum is 8 signature bytes, a 25-byte IHDR chunk (length 4, type 4, data 13, CRC
        // 4) and a 12-byte IEND, 45 bytes in all.
        ASSERT_GE(bytes.size(), 8u + 25u + 12u);
        EXPECT_EQ(std::memcmp(bytes.data(), signature, 8), 0);
        // The first chunk is IHDR: width, height, bit depth 8, colour type 6 (RGBA), no interlace.
        EXPECT_EQ(be32(bytes, 8), 13u);
        EXPECT_EQ(std::memcmp(bytes.data() + 12, "IHDR", 4), 0);
        // IHDR data starts at offset 16: width 16, height 20, bit depth 24, colour type 25, then
        // compression, filter and interlace at 26 to 28.
        EXPECT_EQ(be32(bytes, 16), spec.width);
        EXPECT_EQ(be32(bytes, 20), spec.height);
        EXPECT_EQ(bytes[24], 8);
        EXPECT_EQ(bytes[25], 6);
        EXPECT_EQ(bytes[28], 0);
        // A complete file ends with an empty IEND chunk.
        const std::size_t iend = bytes.size() - 12;
        // IEND's length, type and CRC make 12 bytes, so even one trailing byte after it fails
        // here; CRCs are not checked.
        EXPECT_EQ(be32(bytes, iend), 0u);
        EXPECT_EQ(std::memcmp(bytes.data() + iend + 4, "IEND", 4), 0);
    }
}

} // namespace
