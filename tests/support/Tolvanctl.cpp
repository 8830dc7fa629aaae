/*
 * Gathers the settings of a tolvanctl run, then launches the program with them. The setters just
 * store a value and return the object for chaining; start() applies them all, and run() adds the
 * wait, the time limit and the collected output. Both are const, so one object can serve for
 * several runs.
 */
#include "support/Tolvanctl.h"

#include "TestPaths.h"

#include <QProcessEnvironment>
#include <gtest/gtest.h>

namespace tolvan::test {

Tolvanctl &Tolvanctl::inFolder(const QString &workingDirectory)
{
    m_folder = workingDirectory;
    return *this;
}

Tolvanctl &Tolvanctl::withEnv(const QString &name, const QString &value)
{
    m_env.emplace_back(name, value);
    return *this;
}

Tolvanctl &Tolvanctl::withInput(const QByteArray &bytes)
{
    m_input = bytes;
    return *this;
}

Tolvanctl &Tolvanctl::withTimeout(int milliseconds)
{
    m_timeoutMs = milliseconds;
    return *this;
}

Tolvanctl &Tolvanctl::outputTo(const QString &path)
{
    m_outputFile = path;
    return *this;
}

Tolvanctl &Tolvanctl::errorsTo(const QString &path)
{
    m_errorFile = path;
    return *this;
}

Tolvanctl &Tolvanctl::afterShellLine(const QString &line)
{
    m_shellLine = line;
    return *this;
}

Tolvanctl &Tolvanctl::inChild(std::function<void()> setUp)
{
    m_inChild = std::move(setUp);
    return *this;
}

Tolvanctl &Tolvanctl::withMemoryLimit(qint64 bytes)
{
    m_memoryLimit = bytes;
    return *this;
}

Tolvanctl &Tolvanctl::withProcess(std::function<void(QProcess &)> setUp)
{
    m_setUpProcess = std::move(setUp);
    return *this;
}

QString Tolvanctl::path() { return QStringLiteral(TOLVANCTL_PATH); }

std::unique_ptr<QProcess> Tolvanctl::start(const QStringList &args) const
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto &[name, value] : m_env)
        env.insert(name, value);
    process->setProcessEnvironment(env);
    if (!m_folder.isEmpty())
        process->setWorkingDirectory(m_folder);
    if (!m_outputFile.isEmpty())
        process->setStandardOutputFile(m_outputFile);
    if (!m_errorFile.isEmpty())
        process->setStandardErrorFile(m_errorFile);
    // A copy, because limitMemory() may wrap it: on POSIX systems it then holds the limit even
    // when the test gave no set-up, so the check below passes and the child gets it. On Windows it
    // stays as it was.
    std::function<void()> inChild = m_inChild;
    if (m_memoryLimit > 0)
        limitMemory(*process, m_memoryLimit, inChild);
    if (inChild)
        setChildSetUp(*process, inChild);
    if (m_setUpProcess)
        m_setUpProcess(*process);
    const auto launch = [&] {
        // In the shell's command, $0 is the path of tolvanctl and $@ its arguments, quoted so that
        // spaces survive. exec keeps the process id, so a signal or kill reaches tolvanctl itself;
        // when the line fails, && stops there and the shell's status becomes the exit code.
        if (m_shellLine.isEmpty())
            process->start(path(), args);
        else
            process->start(QStringLiteral("/bin/sh"),
                           QStringList{QStringLiteral("-c"), m_shellLine + QStringLiteral(" && exec \"$0\" \"$@\""), path()}
                               + args);
        return process->waitForStarted();
    };
    // Under Wine a start fails now and then ("Internal error") while other test programs start
    // theirs; a second try tells that apart from a program that cannot start.
    if (!launch() && (process->error() != QProcess::FailedToStart || !launch())) {
        ADD_FAILURE() << "tolvanctl did not start: " << process->errorString().toStdString();
        return nullptr;
    }
    if (!m_input.isEmpty())
        process->write(m_input);
    // Takes effect once the pending bytes are written; with no input the child meets the end of
    // its input at once.
    process->closeWriteChannel();
    return process;
}

TolvanctlRun Tolvanctl::run(const QStringList &args) const
{
    const std::unique_ptr<QProcess> process = start(args);
    TolvanctlRun run;
    if (!process) {
        run.err = QStringLiteral("(pas démarré)");
        return run;
    }
    const bool ended = process->waitForFinished(m_timeoutMs);
    // The killed process is waited for, so that what it wrote before can still be read below.
    if (!ended) {
        process->kill();
        process->waitForFinished();
    }
    run.out = QString::fromUtf8(process->readAllStandardOutput());
    run.err = QString::fromUtf8(process->readAllStandardError());
    // exitCode keeps its -1 in the first two cases.
    if (!ended)
        run.err += QStringLiteral("\n(pas fini après %1 ms)").arg(m_timeoutMs);
    else if (process->exitStatus() != QProcess::NormalExit)
        run.err += QStringLiteral("\n(arrêté par un signal)");
    else
        run.exitCode = process->exitCode();
    return run;
}

TolvanctlRun tolvanctl(const QStringList &args) { return Tolvanctl().run(args); }

} // namespace tolvan::test
