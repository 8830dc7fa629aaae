#include "support/Tolvanctl.h"

#include <cerrno>
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace tolvan::test {

// Signal 0 checks the process without sending anything; EPERM is a process of another user.
bool processRunning(qint64 pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM; }

void setChildSetUp(QProcess &process, const std::function<void()> &setUp) { process.setChildProcessModifier(setUp); }

void limitMemory(QProcess &, qint64 bytes, std::function<void()> &setUp)
{
    setUp = [bytes, then = setUp] {
        const rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
        if (setrlimit(RLIMIT_AS, &limit) != 0)
            _exit(125); // never run without the limit the test asked for
        if (then)
            then();
    };
}

} // namespace tolvan::test
