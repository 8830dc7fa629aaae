// The copy of the database that every upgrade step makes before it changes anything.
#include "support/QtPrinters.h"
#include "upgrade/UpgradeFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvan {
namespace {
using namespace test;

const QString kFolder = QStringLiteral("D:\\apps\\c0012\\backup");

class Backup : public UpgradeWorker {
protected:
    void SetUp() override
    {
        UpgradeWorker::SetUp();
        createCustomerSchema(m_db, {true, true, true});
        fillBaseData(m_db, {true, true, true});
        m_before = dumpRows(m_db, kBalances);
    }
    [[nodiscard]] QStringList folderEntries() const
    {
        return QDir(m_server.path(kFolder)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
    }
    QString m_before;
};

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

// Writes that end beyond the limit fail (EFBIG) for the life of the object, as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) : m_handler(std::signal(SIGXFSZ, SIG_IGN))
    {
        EXPECT_EQ(getrlimit(RLIMIT_FSIZE, &m_old), 0);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    ~FileSizeLimit()
    {
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &m_old), 0);
        (void)std::signal(SIGXFSZ, m_handler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit m_old{};
    void (*m_handler)(int);
};

// The copy's writes fail: in its first batch, or in a later one written in the background while
// the next is gathered. The step does not run and no copy is left, not even a partial one.
TEST_F(Backup, AFailedWriteStopsTheStep)
{
    execSql(m_db, QStringLiteral("CREATE TABLE remplissage (b BLOB); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                                 "FROM n WHERE i < 80) INSERT INTO remplissage SELECT randomblob(65536) FROM n"));
    const QString balances = dumpRows(m_db, kBalances);
    ASSERT_GT(QFileInfo(m_db).size(), 4 * 1024 * 1024);
    for (const rlim_t limit : {rlim_t{100} * 1024, rlim_t{2560} * 1024}) {
        SCOPED_TRACE(limit);
        (void)App().takeResultat();
        {
            const FileSizeLimit full(limit);
            EXPECT_EQ(run(3), 1);
        }
        EXPECT_TRUE(m_stepNotRun);
        EXPECT_EQ(App().resultatStr(), lines(kStops
                                             + QStringList{QStringLiteral(
                                                 "Échec de la sauvegarde avant l'étape 3 (MAJsoldesClients) : disk I/O error ; "
                                                 "l'étape n'a pas été exécutée.")}
                                             + kStarts + QStringList{kTermine}));
        EXPECT_EQ(dumpRows(m_db, kBalances), balances);
        EXPECT_EQ(folderEntries(), QStringList());
    }
}

TEST_F(Backup, NoBackupMakesNoCopy)
{
    ASSERT_EQ(run(3, false), 1);
    EXPECT_TRUE(m_backup.isEmpty());
    EXPECT_EQ(App().resultatStr(), lines(kStops + kStarts + QStringList{kTermine}));
    EXPECT_FALSE(QFile::exists(m_server.path(kFolder)));
}

struct UnwritableCase {
    const char *name;
    std::function<void(const TempServer &server, const QString &outside)> setup;
    const char *why; // %F% is the backup folder
};

void PrintTo(const UnwritableCase &c, std::ostream *os) { *os << c.name; }

class UnwritableBackup : public Backup, public ::testing::WithParamInterface<UnwritableCase> {};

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
                         ::testing::Values(UnwritableCase{"a_file_in_place_of_the_folder",
                                                          [](const TempServer &server, const QString &) {
                                                              server.writeFile(kFolder, "pas un dossier");
                                                          },
                                                          "le dossier de sauvegarde %F% n'est pas un dossier"},
                                           UnwritableCase{
                                               "a_link_in_place_of_the_folder",
                                               [](const TempServer &server, const QString &outside) {
                                                   ASSERT_TRUE(QFile::link(outside, server.path(kFolder)));
                                               },
                                               "le dossier de sauvegarde %F% est un lien symbolique, il n'est pas suivi"}),
                         [](const auto &info) { return std::string(info.param.name); });

struct LeftoverCase {
    const char *name;
    // Plants what earlier copies (or someone else) left at the names that copies used to take,
    // given the outside folder where links lead.
    std::function<void(const TempServer &server, const QString &outside)> setup;
    QStringList left;                                                       // what stays in the backup folder beside the new copy
    const char *copy = "tolvan-avant-MAJsoldesClients-20240601-120002.rsd"; // the new copy's name; nullptr: a unique one
};

void PrintTo(const LeftoverCase &c, std::ostream *os) { *os << c.name; }

class Leftovers : public Backup, public ::testing::WithParamInterface<LeftoverCase> {};

const QString kOldInProgress = kFolder + QStringLiteral("\\tolvan-avant-MAJsoldesClients-20240601-120002.rsd.partiel");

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
                      LeftoverCase{"a_link_to_an_outside_file_at_the_old_in_progress_name",
                                   [](const TempServer &server, const QString &outside) {
                                       server.makeFolder(kFolder);
                                       ASSERT_TRUE(QFile::link(outside + QStringLiteral("/dehors"), server.path(kOldInProgress)));
                                   },
                                   {}},
                      LeftoverCase{"a_link_to_an_outside_folder_at_the_old_in_progress_name",
                                   [](const TempServer &server, const QString &outside) {
                                       server.makeFolder(kFolder);
                                       ASSERT_TRUE(QFile::link(outside, server.path(kOldInProgress)));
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
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(m_backup).constData(), &st), 0);
    EXPECT_EQ(st.st_nlink, 1U);
}

} // namespace
} // namespace tolvan
