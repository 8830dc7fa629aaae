#pragma once
#include <QStringList>
#include <cstdio>

namespace tolvan::platform {

// Whether a standard stream is a terminal (a console on Windows), and its width in columns
// (80 when it cannot be told).
[[nodiscard]] bool isTerminal(std::FILE *stream);
[[nodiscard]] int terminalColumns(std::FILE *stream);
// Standard output and error carry the same bytes on every system: UTF-8, lines ended by LF (on
// Windows they are put in binary mode, and a console is told to show UTF-8).
void useUtf8StandardStreams();

// The program's arguments after its own name, as the system passes them: on Windows the command
// line's UTF-16; on POSIX systems argv's bytes read as file names (platform/FileName.h), so that
// a name that is not UTF-8 still names its file. Called once the QCoreApplication exists.
[[nodiscard]] QStringList commandArguments(int argc, const char *const argv[]);

} // namespace tolvan::platform
