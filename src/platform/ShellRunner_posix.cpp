#include "platform/ShellRunner.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace tolvan::platform {

namespace {

using Clock = std::chrono::steady_clock;

// How the shell ended, as far as the run has seen it.
struct Ending {
    bool reaped = false;
    bool timedOut = false;
    int status = 0;
};

// Starts /bin/sh -c line in a process group of its own (so a time-out ends everything it
// started), standard input from /dev/null, its output and errors into `out`. Returns posix_spawn's
// error, 0 once started.
int spawnShell(const QByteArray &line, int out, pid_t &pid)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out, STDERR_FILENO);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    char shell[] = "/bin/sh";
    char dashC[] = "-c";
    char *argv[] = {shell, dashC, const_cast<char *>(line.constData()), nullptr};
    const int error = posix_spawn(&pid, "/bin/sh", &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return error;
}

// The command's output, read until every writer has closed it, the shell has exited (then only
// what is already written: a child it left behind may keep the output open) or the deadline.
QByteArray readOutput(int fd, pid_t pid, Clock::time_point deadline, Ending &ending)
{
    QByteArray output;
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            ending.timedOut = true;
            return output;
        }
        pollfd pfd{fd, POLLIN, 0};
        // Short slices: a command may end while a child it left behind keeps the output open.
        const int ready = poll(&pfd, 1, static_cast<int>(std::min<long long>(left, 50)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0) {
            if (waitpid(pid, &ending.status, WNOHANG) != pid)
                continue; // the deadline check above ends the loop
            ending.reaped = true;
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
            for (ssize_t n = sizeof buffer; n == sizeof buffer;) {
                n = read(fd, buffer, sizeof buffer);
                if (n > 0)
                    output.append(buffer, n);
            }
            return output;
        }
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0)
            output.append(buffer, n);
        else if (n == 0 || errno != EINTR)
            return output; // end of output: every writer has finished
    }
}

// A command that closed its output may still run: the time-out holds until it has exited; past
// it, its whole group is killed.
void awaitExit(pid_t pid, Clock::time_point deadline, Ending &ending)
{
    while (!ending.reaped && !ending.timedOut) {
        const pid_t waited = waitpid(pid, &ending.status, WNOHANG);
        if (waited == pid || (waited < 0 && errno != EINTR)) {
            ending.reaped = true;
            break;
        }
        if (Clock::now() >= deadline)
            ending.timedOut = true;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (ending.timedOut) {
        killpg(pid, SIGKILL);
        while (!ending.reaped && waitpid(pid, &ending.status, 0) < 0 && errno == EINTR) {}
    }
}

} // namespace

ShellResult ShellRunner::run(const QString &commandLine, int timeoutMs) const
{
    ShellResult result;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        result.exitCode = errno;
        result.output = QStringLiteral("impossible de lancer la commande (pipe)");
        return result;
    }
    pid_t pid = 0;
    const int spawnError = spawnShell(commandLine.toLocal8Bit(), fds[1], pid);
    close(fds[1]);
    if (spawnError != 0) {
        close(fds[0]);
        result.exitCode = spawnError;
        result.output = QStringLiteral("impossible de lancer /bin/sh");
        return result;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    Ending ending;
    const QByteArray output = readOutput(fds[0], pid, deadline, ending);
    close(fds[0]);
    awaitExit(pid, deadline, ending);
    result.timedOut = ending.timedOut;
    if (ending.timedOut)
        result.exitCode = kTimedOut;
    else if (WIFEXITED(ending.status))
        result.exitCode = WEXITSTATUS(ending.status);
    else
        result.exitCode = 128 + WTERMSIG(ending.status);
    result.output = QString::fromLocal8Bit(output);
    return result;
}

} // namespace tolvan::platform
