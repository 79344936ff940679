#include "host/TemporaryName.h"

#include <algorithm>

#include <unistd.h>

namespace Host
{
namespace
{
constexpr long commonNameLimit = 255;
constexpr int hexDigits = 8;

// The longest start of text that has at most maxBytes bytes of UTF-8 and ends between characters.
juce::String firstBytes(const juce::String& text, int maxBytes)
{
    const auto* const bytes = text.toRawUTF8();
    auto length = std::clamp(maxBytes, 0, static_cast<int>(text.getNumBytesAsUTF8()));
    // A byte of the form 10xxxxxx continues the character before it, so the cut cannot fall there.
    while (length > 0 && (static_cast<unsigned char>(bytes[length]) & 0xC0) == 0x80)
        --length;
    return juce::String::fromUTF8(bytes, length);
}

int byteLength(const juce::String& text) { return static_cast<int>(text.getNumBytesAsUTF8()); }
} // namespace

int fileNameLimit(const juce::File& folder)
{
    const long limit = pathconf(folder.getFullPathName().toRawUTF8(), _PC_NAME_MAX);
    return static_cast<int>(limit > 0 ? limit : commonNameLimit);
}

juce::File temporaryFileBeside(const juce::File& target, int nameLimit, juce::Random& random)
{
    const auto folder = target.getParentDirectory();
    for (;;)
    {
        const auto tag = "_temp" + juce::String::toHexString(random.nextInt()).paddedLeft('0', hexDigits);
        const auto extension = firstBytes(target.getFileExtension(), nameLimit - byteLength(tag));
        const auto stem =
            firstBytes(target.getFileNameWithoutExtension(), nameLimit - byteLength(tag) - byteLength(extension));
        const auto candidate = folder.getChildFile(stem + tag + extension);
        if (!candidate.exists())
            return candidate;
    }
}
} // namespace Host
