#pragma once

#include <string>

namespace neural
{
inline constexpr const char* EARLIEST_SUPPORTED_MODEL_FILE_VERSION = "0.5.0";
inline constexpr const char* LATEST_FULLY_SUPPORTED_MODEL_FILE_VERSION = "0.7.0";

struct Version
{
    int major;
    int minor;
    int patch;
};

// Ordered: the best vote of several checkers wins.
enum VersionSupportLevel : int
{
    UNSUPPORTED = 0,
    PARTIALLY_SUPPORTED = 1,
    FULLY_SUPPORTED = 2,
};

class IVersionSupportChecker
{
public:
    virtual ~IVersionSupportChecker() = default;
    virtual VersionSupportLevel support(const std::string& version) const = 0;
};

// Throws std::invalid_argument or std::out_of_range for text that is not three non-negative ints.
Version ParseVersion(const std::string& version);

// Returns for a readable version (warning once on stderr when only partially supported);
// throws std::runtime_error for an unsupported one.
void verify_config_version(std::string version);
} // namespace neural
