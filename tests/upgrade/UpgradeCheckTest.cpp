// The check says which steps a database needs, as the steps themselves would find it, and
// never writes to the database.
#include "upgrade/UpgradeCheck.h"
#include "support/QtPrinters.h"
#include "upgrade/UpgradeFixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tolvan {
namespace {
using namespace test;

// The check in one line per step: "1 needed 4 [] | ...", with "fails: ..." when the step would
// fail and "?" when it cannot be checked.
QString summary(const upgrade::DatabaseCheck &check)
{
    if (!check.readable)
        return QStringLiteral("illisible: ") + check.error;
    QStringList steps;
    for (const auto &s : check.steps) {
        QString text = QString::number(s.step) + QLatin1Char(' ');
        if (!s.checkable)
            text += QStringLiteral("? ");
        text += s.needed ? QStringLiteral("needed ") + QString::number(s.count) : QStringLiteral("ok");
        QStringList ids;
        for (const std::int64_t id : s.firstIds)
            ids << QString::number(id);
        if (!ids.isEmpty())
            text += QStringLiteral(" [") + ids.join(QLatin1Char(',')) + QLatin1Char(']');
        if (s.wouldFail())
            text += QStringLiteral(" fails: ") + s.failure;
        steps << text;
    }
    return steps.join(QStringLiteral(" | "));
}

class Check : public UpgradeWorker {
protected:
    // Checks the instance database and makes sure the check changed nothing in its folder.
    QString check()
    {
        const QString folder = QFileInfo(m_db).path();
        const QByteArray before = digest(folder);
        QString text = summary(upgrade::checkDatabase(m_db));
        EXPECT_EQ(digest(folder), before) << "the check wrote to the database folder";
        return text;
    }
    static QByteArray digest(const QString &folder)
    {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        for (const QFileInfo &f : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name)) {
            hash.addData(f.fileName().toUtf8());
            hash.addData(readFile(f.filePath()));
            hash.addData(QByteArray::number(f.lastModified().toMSecsSinceEpoch()));
        }
        return hash.result();
    }
};

// Each step, run on the base data, makes its own check come out clean and leaves the others as
// they were.
TEST_F(Check, FollowsTheSteps)
{
    createCustomerSchema(m_db, {false, true, true});
    fillBaseData(m_db, {false, true, true});
    const QString stillNeeded3 = QStringLiteral("3 needed 4 [10,11,12,14]");
    const QString stillNeeded4 = QStringLiteral("4 needed 4 [1,2,3,4]");
    EXPECT_EQ(check(), QStringLiteral("1 needed 4 | 2 ? ok fails: colonne client.numCompte absente (étape 1 d'abord) | ")
                           + stillNeeded3 + QStringLiteral(" | ") + stillNeeded4);

    ASSERT_EQ(run(1, false), 1);
    const QString columnsThere = QStringLiteral("1 ok fails: les colonnes echeance et numCompte existent déjà");
    EXPECT_EQ(check(), columnsThere + QStringLiteral(" | 2 ok | ") + stillNeeded3 + QStringLiteral(" | ") + stillNeeded4);

    // A number changed, one differing only in case, one emptied where there is an account.
    execSql(m_db, QStringLiteral("UPDATE client SET numCompte='ancien' WHERE idClient=1; UPDATE client SET numCompte='411bob1' "
                                 "WHERE idClient=2; UPDATE client SET numCompte='' WHERE idClient=3"));
    EXPECT_EQ(check(),
              columnsThere + QStringLiteral(" | 2 needed 3 [1,2,3] | ") + stillNeeded3 + QStringLiteral(" | ") + stillNeeded4);
    ASSERT_EQ(run(2, false), 1);
    EXPECT_EQ(check(), columnsThere + QStringLiteral(" | 2 ok | ") + stillNeeded3 + QStringLiteral(" | ") + stillNeeded4);

    ASSERT_EQ(run(3, false), 1);
    EXPECT_EQ(check(), columnsThere + QStringLiteral(" | 2 ok | 3 ok | ") + stillNeeded4);
    execSql(m_db, QStringLiteral(
                      "UPDATE compte SET solde=solde+1 WHERE idCompte=12; UPDATE compte SET solde=solde+1 WHERE idCompte=13"));
    EXPECT_EQ(check(), columnsThere + QStringLiteral(" | 2 ok | 3 needed 1 [12] | ") + stillNeeded4);
    ASSERT_EQ(run(3, false), 1);

    ASSERT_EQ(run(4, false), 1);
    EXPECT_EQ(check(), columnsThere + QStringLiteral(" | 2 ok | 3 ok | 4 ok"));
    EXPECT_FALSE(upgrade::checkDatabase(m_db).anyNeeded());
}

// More than five accounts to name, and one whose sums do not fit: the step would fail on it.
TEST_F(Check, CountsEveryAccountAndNamesTheFirstFive)
{
    createCustomerSchema(m_db, {true, true, true});
    execSql(m_db, QStringLiteral(
                      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 8) "
                      "INSERT INTO compte (idCompte, idRacineCompte, solde) SELECT i, 5, 1 FROM n;"
                      "INSERT INTO ligneJournal (idCompte, debitEnt, creditEnt) VALUES (7, 0, 9223372036854775807), (7, 0, 1);"));
    EXPECT_EQ(summary(upgrade::checkDatabase(m_db)).section(QStringLiteral(" | "), 2, 2),
              QStringLiteral("3 needed 8 [1,2,3,4,5] fails: 1 compte(s) en dépassement de capacité"));
}

