#include "platform/ShellRunner.h"

#include <QProcess>

namespace tolvan::platform {

ShellResult ShellRunner::run(const QString &commandLine, int timeoutMs) const
{
    ShellResult result;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setProgram(QStringLiteral("cmd.exe"));
    process.setNativeArguments(QStringLiteral("/C ") + commandLine);
    process.start();
    if (!process.waitForFinished(timeoutMs)) {
        result.timedOut = process.state() != QProcess::NotRunning;
        process.kill();
        process.waitForFinished(1000);
        result.exitCode = result.timedOut ? kTimedOut : -1;
    } else {
        result.exitCode = process.exitCode();
    }
    result.output = QString::fromLocal8Bit(process.readAll());
    return result;
}

} // namespace tolvan::platform
