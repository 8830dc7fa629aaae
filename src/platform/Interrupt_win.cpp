#include "platform/Interrupt.h"

#include <algorithm>
#include <csignal>
#include <windows.h>

namespace tolvan::platform::interrupt {

const int kHangUp = 1;

namespace {

// Set by a second console event, so the first one's wait ends at once.
HANDLE g_again = nullptr;

int signalFor(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        return SIGINT;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
        return kHangUp;
    case CTRL_SHUTDOWN_EVENT:
        return SIGTERM;
    default:
        return 0;
    }
}

} // namespace

namespace detail {

// Windows calls this on a thread of its own, so it may do ordinary work. For a closing console
// the system ends the process a few seconds after the event whatever happens: the grace period
// must stay below that, and a run still starting its services again by then is ended by the
// system without its last line.
BOOL WINAPI onConsoleEvent(DWORD event)
{
    const int signal = signalFor(event);
    if (signal == 0)
        return FALSE;
    if (!detail::record(signal)) {
        SetEvent(g_again);
        return TRUE;
    }
    detail::wake();
    detail::waitThenEnd([](std::chrono::milliseconds left) {
        const auto wait = static_cast<DWORD>(std::min<long long>(left.count(), INFINITE - 1));
        return WaitForSingleObject(g_again, wait) == WAIT_OBJECT_0;
    });
}

void installHandlers()
{
    if (g_again)
        return;
    g_again = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

} // namespace detail

} // namespace tolvan::platform::interrupt
