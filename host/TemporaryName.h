#pragma once

#include <juce_core/juce_core.h>

namespace Host
{
// The most bytes a file name may have in the folder, as its file system says; 255 when it does not say.
int fileNameLimit(const juce::File& folder);

// A file that does not exist yet, beside the target, named as JUCE names temporary files,
// <stem>_temp<8 hex digits><extension>, but with the stem (and the extension, should that not leave room)
// cut short between UTF-8 characters so that the name has at most nameLimit bytes.
juce::File temporaryFileBeside(const juce::File& target, int nameLimit, juce::Random& random);
} // namespace Host