TEST_F(Check, SaysWhatItCannotRead)
{
    createCustomerSchema(m_db, {true, false, false});
    execSql(m_db, QStringLiteral("INSERT INTO compte (idCompte, idRacineCompte) VALUES (1, 5)"));
    EXPECT_EQ(check(), QStringLiteral("1 ok fails: les colonnes echeance et numCompte existent déjà | 2 ok | "
                                      "3 ? ok fails: table ligneJournal absente | 4 ok"));

    QFile f(m_db);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QByteArray("pas une base\n").repeated(100));
    f.close();
    EXPECT_EQ(check(), QStringLiteral("illisible: file is not a database"));
}

// A database that is not there, even for want of its folder, is told apart from one that cannot
// be read (the command line says it is absent); a folder in its place is something there.
TEST_F(Check, TellsAMissingDatabaseFromAnUnreadableOne)
{
    ASSERT_TRUE(QFile::remove(m_db));
    for (const QString &path : {m_db, m_db + QStringLiteral("/tolvan.rsd")}) {
        const upgrade::DatabaseCheck missing = upgrade::checkDatabase(path);
        EXPECT_FALSE(missing.readable);
        EXPECT_TRUE(missing.missing) << path.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(m_db)) << "the check made no database";

    ASSERT_TRUE(QDir().mkdir(m_db));
    const upgrade::DatabaseCheck folder = upgrade::checkDatabase(m_db);
    EXPECT_FALSE(folder.readable);
    EXPECT_FALSE(folder.missing);
    EXPECT_FALSE(folder.error.isEmpty());
}

// The triggers on the table each step writes are listed with the step, as a warning: one that
// loops would hold the step until its time limit.
TEST_F(Check, ListsTheTriggersOnTheTablesTheStepsWrite)
{
    createCustomerSchema(m_db, {true, true, true});
    fillBaseData(m_db, {true, true, true});
    execSql(m_db, QStringLiteral("CREATE TRIGGER surClient AFTER UPDATE ON client BEGIN SELECT 1; END;"
                                 "CREATE TRIGGER boucle AFTER UPDATE ON compte BEGIN SELECT 1; END;"
                                 "CREATE TRIGGER aussi BEFORE UPDATE OF solde ON COMPTE BEGIN SELECT 1; END;"
                                 "CREATE TRIGGER ailleurs AFTER INSERT ON ligneJournal BEGIN SELECT 1; END;"));
    const upgrade::DatabaseCheck check = upgrade::checkDatabase(m_db);
    ASSERT_TRUE(check.readable) << check.error.toStdString();
    EXPECT_EQ(check.steps[0].triggers, QStringList{QStringLiteral("surClient")});
    EXPECT_EQ(check.steps[1].triggers, QStringList{QStringLiteral("surClient")});
    EXPECT_EQ(check.steps[2].triggers, QStringList({QStringLiteral("aussi"), QStringLiteral("boucle")}));
    EXPECT_EQ(check.steps[3].triggers, QStringList{QStringLiteral("surClient")});
    EXPECT_EQ(check.steps[2].triggerWarning(), QStringLiteral("attention, déclencheur(s) sur la table compte : aussi, boucle"));
    EXPECT_FALSE(check.anyMissingTable());

    execSql(m_db, QStringLiteral("DROP TRIGGER surClient; DROP TRIGGER boucle; DROP TRIGGER aussi"));
    for (const auto &s : upgrade::checkDatabase(m_db).steps) {
        EXPECT_TRUE(s.triggers.isEmpty());
        EXPECT_TRUE(s.triggerWarning().isEmpty());
    }
}

// Without client or compte nothing of the steps that need them can be checked: the check says
// which table is missing, and the command line exits 2.
TEST_F(Check, SaysWhichTableIsMissing)
{
    createCustomerSchema(m_db, {true, true, true});
    execSql(m_db, QStringLiteral("DROP TABLE client; DROP TABLE compte"));
    const upgrade::DatabaseCheck check = upgrade::checkDatabase(m_db);
    ASSERT_TRUE(check.readable);
    EXPECT_TRUE(check.anyMissingTable());
    EXPECT_FALSE(check.anyNeeded());
    EXPECT_EQ(summary(check), QStringLiteral("1 ? ok fails: table client absente | 2 ? ok fails: table client absente | "
                                             "3 ? ok | 4 ? ok fails: table client absente"));
    for (const auto &s : check.steps)
        EXPECT_TRUE(s.missingTable);
    EXPECT_EQ(check.steps[2].reason, QStringLiteral("table compte absente"));

    // Columns missing from a table that is there are no missing table: step 2 before step 1.
    ASSERT_TRUE(QFile::remove(m_db));
    createCustomerSchema(m_db, {false, true, true});
    EXPECT_FALSE(upgrade::checkDatabase(m_db).anyMissingTable());
}

} // namespace
} // namespace tolvan
