#include "upgrade/DatabaseBackup.h"

#include "common/SqliteConnection.h"
#include "instance/InstanceLayout.h"
#include "platform/SafeFolder.h"
#include "platform/SqliteGuard.h"
#include "upgrade/SequentialVfs.h"

#include <QRandomGenerator>

#include <sqlite3.h>

#include <cerrno>

namespace tolvan::upgrade {
namespace {

const QString kBackupPrefix = QStringLiteral("tolvan-avant-");
const QString kInProgressSuffix = QStringLiteral(".partiel");
constexpr int kMaxSameSecond = 100;
constexpr int kMaxNameTries = 100;

// The copy's name with "-" and a mark before ".rsd".
QString marked(const QString &name, const QString &mark)
{
    QString base = name;
    base.chop(4); // ".rsd"
    return base + QLatin1Char('-') + mark + QStringLiteral(".rsd");
}

// The name of the n-th copy made in the same second (n from 1).
QString numbered(const QString &name, int n) { return n == 1 ? name : marked(name, QString::number(n)); }

QString withError(const QString &what, int error)
{
    return what + QStringLiteral(" (erreur ") + QString::number(error) + QLatin1Char(')');
}

// The backup folder, reached without a link and created when missing; the reason when it
// cannot take the copy.
platform::SafeFolder openFolder(const QString &path, QString &error)
{
    const QString folder = QStringLiteral("le dossier de sauvegarde ") + path;
    const QString isLink = folder + QStringLiteral(" est un lien symbolique, il n'est pas suivi");
    const QString notFolder = folder + QStringLiteral(" n'est pas un dossier");
    QString leaf;
    const platform::SafeFolder parent = platform::SafeFolder::openParent(path, leaf);
    if (!parent.isOpen()) {
        error = withError(QStringLiteral("impossible d'atteindre le dossier ") + parent.failedAt(), parent.error());
        return {};
    }
    switch (parent.kind(leaf)) {
    case platform::SafeFolder::Kind::Link:
        error = isLink;
        return {};
    case platform::SafeFolder::Kind::File:
    case platform::SafeFolder::Kind::Other:
        error = notFolder;
        return {};
    case platform::SafeFolder::Kind::Missing:
        if (const int made = parent.makeFolder(leaf); made != 0) {
            error = withError(QStringLiteral("impossible de créer le dossier de sauvegarde ") + path, made);
            return {};
        }
        break;
    case platform::SafeFolder::Kind::Folder:
        break;
    }
    platform::SafeFolder dir = parent.child(leaf);
    if (!dir.isOpen()) // changed since it was looked at
        error = dir.error() == ELOOP     ? isLink
                : dir.error() == ENOTDIR ? notFolder
                                         : withError(QStringLiteral("impossible d'ouvrir ") + folder, dir.error());
    return dir;
}

// Removes what copies cut short left, files or links; anything else at such a name (a folder,
// say) is not the program's and stays, as it does not stand in the way of the copy's own name.
void removeLeftovers(const platform::SafeFolder &dir)
{
    for (const QString &entry : dir.entries()) {
        if (!entry.startsWith(kBackupPrefix) || !entry.endsWith(kInProgressSuffix))
            continue;
        const auto kind = dir.kind(entry);
        if (kind == platform::SafeFolder::Kind::File || kind == platform::SafeFolder::Kind::Link)
            (void)dir.remove(entry); // one that cannot be removed does not stop the copy either
    }
}

// A new file for the copy under a name nobody can have taken beforehand: the copy's name, a
// random part of 16 hexadecimal digits (unique, also kept), ".partiel".
platform::NewFile createInProgress(const platform::SafeFolder &dir, const QString &name, QString &temporary, QString &unique,
                                   QString &error)
{
    int code = 0;
    for (int attempt = 0; attempt < kMaxNameTries; ++attempt) {
        unique = QStringLiteral("%1").arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
        temporary = name + QLatin1Char('.') + unique + kInProgressSuffix;
        platform::NewFile file = platform::NewFile::create(dir.pathOf(temporary), code);
        if (file.isOpen())
            return file;
        if (code != EEXIST)
            break;
    }
    error = withError(QStringLiteral("impossible de créer la copie dans le dossier de sauvegarde ") + dir.path(), code);
    temporary.clear();
    return {};
}

// Copies every page of the source's main database into the new file; the reason when it fails.
// Between two blocks of pages, a fault injected by a test on the copy ("copy" of the file in
// progress) fails it, and stop ends it (stopped then set).
QString copyPages(sqlite3 *source, const QString &target, const std::function<bool()> &stop, bool &stopped)
{
    sqlite3 *dest = nullptr;
    // The file was created new: it is opened, not created, and the guard refuses it had it been
    // replaced by a link or given a second name since.
    int rc = sqlite3_open_v2(target.toUtf8().constData(), &dest,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX, sequentialVfs());
    if (rc == SQLITE_OK) {
        // The file stands under its in-progress name until it is complete and flushed: it needs
        // no journal of its own, and is flushed once at its end rather than by SQLite. Each page
        // passes through the two connections' caches once: small caches keep the pages being
        // copied in the processor's own cache (measured: 12 % faster than SQLite's default 2 MB).
        rc = sqlite3_exec(dest, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA cache_size=32;", nullptr, nullptr,
                          nullptr);
    }
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(source, "PRAGMA cache_size=32;", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_backup *backup = sqlite3_backup_init(dest, "main", source, "main");
        if (backup) {
            int fault = 0;
            for (;;) {
                rc = sqlite3_backup_step(backup, kBackupPagesPerStep);
                if (rc != SQLITE_OK)
                    break;
                fault = platform::injectedFault(QStringLiteral("copy"), target);
                stopped = fault == 0 && stop && stop();
                if (fault != 0 || stopped)
                    break;
            }
            const int finish = sqlite3_backup_finish(backup);
            if (rc == SQLITE_DONE)
                rc = finish;
            if (fault != 0 || stopped) {
                sqlite3_close(dest);
                return fault != 0 ? withError(QStringLiteral("copie interrompue"), fault) : QStringLiteral("copie arrêtée");
            }
        } else {
            rc = sqlite3_errcode(dest);
        }
    }
    QString error;
    if (rc != SQLITE_OK && rc != SQLITE_DONE) {
        const auto refused = platform::takeSqliteRefusal();
        error = refused ? refused->text() : QString::fromUtf8(dest ? sqlite3_errmsg(dest) : sqlite3_errstr(rc));
    }
    if (sqlite3_close(dest) != SQLITE_OK && error.isEmpty())
        error = QStringLiteral("fermeture de la copie impossible");
    return error;
}

// Flushes the complete copy and gives it its final name, then flushes the folder; the reason
// when it cannot. The copy's path on success.
QString finish(platform::NewFile &file, const platform::SafeFolder &dir, const platform::FileRef &folder,
               const QString &temporary, const QString &unique, const QString &name, QString &path)
{
    if (const int code = file.sync(); code != 0)
        return withError(QStringLiteral("impossible d'écrire la copie sur le disque"), code);
    if (!file.isAt(dir.pathOf(temporary)))
        return QStringLiteral("la copie en cours ") + folder.child(temporary).nativePath() + QStringLiteral(" a été remplacée");
    file.close();
    // Never over an existing backup. Past the copies of one second, the random part of the
    // in-progress name: whatever stands in the folder, the copy gets a name.
    for (int n = 1; n <= kMaxSameSecond + 1; ++n) {
        const QString final = n <= kMaxSameSecond ? numbered(name, n) : marked(name, unique);
        const int moved = dir.moveTo(temporary, dir, final);
        if (moved == EEXIST)
            continue;
        if (moved != 0)
            return withError(QStringLiteral("impossible de renommer la copie en ") + folder.child(final).nativePath(), moved);
        path = folder.child(final).nativePath();
        if (const int code = platform::syncFolder(dir.path()); code != 0)
            return withError(QStringLiteral("impossible d'écrire le dossier de sauvegarde sur le disque"), code);
        return {};
    }
    return QStringLiteral("trop de sauvegardes de cette étape dans la même seconde");
}

} // namespace

platform::FileRef backupFolder(const QString &folderCode)
{
    return layout::instanceFolder(folderCode).child(QStringLiteral("backup"));
}

QString backupName(const QString &stepName, const QDateTime &when)
{
    return kBackupPrefix + stepName + QLatin1Char('-') + when.toString(QStringLiteral("yyyyMMdd-HHmmss"))
           + QStringLiteral(".rsd");
}

BackupResult backupDatabase(const QString &database, const platform::FileRef &folder, const QString &name,
                            const std::function<bool()> &stop)
{
    BackupResult result;
    SqliteConnection source;
    if (!source.open(database, SqliteConnection::Mode::ReadOnly, sequentialVfs())) {
        result.error = source.errorMessage();
        return result;
    }
    const platform::SafeFolder dir = openFolder(folder.nativePath(), result.error);
    if (!dir.isOpen())
        return result;
    removeLeftovers(dir);

    QString temporary;
    QString unique;
    platform::NewFile file = createInProgress(dir, name, temporary, unique, result.error);
    if (!file.isOpen())
        return result;
    result.error = copyPages(source.handle(), dir.pathOf(temporary), stop, result.stopped);
    if (result.error.isEmpty()) {
        QString path;
        result.error = finish(file, dir, folder, temporary, unique, name, path);
        result.path = path;
        result.ok = result.error.isEmpty();
        if (!path.isEmpty())
            return result; // under its final name, even when the folder could not be flushed
    }
    file.close();
    (void)dir.remove(temporary);
    return result;
}

} // namespace tolvan::upgrade
