#pragma once
#include "platform/CommandRunner.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <mutex>

namespace tolvan::test {

// Takes the place of the system shell for the workers' service commands (install it with
// ScopedOverride and platform::setCommandRunner). It keeps every command line in the order
// received and answers "net start/stop NAME" and "sc create/delete/start/stop NAME" the way
// tools/servicectl does (same exit statuses, same lines), on services kept in memory. Any other
// command fails with status 127 as an unknown command does in the shell.
class RecordingRunner final : public platform::CommandRunner {
public:
    [[nodiscard]] platform::ShellResult run(const QString &commandLine, int timeoutMs) override;

    void createService(const QString &name, bool running);
    void failService(const QString &name, bool always); // next command (or every one) on name fails

    [[nodiscard]] bool serviceExists(const QString &name) const;
    [[nodiscard]] bool serviceRunning(const QString &name) const;
    [[nodiscard]] QString serviceBinPath(const QString &name) const;
    [[nodiscard]] QString serviceStartMode(const QString &name) const;
    [[nodiscard]] QStringList commandsReceived() const; // every command line, as it was sent

    // Called with each command line once it has run and before its outcome goes back to the
    // worker, on the worker's thread: a test acts at that moment of the run (records a signal).
    // An empty hook removes it.
    using Hook = std::function<void(const QString &commandLine)>;
    void setHook(Hook hook);

private:
    struct Service {
        QString binPath;
        QString startMode;
        bool running = false;
    };
    enum class Failure { Once, Always };

    [[nodiscard]] platform::ShellResult answer(const QStringList &words);
    [[nodiscard]] platform::ShellResult create(const QString &name, const QStringList &options);

    mutable std::mutex m_mutex;
    std::map<QString, Service> m_services;
    std::map<QString, Failure> m_failures;
    QStringList m_commands;
    Hook m_hook;
};

} // namespace tolvan::test
