#pragma once

#include <iostream>
#include <sstream>
#include <string>

namespace kez::test
{
// Collects what is written to std::cerr while it lives.
class StderrCapture
{
public:
    StderrCapture() : previous(std::cerr.rdbuf(captured.rdbuf())) {}
    ~StderrCapture() { std::cerr.rdbuf(previous); }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    std::string Text() const { return captured.str(); }

private:
    std::ostringstream captured;
    std::streambuf* previous;
};
} // namespace kez::test
