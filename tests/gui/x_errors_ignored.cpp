#include <gtest/gtest.h>

// After the test headers: Xlib's macros would clash with their names.
#include <X11/Xlib.h>

namespace
{
// A bare virtual display lacks some atoms that a window manager defines and JUCE's windows name. Outside an
// application of its own JUCE leaves the errors to Xlib, whose default handler ends the process; they are
// ignored here, as JUCE's own applications ignore them.
class XErrorsIgnored : public ::testing::Environment
{
public:
    void SetUp() override
    {
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
};

[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new XErrorsIgnored);
} // namespace
