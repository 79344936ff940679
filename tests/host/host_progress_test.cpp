#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "host/ProgressPrinter.h"

namespace
{
constexpr juce::int64 totalFrames = 20;

// What a printer says, given the frames done after each block, by the time it is gone.
std::string printed(bool inPlace, const std::vector<juce::int64>& doneAfterEachBlock)
{
    std::ostringstream stream;
    {
        Host::ProgressPrinter printer(stream, inPlace);
        for (const auto done : doneAfterEachBlock)
            printer.show(done, totalFrames);
    }
    return stream.str();
}

TEST(ProgressPrinter, KeepsItsStepsApartAndEndsItsLine)
{
    struct Case
    {
        bool inPlace;
        std::vector<juce::int64> done;
        std::string expected;
    };
    // 3 of 20 frames is still the 10% step, and the latency's tail reports the whole file again: neither
    // is said twice.
    const Case cases[] = {
        {false, {1, 2, 3, 10, 20, 20}, "rendering 0%\nrendering 10%\nrendering 50%\nrendering 100%\n"},
        {true, {1, 2, 3, 10, 20, 20}, "\rrendering 0%\rrendering 10%\rrendering 50%\rrendering 100%\n"},
        // A render that fails half way leaves the next message a line of its own.
        {true, {1, 10}, "\rrendering 0%\rrendering 50%\n"},
        {false, {1, 10}, "rendering 0%\nrendering 50%\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(printed(c.inPlace, c.done), c.expected) << (c.inPlace ? "in place" : "a line per step");
}
} // namespace
