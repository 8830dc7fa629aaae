#include "support/Tolvanctl.h"

#include <cerrno>
#include <csignal>

namespace tolvan::test {

// Signal 0 checks the process without sending anything; EPERM is a process of another user.
bool processRunning(qint64 pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM; }

void setChildSetUp(QProcess &process, const std::function<void()> &setUp) { process.setChildProcessModifier(setUp); }

} // namespace tolvan::test
