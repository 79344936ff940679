#pragma once

#include <ostream>

#include <juce_core/juce_core.h>

namespace Host
{
// Tells how far a render has come, in steps of a tenth. On a terminal one line is rewritten in place;
// anywhere else (a log, a pipe) each step gets a line of its own, so that the steps never run together.
class ProgressPrinter
{
public:
    ProgressPrinter(std::ostream& stream, bool inPlace);
    // A render that stopped early leaves its line open; whatever is said next starts on a line of its own.
    ~ProgressPrinter();
    ProgressPrinter(const ProgressPrinter&) = delete;
    ProgressPrinter& operator=(const ProgressPrinter&) = delete;

    void show(juce::int64 done, juce::int64 total);

private:
    static constexpr int step = 10;

    std::ostream& stream;
    const bool inPlace;
    int lastPercent = -1;
    bool lineOpen = false;
};
} // namespace Host
