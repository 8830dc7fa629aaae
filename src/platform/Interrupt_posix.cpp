#include "platform/Interrupt.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace tolvan::platform::interrupt {

const int kHangUp = SIGHUP;

namespace {

// The write end of the self-pipe, set before any handler is installed.
int g_wakeFd = -1;

// Only async-signal-safe work here: one write() of the signal's number, errno kept.
extern "C" void onSignal(int signal)
{
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(signal);
    static_cast<void>(::write(g_wakeFd, &byte, 1));
    errno = savedErrno;
}

// Waits for the next signal's byte; 0 when the time ran out (or, without a limit, never).
int nextSignal(int fd, int timeoutMs)
{
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return 0;
        unsigned char byte = 0;
        const ssize_t got = ::read(fd, &byte, 1);
        if (got == 1)
            return byte;
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        return 0;
    }
}

void watch(int fd)
{
    int signal = 0;
    while (signal == 0)
        signal = nextSignal(fd, -1);
    detail::record(signal);
    detail::wake();
    // The run has the grace period to end by itself; a second signal cuts it short.
    detail::waitThenEnd([fd](std::chrono::milliseconds left) {
        return nextSignal(fd, static_cast<int>(std::min<long long>(left.count(), INT_MAX))) != 0;
    });
}

} // namespace

namespace detail {

void installHandlers()
{
    if (g_wakeFd >= 0)
        return;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    g_wakeFd = fds[1];
    std::thread(watch, fds[0]).detach();
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls resume: the code around was not written to expect EINTR.
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

} // namespace detail

} // namespace tolvan::platform::interrupt
