#pragma once

#include <juce_core/juce_core.h>

namespace Host
{
// True when both names lead to one file on disk, however they are spelled: through a symbolic link, as
// another hard link, or by another path. False when either does not exist.
bool isSameFile(const juce::File& first, const juce::File& second);
} // namespace Host
