#include "upgrade/threadSpecial.h"
#include "support/ScopedOverride.h"
#include "upgrade/UpgradeFixture.h"
#include "upgrade/UpgradeStart.h"

#include <QFile>
#include <QRegularExpression>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sqlite3.h>

namespace tolvan {
namespace {
using namespace test;

QString copyLine(const QString &step) { return backupLine(step, QStringLiteral("%SAUVEGARDE%")); }
const QRegularExpression kBackupPath(QStringLiteral("/D/apps/c0012/backup/tolvan-avant-[A-Za-z]+-\\d{8}-\\d{6}\\.rsd$"));

struct StepCase {
    const char *name;
    std::int64_t step;
    test::CustomerSchema schema;
    std::function<void(const QString &db)> setup; // after the base data
    std::int64_t earlierStep;                     // run once before the step under test (0: none)
    QStringList middle;                           // lines between the stops and the starts; %DB% is the file,
                                                  // %SAUVEGARDE% the copy made before the step
    bool succeeds;
    QString dumpSql;
    QString dump = {}; // the content afterwards; empty: exactly as before the run
    std::function<void(const QString &db)> check = nullptr;
};

void PrintTo(const StepCase &c, std::ostream *os) { *os << c.name; }

class Steps : public UpgradeWorker, public ::testing::WithParamInterface<StepCase> {};

std::function<void(const QString &)> sql(const char *text)
{
    return [text](const QString &db) { test::execSql(db, QString::fromUtf8(text)); };
}

TEST_P(Steps, ChangeTheDatabaseAndReport)
{
    const StepCase &c = GetParam();
    test::createCustomerSchema(m_db, c.schema);
    fillBaseData(m_db, c.schema);
    if (c.setup)
        c.setup(m_db);
    if (c.earlierStep) {
        ASSERT_EQ(run(c.earlierStep), 1);
        (void)App().takeResultat();
        m_clock.clearSleeps();
    }
    const QString before = c.dump.isEmpty() ? test::dumpRows(m_db, c.dumpSql) : QString();
    const qsizetype commandsBefore = m_services.commandsReceived().size();

    const std::int64_t resultat = run(c.step);

    QStringList expected = kStops;
    for (const QString &line : c.middle)
        expected << QString(line).replace(QStringLiteral("%DB%"), m_db).replace(QStringLiteral("%SAUVEGARDE%"), m_backup);
    // Every step that reached its database made its copy first.
    const bool copied = !c.middle.isEmpty() && c.middle.first().contains(QStringLiteral("%SAUVEGARDE%"));
    EXPECT_EQ(kBackupPath.match(m_backup).hasMatch(), copied) << m_backup.toStdString();
    EXPECT_EQ(QFile::exists(m_backup), copied);
    if (c.succeeds)
        expected << kStarts;
    expected << kTermine;
    EXPECT_EQ(App().resultatStr(), lines(expected));
    EXPECT_EQ(resultat, c.succeeds ? 1 : 2);

    QStringList commands{QStringLiteral("sc stop tolvanAdm012"), QStringLiteral("sc stop tolvanWeb012")};
    if (c.succeeds)
        commands << QStringLiteral("sc start tolvanAdm012") << QStringLiteral("sc start tolvanWeb012");
    EXPECT_EQ(m_services.commandsReceived().mid(commandsBefore), commands);
    EXPECT_EQ(m_clock.sleeps(), std::vector<int>(c.succeeds ? 4 : 2, 1000));
    // A step that failed leaves the instance stopped.
    EXPECT_EQ(m_services.serviceRunning(kAdm), c.succeeds);
    EXPECT_EQ(m_services.serviceRunning(kWeb), c.succeeds);

    EXPECT_EQ(test::dumpRows(m_db, c.dumpSql), c.dump.isEmpty() ? before : c.dump);
    if (c.check)
        c.check(m_db);
}

const QRegularExpression kUuid(QStringLiteral("^\\{[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\}$"));
const test::CustomerSchema kBefore1{};                // as before step 1
const test::CustomerSchema kAfter1{true, true, true}; // numCompte and echeance present
const test::CustomerSchema kNoJournal{false, false, false};

INSTANTIATE_TEST_SUITE_P(
    threadSpecial, Steps,
    ::testing::Values(
        StepCase{"step1_adds_columns_and_fills_numbers",
                 1,
                 kBefore1,
                 nullptr,
                 0,
                 {copyLine(QStringLiteral("1 (MAJ)"))},
                 true,
                 kNumbers,
                 QStringLiteral("1|30|411ALICE\n2|30|411BOB1\n3|30|411O'B\n4|30|\n")},
        StepCase{"step1_twice_fails_and_changes_nothing",
                 1,
                 kBefore1,
                 nullptr,
                 1,
                 {copyLine(QStringLiteral("1 (MAJ)")),
                  QStringLiteral("Échec de l'étape 1 (MAJ) : duplicate column name: echeance") + kRolledBack},
                 false,
                 kClients},
        // Bob has two customer accounts: the first found; an apostrophe is kept as it is;
        // a customer without an account gets an empty number.
        StepCase{"step2_fills_numbers",
                 2,
                 kAfter1,
                 sql("UPDATE client SET numCompte='ancien'"),
                 0,
                 {copyLine(QStringLiteral("2 (MAJnumCompte)"))},
                 true,
                 kNumbers,
                 QStringLiteral("1|30|411ALICE\n2|30|411BOB1\n3|30|411O'B\n4|30|\n")},
        StepCase{"step2_without_the_column_fails",
                 2,
                 kBefore1,
                 nullptr,
                 0,
                 {copyLine(QStringLiteral("2 (MAJnumCompte)")),
                  QStringLiteral("Échec de l'étape 2 (MAJnumCompte) : no such column: numCompte") + kRolledBack},
                 false,
                 kClients},
        // −200 from its three lines, 0 without lines, other roots untouched whatever their lines.
        StepCase{"step3_balances",
                 3,
                 kAfter1,
                 nullptr,
                 0,
                 {copyLine(QStringLiteral("3 (MAJsoldesClients)"))},
                 true,
                 kBalances,
                 QStringLiteral("10|-200\n11|0\n12|50\n13|456\n14|0\n20|777\n")},
        StepCase{"step3_without_journal_fails",
                 3,
                 kNoJournal,
                 nullptr,
                 0,
                 {copyLine(QStringLiteral("3 (MAJsoldesClients)")),
                  QStringLiteral("Échec de l'étape 3 (MAJsoldesClients) : no such table: ligneJournal") + kRolledBack},
                 false,
                 kBalances},
        StepCase{"step3_without_customer_account_changes_nothing",
                 3,
                 kAfter1,
                 sql("UPDATE compte SET idRacineCompte=4 WHERE idRacineCompte=5"),
                 0,
                 {copyLine(QStringLiteral("3 (MAJsoldesClients)"))},
                 true,
                 kBalances},
        StepCase{"step3_failing_update_undoes_the_earlier_balances",
                 3,
                 kAfter1,
                 sql("CREATE TRIGGER refus BEFORE UPDATE OF solde ON compte WHEN NEW.idCompte=14 "
                     "BEGIN SELECT RAISE(ABORT, 'compte bloqué'); END"),
                 0,
                 {copyLine(QStringLiteral("3 (MAJsoldesClients)")),
                  QStringLiteral("Échec de l'étape 3 (MAJsoldesClients) : compte bloqué") + kRolledBack},
                 false,
                 kBalances},
        // Only named customers outside the bin and without a UUID get one.
        StepCase{"step4_gives_missing_uuids",
                 4,
                 kAfter1,
                 sql("INSERT INTO client (idClient, nom) VALUES (5, 'Eve');"
                     "UPDATE client SET uuid='{00000000-0000-4000-8000-000000000002}' WHERE idClient=2;"
                     "UPDATE client SET anonyme=1 WHERE idClient=3; UPDATE client SET corbeille=1 WHERE idClient=4;"),
                 0,
                 {copyLine(QStringLiteral("4 (MAJuuid)"))},
                 true,
                 QStringLiteral("SELECT idClient, uuid FROM client WHERE idClient IN (2, 3, 4) ORDER BY idClient"),
                 QStringLiteral("2|{00000000-0000-4000-8000-000000000002}\n3|\n4|\n"),
                 [](const QString &db) {
                     const QString first = test::queryText(db, QStringLiteral("SELECT uuid FROM client WHERE idClient=1"));
                     const QString fifth = test::queryText(db, QStringLiteral("SELECT uuid FROM client WHERE idClient=5"));
                     EXPECT_TRUE(kUuid.match(first).hasMatch()) << first.toStdString();
                     EXPECT_TRUE(kUuid.match(fifth).hasMatch()) << fifth.toStdString();
                     EXPECT_NE(first, fifth);
                 }},
        StepCase{"step4_with_every_uuid_set_changes_nothing",
                 4,
                 kAfter1,
                 sql("UPDATE client SET uuid='{00000000-0000-4000-8000-00000000000' || idClient || '}'"),
                 0,
                 {copyLine(QStringLiteral("4 (MAJuuid)"))},
                 true,
                 kClients},
        StepCase{"step0_only_restarts_the_services", 0, kBefore1, nullptr, 0, {}, true, kClients},
        StepCase{"step5_only_restarts_the_services", 5, kAfter1, nullptr, 0, {}, true, kBalances},
        StepCase{"database_that_cannot_be_opened",
                 3,
                 kAfter1,
                 [](const QString &db) {
                     QFile f(db);
                     ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
                     f.write(QByteArray("pas une base\n").repeated(100));
                 },
                 0,
                 {QStringLiteral("Impossible d'ouvrir la base de données %DB% : l'étape n'a pas été exécutée.")},
                 true,
                 QString(),
                 QString(),
                 [](const QString &db) { EXPECT_EQ(test::readFile(db), QByteArray("pas une base\n").repeated(100)); }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(UpgradeWorker, FailingBalanceUpdateIsLogged)
{
    test::createCustomerSchema(m_db, kAfter1);
    fillBaseData(m_db, kAfter1);
    test::execSql(m_db, QStringLiteral("CREATE TRIGGER refus BEFORE UPDATE OF solde ON compte WHEN NEW.idCompte=14 "
                                       "BEGIN SELECT RAISE(ABORT, 'compte bloqué'); END"));
    EXPECT_EQ(run(3), 2);
    const QString log = logText();
    EXPECT_EQ(log.count(QStringLiteral("updateSolde resultat: ")), 1);
    EXPECT_TRUE(log.contains(
        QStringLiteral("updateSolde resultat: 2 -db: compte bloqué -demande: UPDATE compte SET solde=0 WHERE idCompte=14")))
        << log.toStdString();
}

TEST_F(UpgradeWorker, MissingDatabaseRunsNothing)
{
    QFile::remove(m_db);
    EXPECT_EQ(run(3), 2);
    EXPECT_EQ(App().resultatStr(), lines({m_db + QStringLiteral(" nil."), kTermine}));
    EXPECT_TRUE(m_services.commandsReceived().isEmpty());
    EXPECT_TRUE(m_clock.sleeps().empty());
    EXPECT_FALSE(QFile::exists(m_db));
    EXPECT_TRUE(m_services.serviceRunning(kAdm));
}

TEST_F(UpgradeWorker, DatabaseLockedByAnotherWriterFailsCleanly)
{
    test::createCustomerSchema(m_db, kAfter1);
    fillBaseData(m_db, kAfter1);
    const QString before = test::dumpRows(m_db, kBalances);
    const test::ScopedOverride busyTimeout(&SqliteConnection::setBusyTimeoutMs, 50);

    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(m_db.toUtf8().constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; UPDATE compte SET numCompte=numCompte", nullptr, nullptr, nullptr),
              SQLITE_OK);
    const std::int64_t resultat = run(3);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    EXPECT_EQ(resultat, 2);
    EXPECT_EQ(App().resultatStr(),
              lines(kStops
                    + QStringList{backupLine(QStringLiteral("3 (MAJsoldesClients)"), m_backup),
                                  QStringLiteral("Échec de l'étape 3 (MAJsoldesClients) : database is locked") + kRolledBack,
                                  kTermine}));
    EXPECT_EQ(test::dumpRows(m_db, kBalances), before);
    EXPECT_FALSE(m_services.serviceRunning(kAdm));
}

TEST_F(UpgradeWorker, StartUpgradeLaunchesTheWorker)
{
    upgrade::startUpgrade(12, 0);
    platform::WorkerRegistry::instance().joinAll();
    EXPECT_EQ(App().resultatStr(), lines(kStops + kStarts + QStringList{kTermine}));
}

// A trigger on compte whose work has no end in sight (a count over a join of four copies of a
// 1,000-row table): step 3 is stopped at its time limit and rolled back like any failed step,
// its line says so, the services stay stopped.
TEST_F(UpgradeWorker, ALoopingTriggerIsStoppedAtTheStepTimeLimit)
{
    createCustomerSchema(m_db, {true, true, true});
    fillBaseData(m_db, {true, true, true});
    execSql(m_db, QStringLiteral("CREATE TABLE boucle (i INTEGER); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                                 "FROM n WHERE i < 1000) INSERT INTO boucle SELECT i FROM n; CREATE TRIGGER sansFin AFTER "
                                 "UPDATE ON compte BEGIN SELECT count(*) FROM boucle a, boucle b, boucle c, boucle d; END;"));
    const QString before = dumpRows(m_db, kBalances);
    threadSpecial worker(12, 3);
    worker.sauvegarde = false;
    worker.dureeMaxEtape = std::chrono::milliseconds(300);
    worker.runHere();
    EXPECT_EQ(worker.resultat, 2);
    EXPECT_EQ(App().resultatStr(),
              lines(kStops
                    + QStringList{QStringLiteral("Échec de l'étape 3 (MAJsoldesClients) : étape arrêtée au bout de sa durée "
                                                 "maximale (300 ms)")
                                      + kRolledBack,
                                  kTermine}));
    EXPECT_EQ(dumpRows(m_db, kBalances), before);
    EXPECT_FALSE(m_services.serviceRunning(kAdm));
}

// A step that ends within its limit is not touched by it; the limit is 30 minutes unless told.
TEST_F(UpgradeWorker, AStepWithinItsTimeLimitRunsToItsEnd)
{
    EXPECT_EQ(threadSpecial(12, 3).dureeMaxEtape, std::chrono::minutes(30));
    createCustomerSchema(m_db, {true, true, true});
    fillBaseData(m_db, {true, true, true});
    threadSpecial worker(12, 3);
    worker.sauvegarde = false;
    worker.dureeMaxEtape = std::chrono::seconds(60);
    worker.runHere();
    EXPECT_EQ(worker.resultat, 1);
    EXPECT_EQ(App().resultatStr(), lines(kStops + kStarts + QStringList{kTermine}));
}

} // namespace
} // namespace tolvan
