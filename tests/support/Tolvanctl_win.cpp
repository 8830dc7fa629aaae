#include "support/Tolvanctl.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace tolvan::test {

// A process that has ended can still be opened while a handle to it is held: its object is then
// signalled.
bool processRunning(qint64 pid)
{
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (!process)
        return GetLastError() == ERROR_ACCESS_DENIED;
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

// Windows creates a process in one call, with no moment between fork and exec to act in.
void setChildSetUp(QProcess &, const std::function<void()> &)
{
    ADD_FAILURE() << "a set-up in the child before tolvanctl starts needs a POSIX system";
}

} // namespace tolvan::test
