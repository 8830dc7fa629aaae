#pragma once
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace tolvan::test {

// What a run of tolvanctl gave. exitCode is -1 when it did not end by itself in the time allowed
// (it is then killed) or when a signal ended it; the reason is added to err.
struct TolvanctlRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// Starts the built tolvanctl, as an operator would: in the test's environment (the temporary
// server's drive root and the service stand-in on PATH come with it), with the variables, working
// folder, standard input and time limit the test sets. Standard input is closed once its bytes
// are written, so a command that reads it never waits for the test.
//
//   const TolvanctlRun r = Tolvanctl().inFolder(dir).run({"deploy", "1", "2"});
class Tolvanctl {
public:
    Tolvanctl &inFolder(const QString &workingDirectory);
    Tolvanctl &withEnv(const QString &name, const QString &value);
    Tolvanctl &withInput(const QByteArray &bytes);
    Tolvanctl &withTimeout(int milliseconds);
    // Standard output or error sent to a file instead of read back (a full device, a terminal).
    Tolvanctl &outputTo(const QString &path);
    Tolvanctl &errorsTo(const QString &path);
    // A shell line run first, then tolvanctl in the shell's place (limits set with ulimit).
    Tolvanctl &afterShellLine(const QString &line);
    // Runs in the child between fork and exec (limits, another user); POSIX only.
    Tolvanctl &inChild(std::function<void()> setUp);
    // The memory tolvanctl may take: its address space on POSIX systems (RLIMIT_AS), its
    // committed memory on Windows (a job's process memory limit, which Wine 8 does not enforce).
    Tolvanctl &withMemoryLimit(qint64 bytes);
    // Adjusts the process before it starts (on Windows, how CreateProcess makes it: its console,
    // its process group).
    Tolvanctl &withProcess(std::function<void(QProcess &)> setUp);

    // Runs to its end, or to the time limit (2 minutes unless set).
    [[nodiscard]] TolvanctlRun run(const QStringList &args) const;
    // Started and left running, for a test that signals it or reads it as it goes; nullptr (with
    // the test failed) when it could not start.
    [[nodiscard]] std::unique_ptr<QProcess> start(const QStringList &args) const;

    // The built program.
    [[nodiscard]] static QString path();

private:
    QString m_folder;
    std::vector<std::pair<QString, QString>> m_env;
    QByteArray m_input;
    int m_timeoutMs = 120000;
    QString m_outputFile;
    QString m_errorFile;
    QString m_shellLine;
    std::function<void()> m_inChild;
    qint64 m_memoryLimit = 0;
    std::function<void(QProcess &)> m_setUpProcess;
};

// A run in the test's environment with nothing else set.
[[nodiscard]] TolvanctlRun tolvanctl(const QStringList &args);

// Whether the process with that id still runs.
[[nodiscard]] bool processRunning(qint64 pid);

// Sets the child modifier of `process`; fails the test where the system has none (Windows).
void setChildSetUp(QProcess &process, const std::function<void()> &setUp);
// Limits the memory of `process`, not yet started, each system its own way: on POSIX systems in
// the child, before setUp, which takes the limit with it.
void limitMemory(QProcess &process, qint64 bytes, std::function<void()> &setUp);

} // namespace tolvan::test
