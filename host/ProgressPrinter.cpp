/*
 * Reports render progress only when the percentage, rounded down to a multiple of step, changes.
 * On a terminal one line is rewritten with a carriage return and stays open until done reaches
 * total.
 */
#include "host/ProgressPrinter.h"

namespace Host
{
ProgressPrinter::ProgressPrinter(std::ostream& output, bool rewriteInPlace) : stream(output), inPlace(rewriteInPlace) {}

ProgressPrinter::~ProgressPrinter()
{
    if (lineOpen)
        stream << "\n" << std::flush;
}

void ProgressPrinter::show(juce::int64 done, juce::int64 total)
{
    // For example, 37 of 120 frames gives 3700 / 120 = 30.
    const int percent = static_cast<int>(100 * done / total) / step * step;
    if (percent == lastPercent)
        return;
    lastPercent = percent;
    if (!inPlace)
    {
        stream << "rendering " << percent << "%\n" << std::flush;
        return;
    }
    stream << "\rrendering " << percent << "%";
    lineOpen = done < total;
    if (!lineOpen)
        stream << "\n";
    stream << std::flush;
}
} // namespace Host
