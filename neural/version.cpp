/*
 * Parses model file versions of the form major.minor.patch and decides whether a configuration
 * with a given version may load. A registry of checkers, starting with the built-in one, rates the
 * version. verify_config_version keeps the highest rating under a mutex: it returns on full
 * support, warns on standard error on partial support and throws otherwise. The built-in checker
 * accepts only three dot-separated digit groups and compares them with the earliest and latest
 * supported version constants.
 */
#include "neural/version.h"

#include <algorithm>
#include <iostream>
#include <memory>
#include <mutex>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <tuple>
#include <vector>

namespace neural
{
namespace
{
// std::stoi skips leading whitespace and ignores trailing characters, so "3x" gives 3. An empty or
// non-numeric part throws invalid_argument, and a value beyond int throws out_of_range, both
// naming the whole version string. "-1" parses but is refused here.
int parse_component(const std::string& part, const std::string& version)
{
    int value = 0;
    try
    {
        value = std::stoi(part);
    }
    catch (const std::invalid_argument&)
    {
        throw std::invalid_argument("Invalid version string: " + version);
    }
    catch (const std::out_of_range&)
    {
        throw std::out_of_range("Version string out of range: " + version);
    }
    if (value < 0)
        throw std::invalid_argument("Negative version component: " + version);
    return value;
}

bool is_below(const Version& a, const Version& b)
{
    // Compares lexicographically, so 0.5.9 is below 0.6.0.
    return std::tie(a.major, a.minor, a.patch) < std::tie(b.major, b.minor, b.patch);
}

const std::regex& semver_regex()
{
    // Built once on first use. It admits only three groups of digits, so "1.2", "v1.2.3" and
    // "1.2.3-rc" rate as unsupported without being parsed.
    static const std::regex pattern(R"(^\d+\.\d+\.\d+$)", std::regex::ECMAScript);
    return pattern;
}

class CoreVersionSupportChecker final : public IVersionSupportChecker
{
public:
    VersionSupportLevel support(const std::string& version) const override
    {
        if (!std::regex_match(version, semver_regex()))
            return UNSUPPORTED;
        const Version v = ParseVersion(version);
        const Version latest = ParseVersion(LATEST_FULLY_SUPPORTED_MODEL_FILE_VERSION);
        const Version earliest = ParseVersion(EARLIEST_SUPPORTED_MODEL_FILE_VERSION);
        if (is_below(v, earliest))
            return UNSUPPORTED;
        if (v.major > latest.major)
            return UNSUPPORTED;
        if (v.minor > latest.minor)
            return UNSUPPORTED;
        // A newer patch of the latest major.minor loads with partial support.
        if (v.major == latest.major && v.minor == latest.minor && v.patch > latest.patch)
            return PARTIALLY_SUPPORTED;
        return FULLY_SUPPORTED;
    }
};

using CheckerList = std::vector<std::shared_ptr<const IVersionSupportChecker>>;

CheckerList& version_support_registry()
{
    // Function-local statics register the core checker on first use, so the list and its mutex
    // exist before any caller reads them.
    static CheckerList checkers{std::make_shared<const CoreVersionSupportChecker>()};
    return checkers;
}

std::mutex& version_support_registry_mutex()
{
    static std::mutex mutex;
    return mutex;
}
} // namespace

Version ParseVersion(const std::string& version)
{
    std::istringstream stream(version);
    std::string major;
    std::string minor;
    std::string patch;
    std::getline(stream, major, '.');
    std::getline(stream, minor, '.');
    std::getline(stream, patch);
    Version parsed{};
    parsed.major = parse_component(major, version);
    parsed.minor = parse_component(minor, version);
    parsed.patch = parse_component(patch, version);
    return parsed;
}

void verify_config_version(const std::string version)
{
    // std::max keeps the highest level any checker returns, by the enum's order. The lock keeps
    // the list steady while it is walked.
    VersionSupportLevel best = UNSUPPORTED;
    {
        const std::lock_guard<std::mutex> lock(version_support_registry_mutex());
        for (const auto& checker : version_support_registry())
            best = std::max(best, checker->support(version));
    }
    if (best == PARTIALLY_SUPPORTED)
    {
        std::cerr << "Model config is a partially-supported version " << version << ". Continuing with partial support."
                  << std::endl;
        return;
    }
    if (best == UNSUPPORTED)
        throw std::runtime_error("Model config is an unsupported version " + version + ".");
}
} // namespace neural
