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

// The process joins a job whose limit is its committed memory, as soon as it has started (before
// it has read its arguments). The job lasts as long as the process in it.
void limitMemory(QProcess &process, qint64 bytes, std::function<void()> &)
{
    QObject::connect(&process, &QProcess::started, &process, [&process, bytes] {
        HANDLE job = CreateJobObjectW(nullptr, nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_PROCESS_MEMORY;
        limits.ProcessMemoryLimit = static_cast<SIZE_T>(bytes);
        HANDLE child = OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, static_cast<DWORD>(process.processId()));
        const bool joined = job && child
                            && SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)
                            && AssignProcessToJobObject(job, child);
        if (!joined)
            ADD_FAILURE() << "tolvanctl could not be given its memory limit (error " << GetLastError() << ")";
        if (child)
            CloseHandle(child);
        if (job)
            CloseHandle(job);
    });
}

} // namespace tolvan::test
