#include "support/TempServer.h"

#include "TestPaths.h"
#include "platform/DrivePath.h"
#include "support/Tolvanctl.h"
#include "support/TreeFiles.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <chrono>
#include <sqlite3.h>
#include <stdexcept>

namespace tolvan::test {

TempServer::TempServer()
{
    // Noted apart from the value because qgetenv gives an empty array both for an unset variable
    // and for an empty one; the destructor needs the difference to unset it or put it back.
    m_hadRoot = qEnvironmentVariableIsSet("TOLVAN_DRIVE_ROOT");
    m_oldRoot = qgetenv("TOLVAN_DRIVE_ROOT");
    m_oldPath = qgetenv("PATH");
    qputenv("TOLVAN_DRIVE_ROOT", m_dir.path().toUtf8());
    qunsetenv("TOLVAN_SERVICE_STATE");
    // With its drive on Windows: a command run from a working folder on another drive would
    // otherwise look for the stand-in on that drive and find the system's own net.exe.
    const QString standIn = QDir::toNativeSeparators(QFileInfo(QStringLiteral(TOLVAN_SERVICE_STANDIN_DIR)).absoluteFilePath());
    qputenv("PATH", standIn.toLocal8Bit() + QByteArray(1, QDir::listSeparator().toLatin1()) + m_oldPath);
}

TempServer::~TempServer()
{
    if (m_hadRoot)
        qputenv("TOLVAN_DRIVE_ROOT", m_oldRoot);
    else
        qunsetenv("TOLVAN_DRIVE_ROOT");
    qputenv("PATH", m_oldPath);
}

QString TempServer::path(const QString &windowsPath) const { return platform::nativeServerPath(windowsPath); }

void TempServer::makeFolder(const QString &windowsPath) const { QDir().mkpath(path(windowsPath)); }

// Parent folders are made first, since opening a QFile for writing does not create them. A short
// write throws as well, so a test never goes on with a truncated file.
void TempServer::writeFile(const QString &windowsPath, const QByteArray &bytes) const
{
    const QString p = path(windowsPath);
    QDir().mkpath(QFileInfo(p).path());
    QFile f(p);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write test file");
}

// Pads to four digits: 7 gives c0007 and 1234 gives c1234. A larger number keeps all its digits.
static QString code(std::int64_t n) { return QStringLiteral("c%1").arg(n, 4, 10, QLatin1Char('0')); }

// Lays out the program folders with contents that differ from those of writeNewVersion, so a test
// can tell a replaced file from an untouched one. A negative servWeb leaves reglageMagasin without
// a row, while 0 is stored as a value.
void TempServer::makeInstance(std::int64_t n, int servWeb) const
{
    const QString app = QStringLiteral("D:\\apps\\") + code(n);
    writeFile(app + QStringLiteral("\\admServer\\admServer.exe"), "old adm");
    writeFile(app + QStringLiteral("\\admClient\\index.html"), "client");
    writeFile(app + QStringLiteral("\\admClient\\js\\app.js"), "old js");
    writeFile(app + QStringLiteral("\\shared\\shared.txt"), "shared of the instance");
    writeFile(app + QStringLiteral("\\custServer\\admServer.exe"), "old cust");
    const QString db = databasePath(n);
    // SQLite creates a missing database file but not its folder.
    QDir().mkpath(QFileInfo(db).path());
    execSql(db, QStringLiteral("CREATE TABLE reglageMagasin (idReglage INTEGER PRIMARY KEY, servWeb INTEGER)"));
    if (servWeb >= 0)
        execSql(db, QStringLiteral("INSERT INTO reglageMagasin (servWeb) VALUES (%1)").arg(servWeb));
}

QString TempServer::databasePath(std::int64_t n) const
{
    return path(QStringLiteral("D:\\appsDb\\") + code(n) + QStringLiteral("\\tolvan.rsd"));
}

QString TempServer::serviceDir(const QString &name) const { return m_dir.path() + QStringLiteral("/services/") + name; }

bool TempServer::serviceExists(const QString &name) const
{
    return QFileInfo::exists(serviceDir(name) + QStringLiteral("/binpath"));
}

bool TempServer::serviceRunning(const QString &name) const
{
    return QFileInfo::exists(serviceDir(name) + QStringLiteral("/running"));
}

// Trimming drops the line end that ends the stored text, as in the "test\n" of createService. A
// service without the file gives an empty string.
QString TempServer::serviceBinPath(const QString &name) const
{
    return QString::fromUtf8(readFile(serviceDir(name) + QStringLiteral("/binpath"))).trimmed();
}

QString TempServer::serviceStartMode(const QString &name) const
{
    return QString::fromUtf8(readFile(serviceDir(name) + QStringLiteral("/start"))).trimmed();
}

// The binpath file is what makes the service exist for serviceExists, and the mere presence of an
// empty running file marks it as started. No start file is written here.
void TempServer::createService(const QString &name, bool running) const
{
    QDir().mkpath(serviceDir(name));
    QFile b(serviceDir(name) + QStringLiteral("/binpath"));
    (void)b.open(QIODevice::WriteOnly);
    b.write("test\n");
    if (running) {
        QFile r(serviceDir(name) + QStringLiteral("/running"));
        (void)r.open(QIODevice::WriteOnly);
    }
}

// Makes the folder if needed but no binpath, so a failure can be set up for a name without making
// that service exist.
void TempServer::failService(const QString &name, bool always) const
{
    QDir().mkpath(serviceDir(name));
    QFile f(serviceDir(name) + QStringLiteral("/fail"));
    (void)f.open(QIODevice::WriteOnly);
    f.write(always ? "always" : "once");
}

QStringList TempServer::commandsReceived() const
{
    const QString log = QString::fromUtf8(readFile(m_dir.path() + QStringLiteral("/services/commands.log")));
    return log.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// First step of a hold: the hold file names the command to stop at. waitUntilHeld then watches for
// the held file, and release ends the hold.
void TempServer::holdService(const QString &name, const QString &command) const
{
    QDir().mkpath(serviceDir(name));
    QFile f(serviceDir(name) + QStringLiteral("/hold"));
    (void)f.open(QIODevice::WriteOnly);
    f.write(command.toUtf8());
}

// Returns early when the sender ends, since a finished process can no longer bring the command to
// its hold. The file is looked at once more before giving up, as it may have appeared during the
// last pause.
bool TempServer::waitUntilHeld(const QString &name, QProcess &sender) const
{
    const QString held = serviceDir(name) + QStringLiteral("/held");
    const QDeadlineTimer deadline(std::chrono::minutes(1));
    while (!QFileInfo::exists(held)) {
        // Also the pause between two looks.
        if (sender.waitForFinished(10) || deadline.hasExpired())
            return QFileInfo::exists(held);
    }
    return true;
}

// The hold file goes first, then the held file is awaited, so that on true no held command is left
// behind. If the process named in it has died, nobody else will remove the file and it is deleted
// here. False means it was still there after a minute or could not be deleted.
bool TempServer::release(const QString &name) const
{
    QFile::remove(serviceDir(name) + QStringLiteral("/hold"));
    const QString held = serviceDir(name) + QStringLiteral("/held");
    const QDeadlineTimer deadline(std::chrono::minutes(1));
    while (QFileInfo::exists(held) && !deadline.hasExpired()) {
        // Empty for the moment between its making and the writing of the process id.
        const qint64 pid = readFile(held).trimmed().toLongLong();
        // An empty file reads as 0 and is simply looked at again. The file may also vanish between
        // the reading and this test, which counts as released.
        if (pid > 0 && !processRunning(pid))
            return !QFileInfo::exists(held) || QFile::remove(held);
        QThread::msleep(5);
    }
    return !QFileInfo::exists(held);
}

// Uses the same relative paths as makeInstance, with "new" in place of the old contents.
// admClient/index.html has no counterpart here.
void writeNewVersion(const QString &workFolder)
{
    writeTree(workFolder + QStringLiteral("/source"), {{QStringLiteral("admServer/admServer.exe"), "new adm"},
                                                       {QStringLiteral("admClient/js/app.js"), "new js"},
                                                       {QStringLiteral("shared/shared.txt"), "new shared"},
                                                       {QStringLiteral("custServer/admServer.exe"), "new cust"}});
}

void execSql(const QString &databasePath, const QString &sql)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(databasePath.toUtf8().constData(), &db) != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails, and it must be closed too.
        sqlite3_close(db);
        throw std::runtime_error("cannot open test database");
    }
    char *err = nullptr;
    const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &err);
    // Copied before sqlite3_free releases the text. The throw waits until the database is closed,
    // so an error leaves no open handle.
    const std::string message = err ? err : "";
    sqlite3_free(err);
    sqlite3_close(db);
    if (rc != SQLITE_OK)
        throw std::runtime_error("SQL error in test fixture: " + message);
}

// Gives the first column of the first row as text. No row, a NULL and a failed query all give an
// empty string, so a test cannot tell them apart by the result.
QString queryText(const QString &databasePath, const QString &sql)
{
    sqlite3 *db = nullptr;
    // Read-only, so that asking about a missing database does not create it.
    sqlite3_open_v2(databasePath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *stmt = nullptr;
    QString result;
    // The column's text belongs to the statement, so it is copied into the QString before
    // sqlite3_finalize.
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
        result = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return result;
}

// A file that cannot be opened reads as empty, which the service queries above rely on for files
// not yet written.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

} // namespace tolvan::test
