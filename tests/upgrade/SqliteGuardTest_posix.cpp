// SQLite's files of an instance database are opened only through the guard
// (platform/SqliteGuard.h): a database, -journal, -wal or -shm that is a second name of an
// outside file, or a link to one, is refused by every connection (the step's, the check's, the
// copy's, the dry run's), and not a byte is written into the outside file. The second names and
// links are made the POSIX way: link(), and QFile::link (a shortcut file on Windows).
#include "platform/SqliteGuard.h"
#include "support/QtPrinters.h"
#include "upgrade/DatabaseBackup.h"
#include "upgrade/UpgradeCheck.h"
#include "upgrade/UpgradeDryRun.h"
#include "upgrade/UpgradeFixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvan {
namespace {
using namespace test;

enum class Companion { Database, Journal, Wal, Shm };
enum class Form { SecondName, Link };
enum class Operation { Step, Check, Backup, DryRun };

struct GuardCase {
    Companion file;
    Form form;
    Operation operation;
};

std::string name(const GuardCase &c)
{
    static const char *files[] = {"database", "journal", "wal", "shm"};
    static const char *forms[] = {"second_name", "link"};
    static const char *operations[] = {"step", "check", "backup", "dry_run"};
    return std::string(files[static_cast<int>(c.file)]) + "_" + forms[static_cast<int>(c.form)] + "_"
           + operations[static_cast<int>(c.operation)];
}

void PrintTo(const GuardCase &c, std::ostream *os) { *os << name(c); }

QString suffix(Companion file)
{
    switch (file) {
    case Companion::Journal:
        return QStringLiteral("-journal");
    case Companion::Wal:
        return QStringLiteral("-wal");
    case Companion::Shm:
        return QStringLiteral("-shm");
    case Companion::Database:
        break;
    }
    return {};
}

// Bytes of an outside file that the database's pages must never overwrite.
QByteArray outsideBytes()
{
    QByteArray bytes;
    for (int i = 0; i < 4096; ++i)
        bytes.append(static_cast<char>('A' + i % 26));
    return bytes;
}

class Guard : public UpgradeWorker, public ::testing::WithParamInterface<GuardCase> {
protected:
    void SetUp() override
    {
        UpgradeWorker::SetUp();
        createCustomerSchema(m_db, {true, true, true});
        fillBaseData(m_db, {true, true, true});
        const GuardCase &c = GetParam();
        if (c.file == Companion::Wal || c.file == Companion::Shm)
            execSql(m_db, QStringLiteral("PRAGMA journal_mode=WAL"));
        m_before = dumpRows(m_db, kBalances);
        m_outside = m_outsideDir.filePath(QStringLiteral("dehors"));
        m_planted = m_db + suffix(c.file);
        if (c.file == Companion::Database) {
            // The database itself stands outside; the instance's name is its second name or a link.
            ASSERT_TRUE(QFile::rename(m_db, m_outside));
        } else {
            QFile f(m_outside);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(outsideBytes());
        }
        m_outsideBefore = readFile(m_outside);
        if (c.form == Form::SecondName)
            ASSERT_EQ(::link(QFile::encodeName(m_outside).constData(), QFile::encodeName(m_planted).constData()), 0);
        else
            ASSERT_TRUE(QFile::link(m_outside, m_planted));
    }

    // The database as it is once the planted name is taken away (put back in its place for the
    // database itself).
    QString databaseAfter()
    {
        QFile::remove(m_planted);
        if (GetParam().file == Companion::Database) {
            EXPECT_TRUE(QFile::copy(m_outside, m_db));
        }
        return dumpRows(m_db, kBalances);
    }

