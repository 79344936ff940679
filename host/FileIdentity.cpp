/*
 * Compares two paths by the device and inode numbers that stat reports, following symbolic links;
 * a failed stat on either path gives false.
 */
#include "host/FileIdentity.h"

#include <sys/stat.h>

namespace Host
{
bool isSameFile(const juce::File& first, const juce::File& second)
{
    struct stat a = {};
    struct stat b = {};
    if (stat(first.getFullPathName().toRawUTF8(), &a) != 0 || stat(second.getFullPathName().toRawUTF8(), &b) != 0)
        return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
} // namespace Host
