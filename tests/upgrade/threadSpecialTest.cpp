#include "upgrade/threadSpecial.h"
#include "app/App.h"
#include "common/SqliteConnection.h"
#include "platform/WorkerThread.h"
#include "support/CustomerDatabase.h"
#include "support/LogCapture.h"
#include "support/MockClock.h"
#include "support/TempServer.h"
#include "upgrade/UpgradeStart.h"

#include <QFile>
#include <QRegularExpression>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sqlite3.h>

namespace tolvan {
namespace {

const QString kAdm = QStringLiteral("tolvanAdm012");
const QString kWeb = QStringLiteral("tolvanWeb012");
const QString kTermine = QStringLiteral("---- SPECIAL TERMINE ----- 12");
const QStringList kStops{QStringLiteral("sc stop tolvanAdm012"), QStringLiteral("sc stop tolvanWeb012")};
const QStringList kStarts{QStringLiteral("sc start tolvanAdm012 --------"), QStringLiteral("sc start tolvanWeb012")};
const QString kRolledBack = QStringLiteral(" ; transaction annulée, la base n'a pas été modifiée.");

const QString kClients = QStringLiteral("SELECT * FROM client ORDER BY idClient");
const QString kNumbers = QStringLiteral("SELECT idClient, echeance, numCompte FROM client ORDER BY idClient");
const QString kBalances = QStringLiteral("SELECT idCompte, solde FROM compte ORDER BY idCompte");

// Four customers: Alice (one customer account with journal lines), Bob (two customer accounts
// and one of another root), O'Brien (an account number with an apostrophe), one without any
// account; and a bank account outside the customers.
void fillBaseData(const QString &db, const test::CustomerSchema &schema)
{
    QString sql = QStringLiteral(
        "INSERT INTO client (idClient, nom) VALUES (1, 'Alice'), (2, 'Bob'), (3, 'O''Brien'), (4, 'Sans compte');"
        "INSERT INTO compte (idCompte, idClient, numCompte, idRacineCompte, solde) VALUES "
        "(10, 1, '411ALICE', 5, 123), (11, 2, '411BOB1', 5, 123), (12, 2, '411BOB2', 5, 123), (13, 2, '401BOB', 4, 456), "
        "(14, 3, '411O''B', 5, 123), (20, NULL, '512BANQUE', 3, 777);");
    if (schema.withJournal)
        sql += QStringLiteral("INSERT INTO ligneJournal (idCompte, debitEnt, creditEnt) VALUES "
                              "(10, 1500, 0), (10, 0, 2000), (10, 700, 0), (12, 0, 50), (13, 10, 0), (20, 999, 0);");
    test::execSql(db, sql);
}

class UpgradeWorker : public ::testing::Test {
protected:
    void SetUp() override
    {
        App().reset();
        m_log.emplace();
        m_server.makeInstance(12);
        m_server.createService(kAdm, true);
        m_server.createService(kWeb, true);
        m_db = m_server.databasePath(12);
    }
    void TearDown() override
    {
        platform::WorkerRegistry::instance().joinAll();
        m_log.reset();
        SqliteConnection::setBusyTimeoutMs(0);
        App().reset();
    }

    std::int64_t run(std::int64_t step, bool backup = true)
    {
        threadSpecial worker(12, step);
        worker.sauvegarde = backup;
        worker.runHere();
        m_backup = worker.sauvegardeFaite;
        m_stepNotRun = worker.etapeNonExecutee;
        return worker.resultat;
    }
    [[nodiscard]] QString logText()
    {
        platform::WorkerRegistry::instance().joinAll(); // the step log writes from its own thread
        return m_log->lines().join(QLatin1Char('\n'));
    }
    static QString lines(const QStringList &l) { return l.join(kLineEnd) + kLineEnd; }

    test::TempServer m_server;
    test::MockClock m_clock;
    QString m_db;
    std::optional<test::LogCapture> m_log;
    QString m_backup; // the copy made by the last run
    bool m_stepNotRun = false;
};

// The line of the copy made before a step, and where it must stand.
QString backupLine(const QString &step, const QString &path)
{
    return QStringLiteral("Sauvegarde de la base avant l'étape ") + step + QStringLiteral(" : ") + path;
}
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
    const qsizetype commandsBefore = m_server.commandsReceived().size();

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
    EXPECT_EQ(m_server.commandsReceived().mid(commandsBefore), commands);
    EXPECT_EQ(m_clock.sleeps(), std::vector<int>(c.succeeds ? 4 : 2, 1000));
    // A step that failed leaves the instance stopped.
    EXPECT_EQ(m_server.serviceRunning(kAdm), c.succeeds);
    EXPECT_EQ(m_server.serviceRunning(kWeb), c.succeeds);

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
    EXPECT_TRUE(m_server.commandsReceived().isEmpty());
    EXPECT_TRUE(m_clock.sleeps().empty());
    EXPECT_FALSE(QFile::exists(m_db));
    EXPECT_TRUE(m_server.serviceRunning(kAdm));
}

TEST_F(UpgradeWorker, DatabaseLockedByAnotherWriterFailsCleanly)
{
    test::createCustomerSchema(m_db, kAfter1);
    fillBaseData(m_db, kAfter1);
    const QString before = test::dumpRows(m_db, kBalances);
    SqliteConnection::setBusyTimeoutMs(50);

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
    EXPECT_FALSE(m_server.serviceRunning(kAdm));
}

TEST_F(UpgradeWorker, StartUpgradeLaunchesTheWorker)
{
    upgrade::setUpgradeStarter(nullptr);
    upgrade::startUpgrade(12, 0);
    platform::WorkerRegistry::instance().joinAll();
    EXPECT_EQ(App().resultatStr(), lines(kStops + kStarts + QStringList{kTermine}));
}

} // namespace
} // namespace tolvan
