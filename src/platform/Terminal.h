#pragma once
#include <cstdio>

namespace tolvan::platform {

// Whether a standard stream is a terminal (a console on Windows), and its width in columns
// (80 when it cannot be told).
[[nodiscard]] bool isTerminal(std::FILE *stream);
[[nodiscard]] int terminalColumns(std::FILE *stream);

} // namespace tolvan::platform
