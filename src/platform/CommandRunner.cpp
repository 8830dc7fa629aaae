#include "platform/CommandRunner.h"

#include <atomic>

namespace tolvan::platform {
namespace {
std::atomic<CommandRunner *> g_runner{nullptr};
} // namespace

void setCommandRunner(CommandRunner *runner) { g_runner.store(runner); }

ShellResult runCommand(const QString &commandLine, int timeoutMs)
{
    if (CommandRunner *runner = g_runner.load())
        return runner->run(commandLine, timeoutMs);
    return ShellRunner().run(commandLine, timeoutMs);
}

} // namespace tolvan::platform
