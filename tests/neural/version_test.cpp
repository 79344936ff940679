/*
 * Checks how neural::verify_config_version classifies model-file version strings and what
 * neural::ParseVersion extracts. check captures stderr around the call, maps the result to one of
 * four outcomes and checks each exception's exact text. ParseVersion is tested for its three
 * fields and its error messages.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "neural/version.h"

namespace
{
enum class Outcome
{
    Silent,
    Warns,
    Unsupported,
    OutOfRange,
};

// A call that returns but writes to stderr counts as a warning. Both exceptions are caught here,
// so capture ends on every path.
Outcome check(const std::string& version, std::string& diagnostics)
{
    testing::internal::CaptureStderr();
    Outcome outcome = Outcome::Silent;
    try
    {
        neural::verify_config_version(version);
    }
    catch (const std::out_of_range& e)
    {
        EXPECT_EQ(std::string(e.what()), "Version string out of range: " + version);
        outcome = Outcome::OutOfRange;
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_EQ(std::string(e.what()), "Model config is an unsupported version " + version + ".");
        outcome = Outcome::Unsupported;
    }
    diagnostics = testing::internal::GetCapturedStderr();
    if (outcome == Outcome::Silent && !diagnostics.empty())
        outcome = Outcome::Warns;
    return outcome;
}

TEST(ModelFileVersion, SupportLevels)
{
    // 0.5.0 through 0.7.0 pass silently, leading zeros included, and a later 0.7 patch warns.
    // Anything below 0.5, from 0.8 on, with a major above 0, or not exactly three bare numbers is
    // unsupported. A component too large to parse gives out_of_range instead.
    const std::vector<std::pair<std::string, Outcome>> cases{
        {"0.7.0", Outcome::Silent},       {"0.5.0", Outcome::Silent},
        {"0.6.3", Outcome::Silent},       {"0.5.17", Outcome::Silent},
        {"00.07.00", Outcome::Silent},    {"0.7.1", Outcome::Warns},
        {"0.7.10", Outcome::Warns},       {"0.4.99", Outcome::Unsupported},
        {"0.0.1", Outcome::Unsupported},  {"0.8.0", Outcome::Unsupported},
        {"1.0.0", Outcome::Unsupported},  {"1.7.0", Outcome::Unsupported},
        {"0.7", Outcome::Unsupported},    {"0.7.0.1", Outcome::Unsupported},
        {"v0.7.0", Outcome::Unsupported}, {" 0.7.0", Outcome::Unsupported},
        {"0.7.0 ", Outcome::Unsupported}, {"0.7.0-beta", Outcome::Unsupported},
        {"", Outcome::Unsupported},       {"0.7.4294967296", Outcome::OutOfRange},
    };
    for (const auto& [version, expected] : cases)
    {
        std::string diagnostics;
        EXPECT_EQ(check(version, diagnostics), expected) << '"' << version << '"';
        if (expected == Outcome::Warns)
        {
            EXPECT_EQ(diagnostics, "Model config is a partially-supported version " + version +
                                       ". Continuing with partial support.\n");
        }
    }
}

TEST(ModelFileVersion, ParseVersion)
{
    // ParseVersion takes a fourth component without complaint, although verify_config_version
    // refuses 0.7.0.1.
    const neural::Version parsed = neural::ParseVersion("1.2.3.4");
    EXPECT_EQ(parsed.major, 1);
    EXPECT_EQ(parsed.minor, 2);
    EXPECT_EQ(parsed.patch, 3);

    const auto message_of = [](const std::string& text)
    {
        try
        {
            neural::ParseVersion(text);
        }
        catch (const std::invalid_argument& e)
        {
            return std::string("invalid: ") + e.what();
        }
        catch (const std::out_of_range& e)
        {
            return std::string("range: ") + e.what();
        }
        return std::string("parsed");
    };
    // Too few components or a non-number give invalid_argument, a negative component gets its own
    // message, and an oversized one gives out_of_range.
    EXPECT_EQ(message_of("1.2"), "invalid: Invalid version string: 1.2");
    EXPECT_EQ(message_of("a.2.3"), "invalid: Invalid version string: a.2.3");
    EXPECT_EQ(message_of("-1.2.3"), "invalid: Negative version component: -1.2.3");
    EXPECT_EQ(message_of("1.99999999999.3"), "range: Version string out of range: 1.99999999999.3");
}
} // namespace
