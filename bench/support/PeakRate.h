#pragma once

namespace kez::bench
{
// Measures this core's peak single-precision multiply-add rate (multiply-adds per second) with a
// short register-resident loop built with the same flags as the code under test, so that a kernel's
// speed can be reported as a fraction of what the core can do at most.
double measurePeakMultiplyAddsPerSecond();
} // namespace kez::bench
