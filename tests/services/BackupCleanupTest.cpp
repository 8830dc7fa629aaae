/*
 * Runs the worker's two cleanup actions over a temporary server and checks what is left on disk,
 * the result lines and the final state. supprSauv deletes the direct entries of an instance's
 * backup folder once they are more than 48 hours old by the clock; SupAncienDb removes the folders
 * db, backup and envoi with their contents. A test lays out files, moves the clock if age matters,
 * calls run() and then compares lines(). The state tells a problem that is merely reported (1)
 * from one that ends the run before the next instance (2).
 */
#include "platform/FileRef.h"
#include "services/BackupCleanupFixture.h"
#include "support/DeepTree.h"
#include "support/QtPrinters.h"
#include "support/ScopedOverride.h"
#include "support/TreeFiles.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstdint>
#include <system_error>

using namespace tolvan;
using namespace tolvan::test;

namespace {

// Age counts from the file's creation time on disk, read back here because the test cannot choose
// it. At created + 172800 s the file stays; at created + 172801 s it goes.
TEST_F(BackupCleanup, FortyEightHoursToTheSecondDecide)
{
    server.writeFile(kApp1 + QStringLiteral("\\backup\\sauvegarde.zip"), "zip");
    const auto created = platform::FileRef(backup(QStringLiteral("sauvegarde.zip"))).creationTime();
    ASSERT_TRUE(created.has_value());

    clock.setNow(QDateTime::fromSecsSinceEpoch(*created + std::int64_t{48} * 3600));
    EXPECT_EQ(run(1, 1, QStringLiteral("supprSauv")), 1);
    EXPECT_TRUE(QFileInfo::exists(backup(QStringLiteral("sauvegarde.zip"))));
    // A kept entry leaves no line, so the text is still empty when the second run adds the only
    // line expected below.
    EXPECT_TRUE(App().resultatStr().isEmpty());

    clock.setNow(QDateTime::fromSecsSinceEpoch(*created + std::int64_t{48} * 3600 + 1));
    EXPECT_EQ(run(1, 1, QStringLiteral("supprSauv")), 1);
    EXPECT_FALSE(QFileInfo::exists(backup(QStringLiteral("sauvegarde.zip"))));
    EXPECT_EQ(lines(),
              QStringList{QStringLiteral("Suppression sauvegarde app: c0001 : ") + backup(QStringLiteral("sauvegarde.zip"))});
}

// The clock is moved on so that age cannot be the reason why nothing is written.
TEST_F(BackupCleanup, EmptyBackupFolderWritesNothing)
{
    server.makeFolder(kApp1 + QStringLiteral("\\backup"));
    makeEverythingOld();
    EXPECT_EQ(run(1, 1, QStringLiteral("supprSauv")), 1);
    EXPECT_TRUE(App().resultatStr().isEmpty());
}

// ancien cannot be removed because it holds a file. The run still deals with the next entry of the
// same instance, vieux.zip, then ends with state 2 and leaves instance 2 alone.
TEST_F(BackupCleanup, NonEmptyOldFolderFailsTheRunAfterTheInstance)
{
    server.writeFile(kApp1 + QStringLiteral("\\backup\\ancien\\dedans.zip"), "x");
    server.writeFile(kApp1 + QStringLiteral("\\backup\\vieux.zip"), "x");
    server.makeInstance(2);
    server.writeFile(QStringLiteral("D:\\apps\\c0002\\backup\\vieux.zip"), "x");
    makeEverythingOld();

    EXPECT_EQ(run(1, 2, QStringLiteral("supprSauv")), 2);

    // The failure line carries the bare errno number and does not name the entry; the success line
    // gives the full host path.
    EXPECT_EQ(lines(),
              QStringList({QStringLiteral("Echec dans suppression sauvegarde app: c0001 : erreur ") + QString::number(ENOTEMPTY),
                           QStringLiteral("Suppression sauvegarde app: c0001 : ") + backup(QStringLiteral("vieux.zip"))}));
    EXPECT_TRUE(QFileInfo::exists(backup(QStringLiteral("ancien/dedans.zip")))); // nothing is deleted recursively
    EXPECT_TRUE(QFileInfo::exists(hostPath(QStringLiteral("D:\\apps\\c0002\\backup\\vieux.zip"))));
}

// Both situations give the same line and leave the state at 1, unlike an entry that cannot be
// deleted.
TEST_F(BackupCleanup, MissingBackupFolderOrAFileInItsPlace)
{
    const QString line = QStringLiteral("Echec Suppression sauvegarde app: c0001 folder backup nil : ") + backup();
    EXPECT_EQ(run(1, 1, QStringLiteral("supprSauv")), 1);
    EXPECT_EQ(lines(), QStringList{line});

    // Empties the result text, or the line of the first run would still be there and lines() would
    // return two.
    App().reset();
    server.writeFile(kApp1 + QStringLiteral("\\backup"), "not a folder");
    EXPECT_EQ(run(1, 1, QStringLiteral("supprSauv")), 1);
    EXPECT_EQ(lines(), QStringList{line});
}

// Instance 2 was never made. Its folder and its database are each reported as nil, the cleanup
// still adds its own line for the backup folder, and the run ends with state 2 before reaching the
// old file of instance 3.
TEST_F(BackupCleanup, MissingInstanceIsReportedThenItsBackupLineAndNothingAfter)
{
    server.makeInstance(3);
    server.writeFile(QStringLiteral("D:\\apps\\c0003\\backup\\vieux.zip"), "x");
    makeEverythingOld();

    EXPECT_EQ(run(2, 3, QStringLiteral("supprSauv")), 2);

    EXPECT_EQ(lines(), QStringList({QStringLiteral("c0002 nil."), server.databasePath(2) + QStringLiteral(" nil."),
                                    QStringLiteral("Echec Suppression sauvegarde app: c0002 folder backup nil : ")
                                        + hostPath(QStringLiteral("D:\\apps\\c0002\\backup"))}));
    EXPECT_TRUE(QFileInfo::exists(hostPath(QStringLiteral("D:\\apps\\c0003\\backup\\vieux.zip"))));
}

// Instance 1 has none of the three folders and gets three failure lines, yet the state stays 1 and
// instance 2 is handled.
TEST_F(BackupCleanup, WholeFoldersGoInTheOrderDbBackupEnvoi)
{
    server.makeInstance(2);
    // A file one level down shows that this action empties subfolders too, where supprSauv stops
    // at a folder that is not empty.
    for (const char *sub : {"db", "backup", "envoi"})
        server.writeFile(QStringLiteral("D:\\apps\\c0002\\") + QLatin1String(sub) + QStringLiteral("\\sous\\f.txt"), "x");

    EXPECT_EQ(run(1, 2, QStringLiteral("SupAncienDb")), 1);

    EXPECT_EQ(lines(), QStringList({QStringLiteral("Echec Suppression dossier db app: c0001 folder db nil : ")
                                        + hostPath(kApp1 + QStringLiteral("\\db")),
                                    QStringLiteral("Echec Suppression dossier backup app: c0001 folder backup nil : ") + backup(),
                                    QStringLiteral("Echec Suppression dossier envoi app: c0001 folder envoi nil : ")
                                        + hostPath(kApp1 + QStringLiteral("\\envoi")),
                                    QStringLiteral("Suppression dossier db app: c0002 OK "),
                                    QStringLiteral("Suppression dossier backup app: c0002 OK "),
                                    QStringLiteral("Suppression dossier envoi app: c0002 OK ")}));
    for (const char *sub : {"db", "backup", "envoi"})
        EXPECT_FALSE(QFileInfo::exists(hostPath(QStringLiteral("D:\\apps\\c0002\\") + QLatin1String(sub))));
}

TEST_F(BackupCleanup, WholeFolderFailingPartWayIsReportedAndTheRunGoesOn)
{
    server.writeFile(kApp1 + QStringLiteral("\\db\\a.rsd"), "x");
    server.writeFile(kApp1 + QStringLiteral("\\db\\verrou.rsd"), "x");
    server.writeFile(kApp1 + QStringLiteral("\\envoi\\e.txt"), "x");
    // The hook returns the errno to fail with, or 0 to let the operation go ahead; here just the
    // removal of verrou.rsd fails.
    const ScopedOverride hook(&platform::FileRef::setFaultHook, [](const QString &op, const QString &path) {
        return op == QStringLiteral("remove") && path.endsWith(QStringLiteral("verrou.rsd")) ? EBUSY : 0;
    });

    EXPECT_EQ(run(1, 1, QStringLiteral("SupAncienDb")), 1);

    const QStringList l = lines();
    // One line per folder. The middle one, for the backup folder that was not made, is left
    // unchecked.
    ASSERT_EQ(l.size(), 3);
    EXPECT_EQ(l.at(0), QStringLiteral("Suppression dossier db app: c0001 ERREUR (Device or resource busy)"));
    EXPECT_EQ(l.at(2), QStringLiteral("Suppression dossier envoi app: c0001 OK "));
    EXPECT_FALSE(QFileInfo::exists(hostPath(kApp1 + QStringLiteral("\\db\\a.rsd")))); // what went before stays gone
    EXPECT_TRUE(QFileInfo::exists(hostPath(kApp1 + QStringLiteral("\\db\\verrou.rsd"))));
}

// A dry run that cannot read all of a folder shows its size as a floor, with the system's reason.
TEST_F(BackupCleanup, DryRunTellsASizeItCouldNotReadWhole)
{
    server.writeFile(kApp1 + QStringLiteral("\\db\\a.rsd"), "x");
    server.writeFile(kApp1 + QStringLiteral("\\db\\sous\\b.rsd"), "yy");
    // Both sides are brought to forward slashes and a clean form before they are compared, so a
    // difference in separators cannot keep the fault from firing.
    const QString unreadable = QDir::cleanPath(QDir::fromNativeSeparators(hostPath(kApp1 + QStringLiteral("\\db\\sous"))));
    const ScopedOverride hook(&platform::FileRef::setFaultHook, [&](const QString &op, const QString &path) {
        return op == QStringLiteral("list") && QDir::cleanPath(QDir::fromNativeSeparators(path)) == unreadable ? EACCES : 0;
    });
    // The worker is built by hand because run() gives no chance to set simulation before the work
    // starts.
    threadService worker(1, 1, QStringLiteral("SupAncienDb"));
    worker.simulation = true;
    worker.runHere();

    // The count behind this line: a.rsd gives 1 file and 1 byte, db and sous give 2 folders. The 2
    // bytes of b.rsd are missing because listing sous failed, hence "au moins" and the reason at
    // the end.
    EXPECT_TRUE(lines().contains(QStringLiteral("c0001 : suppression de ") + hostPath(kApp1 + QStringLiteral("\\db"))
                                 + QStringLiteral(" (au moins 1 fichiers, 2 dossiers, 1 octets ; taille incomplète : ")
                                 + QString::fromStdString(std::generic_category().message(EACCES)) + QLatin1Char(')')))
        << App().resultatStr().toStdString();
    EXPECT_TRUE(QFileInfo::exists(hostPath(kApp1 + QStringLiteral("\\db\\sous\\b.rsd"))));
}

// Trees far deeper than the open-file limit go whole, each with its OK line.
TEST_F(BackupCleanup, WholeFoldersDeeperThanTheOpenFileLimitGo)
{
    // The trees are written before the limit is set, so that the limit bears on the removal. A
    // walk that kept one descriptor open per level would run out long before level 1500.
    for (const char *sub : {"db", "backup", "envoi"})
        writeTree(hostPath(kApp1 + QStringLiteral("\\") + QLatin1String(sub)), {{deepPath(1500) + QStringLiteral("/f"), "x"}});
    const OpenFileLimit limit(256);

    EXPECT_EQ(run(1, 1, QStringLiteral("SupAncienDb")), 1);

    EXPECT_EQ(lines(), QStringList({QStringLiteral("Suppression dossier db app: c0001 OK "),
                                    QStringLiteral("Suppression dossier backup app: c0001 OK "),
                                    QStringLiteral("Suppression dossier envoi app: c0001 OK ")}));
    for (const char *sub : {"db", "backup", "envoi"})
        EXPECT_FALSE(QFileInfo::exists(hostPath(kApp1 + QStringLiteral("\\") + QLatin1String(sub))));
}

} // namespace
