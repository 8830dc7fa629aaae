#pragma once
#include <QString>

namespace tolvan::platform {

struct ShellResult {
    int exitCode = 0; // the command's exit status; kTimedOut when it had to be ended
    QString output;   // standard output and standard error, as the command wrote them
    bool timedOut = false;
};

inline constexpr int kTimedOut = 124;

// Runs one command line synchronously through the system shell (cmd.exe /C on Windows,
// /bin/sh -c elsewhere), so that commands are found on PATH. A command that outlasts the
// time-out is ended with everything it started.
class ShellRunner {
public:
    [[nodiscard]] ShellResult run(const QString &commandLine, int timeoutMs) const;
};

} // namespace tolvan::platform
