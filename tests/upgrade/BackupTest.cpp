// The copy of the database that every upgrade step makes before it changes anything.
#include "upgrade/BackupFixture.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <filesystem>

namespace tolvan {
namespace {
using namespace test;

TEST_F(Backup, HoldsTheDatabaseAsItWasBeforeTheStep)
{
    ASSERT_EQ(run(3), 1);
    // The clock of the test: 12:00:00, then the two stops wait one second each.
    const QString first = m_server.path(kFolder + QStringLiteral("\\tolvan-avant-MAJsoldesClients-20240601-120002.rsd"));
    EXPECT_EQ(m_backup, first);
    EXPECT_EQ(App().resultatStr(), lines(kStops + QStringList{backupLine(QStringLiteral("3 (MAJsoldesClients)"), first)} + kStarts
                                         + QStringList{kTermine}));
    EXPECT_EQ(dumpRows(first, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok\n"));
    EXPECT_EQ(dumpRows(first, kBalances), m_before);
    EXPECT_NE(dumpRows(m_db, kBalances), m_before);
    const QByteArray firstBytes = readFile(first);

    // The same step again in the same second never replaces the first copy.
    m_clock.setNow(QDateTime(QDate(2024, 6, 1), QTime(12, 0)));
    ASSERT_EQ(run(3), 1);
    EXPECT_EQ(m_backup, m_server.path(kFolder + QStringLiteral("\\tolvan-avant-MAJsoldesClients-20240601-120002-2.rsd")));
    EXPECT_EQ(readFile(first), firstBytes);
    EXPECT_EQ(dumpRows(m_backup, kBalances), dumpRows(m_db, kBalances));
    // Nothing else is left in the folder: no copy under its temporary name.
    EXPECT_EQ(folderEntries(), QStringList({QStringLiteral("tolvan-avant-MAJsoldesClients-20240601-120002-2.rsd"),
                                            QStringLiteral("tolvan-avant-MAJsoldesClients-20240601-120002.rsd")}));
}

// A database of many pages: every page reaches the copy, read ahead and written in blocks.
TEST_F(Backup, CopiesEveryPageOfALargerDatabase)
{
    execSql(m_db, QStringLiteral("DELETE FROM ligneJournal; DELETE FROM compte; DELETE FROM client;"));
    generateCustomers(m_db, {3000, 100, 50000});
    const QString journal = QStringLiteral("SELECT * FROM ligneJournal ORDER BY idLigneJournal");
    const QString clients = dumpRows(m_db, QStringLiteral("SELECT * FROM client ORDER BY idClient"));
    const QString journalLines = dumpRows(m_db, journal);
    const QString balances = dumpRows(m_db, kBalances);
    const qint64 size = QFileInfo(m_db).size();
    ASSERT_EQ(run(3), 1);
    EXPECT_EQ(dumpRows(m_backup, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok\n"));
    EXPECT_EQ(dumpRows(m_backup, QStringLiteral("SELECT * FROM client ORDER BY idClient")), clients);
    EXPECT_EQ(dumpRows(m_backup, journal), journalLines);
    EXPECT_EQ(dumpRows(m_backup, kBalances), balances);
    EXPECT_EQ(QFileInfo(m_backup).size(), size);
}

TEST_F(Backup, NoBackupMakesNoCopy)
{
    ASSERT_EQ(run(3, false), 1);
    EXPECT_TRUE(m_backup.isEmpty());
    EXPECT_EQ(App().resultatStr(), lines(kStops + kStarts + QStringList{kTermine}));
    EXPECT_FALSE(QFile::exists(m_server.path(kFolder)));
}

// The step does not run: the database is as it was, the services are started again, and the
// run counts as failed for the command line.
TEST_P(UnwritableBackup, StopsTheStep)
{
    QTemporaryDir outside;
    GetParam().setup(m_server, outside.path());

    EXPECT_EQ(run(3), 1);
    EXPECT_TRUE(m_stepNotRun);
    const QString folder = m_server.path(kFolder);
    const QString why = QString::fromUtf8(GetParam().why).replace(QStringLiteral("%F%"), folder);
    EXPECT_EQ(App().resultatStr(),
              lines(kStops
                    + QStringList{QStringLiteral("Échec de la sauvegarde avant l'étape 3 (MAJsoldesClients) : ") + why
                                  + QStringLiteral(" ; l'étape n'a pas été exécutée.")}
                    + kStarts + QStringList{kTermine}));
    EXPECT_EQ(dumpRows(m_db, kBalances), m_before);
    EXPECT_TRUE(m_services.serviceRunning(kWeb));
    EXPECT_TRUE(QDir(outside.path()).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(threadSpecial, UnwritableBackup,
                         ::testing::Values(UnwritableCase{
                             "a_file_in_place_of_the_folder",
                             [](const TempServer &server, const QString &) { server.writeFile(kFolder, "pas un dossier"); },
                             "le dossier de sauvegarde %F% n'est pas un dossier"}),
                         [](const auto &info) { return std::string(info.param.name); });

// The copy in progress takes a name of its own, created new: nothing at the names that copies
// used to take stops the step. What copies cut short left (files, links) is removed; anything
// else is not the program's and stays.
TEST_P(Leftovers, DoNotStopTheStep)
{
    QTemporaryDir outside;
    const QString outsideFile = outside.filePath(QStringLiteral("dehors"));
    {
        QFile f(outsideFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("ne pas toucher");
    }
    GetParam().setup(m_server, outside.path());

    EXPECT_EQ(run(3), 1);
    EXPECT_FALSE(m_stepNotRun);
    EXPECT_NE(dumpRows(m_db, kBalances), m_before);
    EXPECT_EQ(dumpRows(m_backup, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok\n"));
    EXPECT_EQ(dumpRows(m_backup, kBalances), m_before);
    const QString copy = QFileInfo(m_backup).fileName();
    const QString expectedCopy = GetParam().copy
                                     ? QRegularExpression::escape(QString::fromUtf8(GetParam().copy))
                                     : QStringLiteral("tolvan-avant-MAJsoldesClients-20240601-120002-[0-9a-f]{16}\\.rsd");
    EXPECT_TRUE(QRegularExpression(QLatin1Char('^') + expectedCopy + QLatin1Char('$')).match(copy).hasMatch())
        << copy.toStdString();
    QStringList expected = GetParam().left;
    expected << copy;
    expected.sort();
    EXPECT_EQ(folderEntries(), expected);
    EXPECT_EQ(readFile(outsideFile), QByteArray("ne pas toucher"));
    EXPECT_EQ(QDir(outside.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("dehors")});
}

QStringList finalNames(int count)
{
    QStringList names{QStringLiteral("tolvan-avant-MAJsoldesClients-20240601-120002.rsd")};
    for (int n = 2; n <= count; ++n)
        names << QStringLiteral("tolvan-avant-MAJsoldesClients-20240601-120002-%1.rsd").arg(n);
    return names;
}

INSTANTIATE_TEST_SUITE_P(
    threadSpecial, Leftovers,
    ::testing::Values(LeftoverCase{"a_folder_at_the_old_in_progress_name",
                                   [](const TempServer &server, const QString &) {
                                       server.writeFile(kOldInProgress + QStringLiteral("\\x"), "x");
                                   },
                                   {QStringLiteral("tolvan-avant-MAJsoldesClients-20240601-120002.rsd.partiel")}},
                      LeftoverCase{
                          "a_copy_cut_short_at_the_old_in_progress_name",
                          [](const TempServer &server, const QString &) { server.writeFile(kOldInProgress, "moitié de copie"); },
                          {}},
                      LeftoverCase{"copies_cut_short_at_in_progress_names_of_their_own",
                                   [](const TempServer &server, const QString &) {
                                       for (int i = 0; i < 100; ++i)
                                           server.writeFile(kFolder
                                                                + QStringLiteral("\\tolvan-avant-MAJ-20240531-%1.rsd.%2.partiel")
                                                                      .arg(100000 + i)
                                                                      .arg(i, 16, 16, QLatin1Char('0')),
                                                            "moitié de copie");
                                   },
                                   {}},
                      // Files at every name the copy may take in its second: it takes one of its own.
                      LeftoverCase{"files_at_the_hundred_final_names",
                                   [](const TempServer &server, const QString &) {
                                       for (const QString &name : finalNames(100))
                                           server.writeFile(kFolder + QStringLiteral("\\") + name, "pas une copie");
                                   },
                                   finalNames(100), nullptr}),
    [](const auto &info) { return std::string(info.param.name); });

// The copy is flushed before it takes its final name: a reader that finds the final name finds
// the whole copy, and nothing is left under an in-progress name.
TEST_F(Backup, TheFinalCopyOpensWhole)
{
    ASSERT_EQ(run(3), 1);
    EXPECT_EQ(dumpRows(m_backup, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok\n"));
    EXPECT_EQ(dumpRows(m_backup, kBalances), m_before);
    EXPECT_TRUE(folderEntries().filter(QStringLiteral(".partiel")).isEmpty());
    EXPECT_EQ(std::filesystem::hard_link_count(m_backup.toStdU16String()), 1U); // not kept under a second name either
}

} // namespace
} // namespace tolvan
