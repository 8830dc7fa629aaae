#pragma once
#include "platform/ShellRunner.h"

#include <QString>

namespace tolvan::platform {

// What runs the command lines of the maintenance runs (the "net" and "sc" service commands):
// the system shell, unless a test has put another runner in its place.
class CommandRunner {
public:
    CommandRunner() = default;
    virtual ~CommandRunner() = default;
    CommandRunner(const CommandRunner &) = delete;
    CommandRunner &operator=(const CommandRunner &) = delete;
    CommandRunner(CommandRunner &&) = delete;
    CommandRunner &operator=(CommandRunner &&) = delete;

    // Runs one command line to its end; may be called from several workers at once.
    [[nodiscard]] virtual ShellResult run(const QString &commandLine, int timeoutMs) = 0;
};

// Tests put a runner of their own in place of the system shell (nullptr restores the shell). The
// runner must outlive every command sent while it is set.
void setCommandRunner(CommandRunner *runner);

// Runs one command line through the runner in place (the system shell by default).
[[nodiscard]] ShellResult runCommand(const QString &commandLine, int timeoutMs);

} // namespace tolvan::platform
