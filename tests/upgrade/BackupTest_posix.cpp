// The copy that every upgrade step makes, cut short by a file-size limit (setrlimit, SIGXFSZ) or
// faced with symbolic links (QFile::link makes a shortcut file on Windows).
#include "upgrade/BackupFixture.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <csignal>
#include <sys/resource.h>

namespace tolvan {
namespace {
using namespace test;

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

INSTANTIATE_TEST_SUITE_P(threadSpecial, UnwritableBackup,
                         ::testing::Values(UnwritableCase{
                             "a_link_in_place_of_the_folder",
                             [](const TempServer &server, const QString &outside) {
                                 ASSERT_TRUE(QFile::link(outside, server.path(kFolder)));
                             },
                             "le dossier de sauvegarde %F% est un lien symbolique, il n'est pas suivi"}),
                         [](const auto &info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(threadSpecial, Leftovers,
                         ::testing::Values(LeftoverCase{"a_link_to_an_outside_file_at_the_old_in_progress_name",
                                                        [](const TempServer &server, const QString &outside) {
                                                            server.makeFolder(kFolder);
                                                            ASSERT_TRUE(QFile::link(outside + QStringLiteral("/dehors"),
                                                                                    server.path(kOldInProgress)));
                                                        },
                                                        {}},
                                           LeftoverCase{"a_link_to_an_outside_folder_at_the_old_in_progress_name",
                                                        [](const TempServer &server, const QString &outside) {
                                                            server.makeFolder(kFolder);
                                                            ASSERT_TRUE(QFile::link(outside, server.path(kOldInProgress)));
                                                        },
                                                        {}}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace tolvan
