#pragma once
#include "platform/FileRef.h"

#include <QDateTime>
#include <QString>

namespace tolvan::upgrade {

// The copy of an instance database kept before an upgrade step changes it, in the instance's
// backup folder D:\apps\CODE\backup (which the clean-up of old backups prunes after 48 hours):
// tolvan-avant-<step name>-<YYYYMMDD-HHMMSS>.rsd.
[[nodiscard]] platform::FileRef backupFolder(const QString &folderCode);
[[nodiscard]] QString backupName(const QString &stepName, const QDateTime &when);

struct BackupResult {
    bool ok = false;
    QString path;  // the copy written (native path)
    QString error; // why there is none
};

// Copies a database with SQLite's online backup, which reads a consistent state under the
// database's shared lock (waiting for a writer as the workers' statements do), through a
// connection of its own that reads and writes in large blocks (SequentialVfs.h). The copy is
// written under a temporary name and renamed once complete, so a copy cut short never stands
// under a backup's name; an existing backup is never replaced (a second copy in the same second
// gets "-2", "-3", ... before ".rsd"). The folder is created when missing; a link in its place is
// refused, never followed.
[[nodiscard]] BackupResult backupDatabase(const QString &database, const platform::FileRef &folder, const QString &name);

} // namespace tolvan::upgrade
