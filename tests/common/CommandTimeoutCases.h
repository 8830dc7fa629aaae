#pragma once
#include <ostream>
#include <vector>

namespace tolvan {

// A command line, in the system's shell, that runs past the time-out, and what it has written by
// then (the output kept in the report line).
struct TimeoutCase {
    const char *name;
    const char *line;
    const char *outputSoFar;
};

// The case's name in the test's name, which ctest takes from the value printed.
inline void PrintTo(const TimeoutCase &c, std::ostream *os) { *os << c.name; }

// Each system's cases, and a time-out long enough for its shell to have written that output.
[[nodiscard]] std::vector<TimeoutCase> timeoutCases();
[[nodiscard]] int timeoutCasesTimeOutMs();

} // namespace tolvan