    QTemporaryDir m_outsideDir;
    QString m_outside;
    QString m_planted;
    QByteArray m_outsideBefore;
    QString m_before;
};

TEST_P(Guard, RefusesTheFileAndWritesNothingIntoIt)
{
    const GuardCase &c = GetParam();
    const QString reason = c.form == Form::SecondName ? QStringLiteral("plusieurs noms") : QStringLiteral("lien symbolique");
    const QString refusal = m_planted + QStringLiteral(" : inaccessible (") + reason + QLatin1Char(')');
    // A database that is a link is refused before SQLite is asked, with the layout's own line.
    const bool layoutRefuses = c.file == Companion::Database && c.form == Form::Link;

    switch (c.operation) {
    case Operation::Step: {
        const std::int64_t resultat = run(3);
        if (layoutRefuses) {
            EXPECT_EQ(resultat, 2);
            EXPECT_TRUE(App().resultatStr().contains(QStringLiteral("lien symbolique refusé")))
                << App().resultatStr().toStdString();
            break;
        }
        // The step did not run: the services are started again and the command line exits 1.
        EXPECT_EQ(resultat, 1);
        EXPECT_TRUE(m_stepNotRun);
        EXPECT_EQ(App().resultatStr(), lines(kStops + QStringList{refusal + QStringLiteral(" ; l'étape n'a pas été exécutée.")}
                                             + kStarts + QStringList{kTermine}));
        EXPECT_TRUE(m_services.serviceRunning(kWeb));
        EXPECT_FALSE(QFile::exists(m_server.path(QStringLiteral("D:\\apps\\c0012\\backup"))));
        break;
    }
    case Operation::Check: {
        const upgrade::DatabaseCheck check = upgrade::checkDatabase(m_db);
        EXPECT_FALSE(check.readable);
        EXPECT_EQ(check.error, refusal);
        break;
    }
    case Operation::Backup: {
        const QString folder = m_server.path(QStringLiteral("D:\\apps\\c0012\\backup"));
        const auto copy = upgrade::backupDatabase(m_db, platform::FileRef(folder), QStringLiteral("copie.rsd"));
        EXPECT_FALSE(copy.ok);
        EXPECT_EQ(copy.error, refusal);
        EXPECT_TRUE(QDir(folder).isEmpty());
        break;
    }
    case Operation::DryRun: {
        EXPECT_FALSE(upgrade::describeUpgrade(12, 3, true));
        const QString out = App().takeResultat();
        const QString expected
            = layoutRefuses ? QStringLiteral("lien symbolique refusé")
                            : QStringLiteral(" illisible (") + refusal + QStringLiteral(") : l'étape ne serait pas exécutée");
        EXPECT_TRUE(out.contains(expected)) << out.toStdString();
        break;
    }
    }
    EXPECT_EQ(readFile(m_outside), m_outsideBefore);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(m_outside).constData(), &st), 0);
    EXPECT_EQ(st.st_size, m_outsideBefore.size());
    EXPECT_EQ(databaseAfter(), m_before);
}

std::vector<GuardCase> everyCase()
{
    std::vector<GuardCase> cases;
    for (const Companion file : {Companion::Database, Companion::Journal, Companion::Wal, Companion::Shm})
        for (const Form form : {Form::SecondName, Form::Link})
            for (const Operation operation : {Operation::Step, Operation::Check, Operation::Backup, Operation::DryRun})
                cases.push_back({file, form, operation});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(threadSpecial, Guard, ::testing::ValuesIn(everyCase()),
                         [](const auto &info) { return name(info.param); });

// A -journal given a second name after the connection opened the database (while a step runs):
// the first write, which opens the journal, is refused; nothing reaches the outside file and the
// transaction is rolled back.
TEST_F(UpgradeWorker, ASecondNameMadeAfterTheOpenIsRefusedAtTheFirstWrite)
{
    createCustomerSchema(m_db, {true, true, true});
    fillBaseData(m_db, {true, true, true});
    const QString before = dumpRows(m_db, kBalances);
    QTemporaryDir outsideDir;
    const QString outside = outsideDir.filePath(QStringLiteral("dehors"));
    {
        QFile f(outside);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(outsideBytes());
    }
    const QString journal = m_db + QStringLiteral("-journal");

    SqliteConnection db;
    ASSERT_TRUE(db.open(m_db));
    ASSERT_TRUE(db.execute(QStringLiteral("BEGIN IMMEDIATE")));
    ASSERT_EQ(::link(QFile::encodeName(outside).constData(), QFile::encodeName(journal).constData()), 0);
    EXPECT_FALSE(db.execute(QStringLiteral("UPDATE compte SET solde=1")));
    EXPECT_EQ(db.errorMessage(), journal + QStringLiteral(" : inaccessible (plusieurs noms)"));
    ASSERT_TRUE(db.refusal());
    EXPECT_EQ(db.refusal()->reason, platform::FileRefusal::Reason::SeveralNames);
    if (db.inTransaction()) {
        EXPECT_TRUE(db.execute(QStringLiteral("ROLLBACK")));
    }

    EXPECT_EQ(readFile(outside), outsideBytes());
    QFile::remove(journal);
    EXPECT_EQ(dumpRows(m_db, kBalances), before);
}

// Connections outside the guard (another program's, these tests' own) are not changed by it.
TEST_F(UpgradeWorker, ConnectionsOutsideTheGuardAreUnchanged)
{
    createCustomerSchema(m_db, {true, true, true});
    QTemporaryDir outsideDir;
    const QString outside = outsideDir.filePath(QStringLiteral("dehors.rsd"));
    ASSERT_EQ(::link(QFile::encodeName(m_db).constData(), QFile::encodeName(outside).constData()), 0);
    EXPECT_EQ(queryText(m_db, QStringLiteral("SELECT count(*) FROM compte")), QStringLiteral("0"));
    SqliteConnection guarded;
    EXPECT_FALSE(guarded.open(m_db));
    EXPECT_EQ(guarded.errorMessage(), m_db + QStringLiteral(" : inaccessible (plusieurs noms)"));
}

} // namespace
} // namespace tolvan
