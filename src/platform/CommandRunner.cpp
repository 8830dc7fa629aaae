#include "platform/CommandRunner.h"

#include "platform/Interrupt.h"

#include <atomic>

namespace tolvan::platform {
namespace {
std::atomic<CommandRunner *> g_runner{nullptr};
} // namespace

void setCommandRunner(CommandRunner *runner) { g_runner.store(runner); }

ShellResult runCommand(const QString &commandLine, int timeoutMs)
{
    // A command under way is let run to its end, up to its time-out, even after a signal: a
    // service half stopped or half started is worse than a run that ends a little later.
    const interrupt::BoundedCall bounded{std::chrono::milliseconds(timeoutMs)};
    if (CommandRunner *runner = g_runner.load())
        return runner->run(commandLine, timeoutMs);
    return ShellRunner().run(commandLine, timeoutMs);
}

} // namespace tolvan::platform
