#pragma once
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdint>

namespace tolvan::test {

// A server under a temporary drive root: TOLVAN_DRIVE_ROOT points at it, the service-control
// stand-in (tools/servicectl) comes first on PATH and keeps its state under the root.
// Everything is restored and removed when it goes.
class TempServer {
public:
    TempServer();
    ~TempServer();
    TempServer(const TempServer &) = delete;
    TempServer &operator=(const TempServer &) = delete;

    [[nodiscard]] QString root() const { return m_dir.path(); }
    // Host path of a server path written in Windows form (D:\apps\c0001).
    [[nodiscard]] QString path(const QString &windowsPath) const;

    void makeFolder(const QString &windowsPath) const;
    void writeFile(const QString &windowsPath, const QByteArray &bytes) const;

    // An instance as a deployment finds it: D:\apps\CODE with admServer, admClient\js, shared,
    // custServer (one file each) and D:\appsDb\CODE\tolvan.rsd whose reglageMagasin holds one
    // row with servWeb (no row when servWeb is negative).
    void makeInstance(std::int64_t n, int servWeb = 1) const;
    [[nodiscard]] QString databasePath(std::int64_t n) const;

    // The stand-in's view of a service.
    [[nodiscard]] bool serviceExists(const QString &name) const;
    [[nodiscard]] bool serviceRunning(const QString &name) const;
    [[nodiscard]] QString serviceBinPath(const QString &name) const;
    [[nodiscard]] QString serviceStartMode(const QString &name) const;
    void createService(const QString &name, bool running) const;
    void failService(const QString &name, bool always) const; // next command (or every one) fails
    [[nodiscard]] QStringList commandsReceived() const;       // as the stand-in logged them

    // Holds the next command "TOOL VERB" (say "net stop") on the service: the stand-in says it has
    // been reached, then waits for release() before it answers. A test thereby stops a run at a
    // known point.
    void holdService(const QString &name, const QString &command) const;
    // Waits until the held command has been reached. False when the process that was to send it
    // ended first, or after a minute.
    [[nodiscard]] bool waitUntilHeld(const QString &name, QProcess &sender) const;
    // Lets the held command answer, and waits until it has (whether or not its sender still
    // reads the answer) or until its process has gone without answering: on Windows a command
    // ends with the run that sent it (the run's commands are in a job that closes with it).
    // False when neither has happened after a minute.
    [[nodiscard]] bool release(const QString &name) const;

private:
    [[nodiscard]] QString serviceDir(const QString &name) const;
    QTemporaryDir m_dir;
    QByteArray m_oldRoot;
    QByteArray m_oldPath;
    bool m_hadRoot = false;
};

// The new version that a deployment run in `workFolder` takes from its source folder: one file
// in each of admServer, admClient/js, shared and custServer ("new adm", "new js", "new shared",
// "new cust"), beside the "old ..." ones of makeInstance().
void writeNewVersion(const QString &workFolder);

// Runs SQL on a database file (created when missing); throws on an SQL error.
void execSql(const QString &databasePath, const QString &sql);
// The first column of the first row as text (empty when no row).
QString queryText(const QString &databasePath, const QString &sql);

// Reads a whole file; empty when missing.
QByteArray readFile(const QString &path);

} // namespace tolvan::test
