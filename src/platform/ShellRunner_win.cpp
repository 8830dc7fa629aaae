#include "platform/ShellRunner.h"

#include <QProcess>

#include <windows.h>

#include <tlhelp32.h>

namespace tolvan::platform {
namespace {

// A job object that ends every process in it when its last handle closes: the command and all
// that it started, however deep, go with it at a time-out.
class KillOnCloseJob {
public:
    KillOnCloseJob() : m_job(CreateJobObjectW(nullptr, nullptr))
    {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (m_job)
            SetInformationJobObject(m_job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }
    ~KillOnCloseJob()
    {
        if (m_job)
            CloseHandle(m_job);
    }
    KillOnCloseJob(const KillOnCloseJob &) = delete;
    KillOnCloseJob &operator=(const KillOnCloseJob &) = delete;

    void add(qint64 pid) const
    {
        if (!m_job)
            return;
        HANDLE process = OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
        if (process) {
            AssignProcessToJobObject(m_job, process);
            CloseHandle(process);
        }
    }
    void terminate() const
    {
        if (m_job)
            TerminateJobObject(m_job, static_cast<UINT>(kTimedOut));
    }

private:
    HANDLE m_job;
};

// The process is created suspended so that it joins the job before it can start anything; its
// first thread is then let go.
void resumeThreadsOf(qint64 pid)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != static_cast<DWORD>(pid))
            continue;
        if (HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID)) {
            ResumeThread(thread);
            CloseHandle(thread);
        }
    }
    CloseHandle(snapshot);
}

} // namespace

ShellResult ShellRunner::run(const QString &commandLine, int timeoutMs) const
{
    ShellResult result;
    KillOnCloseJob job;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setProgram(QStringLiteral("cmd.exe"));
    // /S with the whole line in one more pair of quotes: cmd.exe takes off exactly that pair and
    // runs the rest as it stands, so a line that starts with a quoted program path is kept whole.
    process.setNativeArguments(QStringLiteral("/D /S /C \"") + commandLine + QLatin1Char('"'));
    // A console and a process group of its own (no window): the events of the operator's console
    // (Ctrl-C, Ctrl-Break, the window closed) reach tolvanctl only, which lets a service command
    // under way run to its end instead of seeing it ended half done.
    process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments *args) {
        args->flags |= CREATE_SUSPENDED | CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP;
    });
    process.start();
    if (!process.waitForStarted()) {
        result.exitCode = -1;
        result.output = QStringLiteral("impossible de lancer cmd.exe");
        return result;
    }
    job.add(process.processId());
    resumeThreadsOf(process.processId());
    if (!process.waitForFinished(timeoutMs)) {
        result.timedOut = process.state() != QProcess::NotRunning;
        job.terminate();
        process.waitForFinished(1000);
        result.exitCode = result.timedOut ? kTimedOut : -1;
    } else {
        result.exitCode = process.exitCode();
    }
    result.output = QString::fromLocal8Bit(process.readAll());
    return result;
}

} // namespace tolvan::platform
