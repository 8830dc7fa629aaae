#pragma once
#include "platform/FileRef.h"

#include <QDateTime>
#include <QString>
#include <functional>

namespace tolvan::upgrade {

// The copy of an instance database kept before an upgrade step changes it, in the instance's
// backup folder D:\apps\CODE\backup (which the clean-up of old backups prunes after 48 hours):
// tolvan-avant-<step name>-<YYYYMMDD-HHMMSS>.rsd.
[[nodiscard]] platform::FileRef backupFolder(const QString &folderCode);
[[nodiscard]] QString backupName(const QString &stepName, const QDateTime &when);

struct BackupResult {
    bool ok = false;
    bool stopped = false; // stop said so: no copy, and nothing of it left
    QString path;         // the copy written (native path)
    QString error;        // why there is none
};

// Pages copied at a time; stop is asked between two such blocks.
inline constexpr int kBackupPagesPerStep = 1024;

// Copies a database with SQLite's online backup, which reads a consistent state under the
// database's shared lock (waiting for a writer as the workers' statements do), through a
// connection of its own that reads and writes in large blocks (SequentialVfs.h), both ends
// opened by the guard of instance databases (platform/SqliteGuard.h).
//
// The folder is reached as every folder of the layout is (platform::SafeFolder: no link anywhere
// on the way), and created when missing; a link in its place is refused, never followed. The
// copy is written into a file created new under a name of its own,
// "<name>.<16 random hex digits>.partiel", which nothing standing in the folder can take or
// block; leftovers of copies cut short ("tolvan-avant-….partiel", files or links) are removed
// first: the caller holds the instance's lock, so no other copy is in progress. Once complete
// the copy is flushed to the disk, renamed to its final name, and the folder is flushed too: a
// backup's name never stands for a copy that a power cut could leave incomplete. An existing
// backup is never replaced (a second copy in the same second gets "-2", "-3", ... before ".rsd").
//
// The pages are copied kBackupPagesPerStep at a time; stop, when given, is asked between two
// blocks, and once it says so the copy in progress is removed (a signal asking the run to end).
[[nodiscard]] BackupResult backupDatabase(const QString &database, const platform::FileRef &folder, const QString &name,
                                          const std::function<bool()> &stop = {});

} // namespace tolvan::upgrade
