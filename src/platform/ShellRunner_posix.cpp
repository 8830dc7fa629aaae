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

ShellResult ShellRunner::run(const QString &commandLine, int timeoutMs) const
{
    ShellResult result;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        result.exitCode = errno;
        result.output = QStringLiteral("impossible de lancer la commande (pipe)");
        return result;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0); // its own group, so a time-out ends everything it started

    const QByteArray line = commandLine.toLocal8Bit();
    char shell[] = "/bin/sh";
    char dashC[] = "-c";
    char *argv[] = {shell, dashC, const_cast<char *>(line.constData()), nullptr};
    pid_t pid = 0;
    const int spawnError = posix_spawn(&pid, "/bin/sh", &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    close(fds[1]);
    if (spawnError != 0) {
        close(fds[0]);
        result.exitCode = spawnError;
        result.output = QStringLiteral("impossible de lancer /bin/sh");
        return result;
    }

    QByteArray output;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buffer[4096];
    int status = 0;
    bool reaped = false;
    for (;;) {
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            result.timedOut = true;
            break;
        }
        pollfd pfd{fds[0], POLLIN, 0};
        // Short slices: a command may end while a child it left behind keeps the output open.
        const int ready = poll(&pfd, 1, static_cast<int>(std::min<long long>(left, 50)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                reaped = true;
                // Take what is already written, without waiting for the children's output.
                fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
                for (ssize_t n = sizeof buffer; n == sizeof buffer;) {
                    n = read(fds[0], buffer, sizeof buffer);
                    if (n > 0)
                        output.append(buffer, n);
                }
                break;
            }
            continue; // the deadline check above ends the loop
        }
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n > 0)
            output.append(buffer, n);
        else if (n == 0 || errno != EINTR)
            break; // end of output: every writer has finished
    }
    close(fds[0]);

    // A command that closed its output may still run: the time-out holds until it has exited.
    while (!reaped && !result.timedOut) {
        const pid_t waited = waitpid(pid, &status, WNOHANG);
        if (waited == pid || (waited < 0 && errno != EINTR)) {
            reaped = true;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            result.timedOut = true;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (result.timedOut) {
        killpg(pid, SIGKILL);
        while (!reaped && waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    }
    if (result.timedOut)
        result.exitCode = kTimedOut;
    else if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    else
        result.exitCode = 128 + WTERMSIG(status);
    result.output = QString::fromLocal8Bit(output);
    return result;
}

} // namespace tolvan::platform
