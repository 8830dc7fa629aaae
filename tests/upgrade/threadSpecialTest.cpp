/*
 * Runs the upgrade worker on a temporary instance with a SQLite database and compares its report,
 * result, service commands and remaining rows with what each step promises. The table cases build
 * a schema, add the base rows, apply their own setup and only then run, because setups rely on
 * those rows. Expected lines carry placeholders, replaced after the run, when the path of the copy
 * is known. The report is read from the shared App() object, which the fixture resets around each
 * test. The interruption cases raise a signal through a service hook, a file hook or an SQL
 * function called by a trigger, then expect the rows unchanged and the services running.
 */
#include "upgrade/threadSpecial.h"
#include "support/Interruption.h"
#include "support/ScopedOverride.h"
#include "upgrade/UpgradeFixture.h"
#include "upgrade/UpgradeStart.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <atomic>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sqlite3.h>

namespace tolvan {
namespace {
using namespace test;

// The name of the copy contains a date and a time, so the line keeps a placeholder until the run
// has given the real path.
QString copyLine(const QString &step) { return backupLine(step, QStringLiteral("%SAUVEGARDE%")); }
// Anchored at the end only: the folder of the temporary server comes before /D/. The two digit
// groups are eight and six long, as in tolvan-avant-X-20240105-101500.rsd.
const QRegularExpression kBackupPath(QStringLiteral("/D/apps/c0012/backup/tolvan-avant-[A-Za-z]+-\\d{8}-\\d{6}\\.rsd$"));

// The cases fill this aggregate by position, so a new field in the middle shifts the values of
// each case. The last two fields have defaults and can be left out.
struct StepCase {
    const char *name;
    std::int64_t step;
    // Also decides what fillBaseData inserts: without the journal table no journal lines are
    // written.
    test::CustomerSchema schema;
    std::function<void(const QString &db)> setup; // after the base data
    std::int64_t earlierStep;                     // run once before the step under test (0: none)
    QStringList middle;                           // lines between the stops and the starts; %DB% is the file,
                                                  // %SAUVEGARDE% the copy made before the step
    bool succeeds;
    // The query whose rows are compared after the run; it should cover the columns the step may
    // touch.
    QString dumpSql;
    QString dump = {}; // the content afterwards; empty: exactly as before the run
    // Runs after the common checks, for results that a fixed dump cannot express, such as random
    // UUIDs.
    std::function<void(const QString &db)> check = nullptr;
};

// GoogleTest finds this overload through the namespace of StepCase and prints the name of the case
// instead of its raw bytes.
void PrintTo(const StepCase &c, std::ostream *os) { *os << c.name; }

// UpgradeWorker already derives from testing::Test, so the parameter comes from
// WithParamInterface; TestWithParam would bring in a second Test base.
class Steps : public UpgradeWorker, public ::testing::WithParamInterface<StepCase> {};

// Wraps a statement list as a setup step. Only the pointer is captured, so the text must outlive
// the case, as a string literal does.
std::function<void(const QString &)> sql(const char *text)
{
    // Decoded as UTF-8 because some triggers carry accented messages that come back in the
    // expected report.
    return [text](const QString &db) { test::execSql(db, QString::fromUtf8(text)); };
}

// One run is checked from several sides: report, result, commands sent, waits, service state and
// rows. The checks are EXPECTs, so one mismatch does not hide the others.
TEST_P(Steps, ChangeTheDatabaseAndReport)
{
    // A reference is enough: GoogleTest keeps the parameter alive for the whole test.
    const StepCase &c = GetParam();
    test::createCustomerSchema(m_db, c.schema);
    fillBaseData(m_db, c.schema);
    if (c.setup)
        c.setup(m_db);
    // Prepares a database that has already been through a step, as in the case that runs step 1
    // twice and then meets its own column.
    if (c.earlierStep) {
        // Without a successful first run the second would prove nothing, so the test stops here.
        ASSERT_EQ(run(c.earlierStep), 1);
        (void)App().takeResultat();
        // The report and the waits of the earlier run are dropped, so that the comparisons below
        // see the tested run alone.
        m_clock.clearSleeps();
    }
    // Taken after the earlier step and before the tested one: "unchanged" means unchanged by the
    // tested run. It is read only when the case gives no dump of its own.
    const QString before = c.dump.isEmpty() ? test::dumpRows(m_db, c.dumpSql) : QString();
    // The commands of the earlier run stay in the recorder; this count lets the comparison skip
    // them.
    const qsizetype commandsBefore = m_services.commandsReceived().size();

    const std::int64_t resultat = run(c.step);

    // The two stops are expected even for steps 0 and 5, which have no work between the stops and
    // the starts.
    QStringList expected = kStops;
    // Must follow the run, since run() is what sets m_backup. The line is copied first because
    // replace() changes the string it is called on.
    for (const QString &line : c.middle)
        expected << QString(line).replace(QStringLiteral("%DB%"), m_db).replace(QStringLiteral("%SAUVEGARDE%"), m_backup);
    // Every step that reached its database made its copy first.
    const bool copied = !c.middle.isEmpty() && c.middle.first().contains(QStringLiteral("%SAUVEGARDE%"));
    // Checked in both directions: a case without a copy line must also leave the path empty or at
    // least not matching. Separators are made uniform first, as the pattern uses forward slashes.
    EXPECT_EQ(kBackupPath.match(QDir::fromNativeSeparators(m_backup)).hasMatch(), copied) << m_backup.toStdString();
    // The reported path must lead to a real file, not just have the right form.
    EXPECT_EQ(QFile::exists(m_backup), copied);
    // A failed step is followed directly by the final line; no start is reported.
    if (c.succeeds)
        expected << kStarts;
    expected << kTermine;
    EXPECT_EQ(App().resultatStr(), lines(expected));
    // 1 is also expected when the database cannot be opened: the step is skipped, but the services
    // are started again and the case counts as succeeding.
    EXPECT_EQ(resultat, c.succeeds ? 1 : 2);

    // Written out instead of reusing kStarts, because the reported line for the first start ends
    // in dashes that are not part of the command.
    QStringList commands{QStringLiteral("sc stop tolvanAdm012"), QStringLiteral("sc stop tolvanWeb012")};
    if (c.succeeds)
        commands << QStringLiteral("sc start tolvanAdm012") << QStringLiteral("sc start tolvanWeb012");
    // With an earlier run of four commands, mid(4) leaves the two stops of the failing second run.
    EXPECT_EQ(m_services.commandsReceived().mid(commandsBefore), commands);
    // One wait of 1000 per service command: two stops and two starts give four, two stops alone
    // give two. The parentheses matter, as braces would build a vector holding the two numbers
    // themselves.
    EXPECT_EQ(m_clock.sleeps(), std::vector<int>(c.succeeds ? 4 : 2, 1000));
    // A step that failed leaves the instance stopped.
    EXPECT_EQ(m_services.serviceRunning(kAdm), c.succeeds);
    EXPECT_EQ(m_services.serviceRunning(kWeb), c.succeeds);

    // For a failing step this is the proof of the rollback: the rows must equal those read just
    // before the run.
    EXPECT_EQ(test::dumpRows(m_db, c.dumpSql), c.dump.isEmpty() ? before : c.dump);
    if (c.check)
        c.check(m_db);
}

// The braced, lower-case form of a random UUID: the third group starts with the version digit 4,
// the fourth with a variant digit from 8 to b.
const QRegularExpression kUuid(QStringLiteral("^\\{[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\}$"));
const test::CustomerSchema kBefore1{};                // as before step 1
// Steps 2 to 4 mostly start from this schema; the case of step 2 without its column uses kBefore1
// on purpose.
const test::CustomerSchema kAfter1{true, true, true}; // numCompte and echeance present
// For the case where step 3 finds no ligneJournal table and has to fail.
const test::CustomerSchema kNoJournal{false, false, false};

// An empty dump stands for "as before the run", so cases that leave the rows alone name only the
// query. In the refused update case the trigger blocks account 14 alone, so the comparison also
// shows that balances written for other accounts are undone.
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
                     // Customers 1 and 5 are the two that should receive a UUID. Their values are
                     // random, so the dump of the case leaves them out and only their form is
                     // checked here.
                     const QString first = test::queryText(db, QStringLiteral("SELECT uuid FROM client WHERE idClient=1"));
                     const QString fifth = test::queryText(db, QStringLiteral("SELECT uuid FROM client WHERE idClient=5"));
                     EXPECT_TRUE(kUuid.match(first).hasMatch()) << first.toStdString();
                     EXPECT_TRUE(kUuid.match(fifth).hasMatch()) << fifth.toStdString();
                     // Catches a step that would generate one UUID and give it to each customer.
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
                     // Replaces the whole database with plain text: the file still exists, so the
                     // run gets past the missing-file test and fails on opening instead.
                     QFile f(db);
                     // An ASSERT leaves only this lambda, not the test that called it; the test
                     // goes on after recording the failure.
                     ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
                     // 13 bytes repeated 100 times make 1300 bytes, none of which form the SQLite
                     // header. The check of this case compares the same bytes, since no query can
                     // read the file.
                     f.write(QByteArray("pas une base\n").repeated(100));
                 },
                 0,
                 {QStringLiteral("Impossible d'ouvrir la base de données %DB% : l'étape n'a pas été exécutée.")},
                 true,
                 QString(),
                 QString(),
                 [](const QString &db) { EXPECT_EQ(test::readFile(db), QByteArray("pas une base\n").repeated(100)); }}),
    [](const auto &info) { return std::string(info.param.name); });

// The report shows only the message of the failure; the refused statement itself is expected in
// the log.
TEST_F(UpgradeWorker, FailingBalanceUpdateIsLogged)
{
    test::createCustomerSchema(m_db, kAfter1);
    fillBaseData(m_db, kAfter1);
    test::execSql(m_db, QStringLiteral("CREATE TRIGGER refus BEFORE UPDATE OF solde ON compte WHEN NEW.idCompte=14 "
                                       "BEGIN SELECT RAISE(ABORT, 'compte bloqué'); END"));
    EXPECT_EQ(run(3), 2);
    // logText() waits for the worker threads first, because the log is written from its own thread
    // and could still be incomplete.
    const QString log = logText();
    // Exactly one such line: updates that succeed must not be logged this way.
    EXPECT_EQ(log.count(QStringLiteral("updateSolde resultat: ")), 1);
    // The statement sets 0 because account 14 has no journal lines, which also tells that the sum
    // over no lines became 0 and not NULL.
    EXPECT_TRUE(log.contains(
        QStringLiteral("updateSolde resultat: 2 -db: compte bloqué -demande: UPDATE compte SET solde=0 WHERE idCompte=14")))
        << log.toStdString();
}

// The presence of the file is tested before the first stop, so a wrong instance does not take the
// services down.
TEST_F(UpgradeWorker, MissingDatabaseRunsNothing)
{
    QFile::remove(m_db);
    EXPECT_EQ(run(3), 2);
    EXPECT_EQ(App().resultatStr(), lines({m_db + QStringLiteral(" nil."), kTermine}));
    EXPECT_TRUE(m_services.commandsReceived().isEmpty());
    EXPECT_TRUE(m_clock.sleeps().empty());
    // Opening a missing path with SQLite normally creates an empty database; the worker must not
    // leave one behind.
    EXPECT_FALSE(QFile::exists(m_db));
    EXPECT_TRUE(m_services.serviceRunning(kAdm));
}

TEST_F(UpgradeWorker, DatabaseLockedByAnotherWriterFailsCleanly)
{
    test::createCustomerSchema(m_db, kAfter1);
    fillBaseData(m_db, kAfter1);
    const QString before = test::dumpRows(m_db, kBalances);
    // Shortens the wait for the lock to 50 ms, so that the step gives up quickly.
    const test::ScopedOverride busyTimeout(&SqliteConnection::setBusyTimeoutMs, 50);

    sqlite3 *other = nullptr;
    // sqlite3_open expects the path in UTF-8. This second connection plays the other program that
    // is writing.
    ASSERT_EQ(sqlite3_open(m_db.toUtf8().constData(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock at once and the update changes no value. Reading stays
    // possible, which is why the copy before the step is still expected in the report.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; UPDATE compte SET numCompte=numCompte", nullptr, nullptr, nullptr),
              SQLITE_OK);
    const std::int64_t resultat = run(3);
    // Released only after the run, so that the lock is held for its whole length, and before the
    // rows are read again.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    EXPECT_EQ(resultat, 2);
    // The copy line comes before the failure: the lock stops the writing of the step, not the
    // backup.
    EXPECT_EQ(App().resultatStr(),
              lines(kStops
                    + QStringList{backupLine(QStringLiteral("3 (MAJsoldesClients)"), m_backup),
                                  QStringLiteral("Échec de l'étape 3 (MAJsoldesClients) : database is locked") + kRolledBack,
                                  kTermine}));
    EXPECT_EQ(test::dumpRows(m_db, kBalances), before);
    EXPECT_FALSE(m_services.serviceRunning(kAdm));
}

// Goes through the public entry point rather than runHere(). Step 0 needs no tables, so the
// database gets no schema.
TEST_F(UpgradeWorker, StartUpgradeLaunchesTheWorker)
{
    upgrade::startUpgrade(12, 0);
    // The worker runs in a registered thread; reading the report before it has ended would see
    // only part of it.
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
    // The join of four copies of 1,000 rows has 1000^4, that is 10^12, combinations to count, far
    // beyond the limit given below.
    execSql(m_db, QStringLiteral("CREATE TABLE boucle (i INTEGER); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                                 "FROM n WHERE i < 1000) INSERT INTO boucle SELECT i FROM n; CREATE TRIGGER sansFin AFTER "
                                 "UPDATE ON compte BEGIN SELECT count(*) FROM boucle a, boucle b, boucle c, boucle d; END;"));
    const QString before = dumpRows(m_db, kBalances);
    threadSpecial worker(12, 3);
    // No copy is made, so the report has no copy line and the short limit is spent on the step.
    worker.sauvegarde = false;
    // The value comes back in the message as "300 ms"; change both together.
    worker.dureeMaxEtape = std::chrono::milliseconds(300);
    worker.runHere();
    // Running out of time counts as a failure: result 2 and services left stopped, unlike an
    // interruption by a signal, which gives 1 and restarts them.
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
    // Generous for a handful of rows, so a slow machine does not turn this into the time limit
    // case.
    worker.dureeMaxEtape = std::chrono::seconds(60);
    worker.runHere();
    EXPECT_EQ(worker.resultat, 1);
    EXPECT_EQ(App().resultatStr(), lines(kStops + kStarts + QStringList{kTermine}));
}

// The SQL function interrompre(), on every connection opened while the guard lives (the worker's
// own included): it records the signal as the handler would, from inside a statement of the step.
std::atomic<int> g_sqlSignal{0};

void interrompre(sqlite3_context *context, int /*argc*/, sqlite3_value ** /*argv*/)
{
    // The signal number comes from a global because SQLite calls this function without any pointer
    // to the guard.
    test::ScopedInterruption::raise(g_sqlSignal.load());
    // The trigger ignores the value; NULL merely gives the SELECT a defined result.
    sqlite3_result_null(context);
}

// SQLite calls this entry point for each connection it opens while registered. The returned code
// matters: anything but SQLITE_OK makes that opening fail.
int addInterrompre(sqlite3 *db, const char ** /*error*/, const sqlite3_api_routines * /*api*/)
{
    // No arguments and no user data; a scalar function leaves the step and final callbacks null.
    return sqlite3_create_function(db, "interrompre", 0, SQLITE_UTF8, nullptr, &interrompre, nullptr, nullptr);
}

// Must be alive before the worker opens its connection, since connections opened earlier do not
// get the function.
class SqlInterruption {
public:
    explicit SqlInterruption(int signal)
    {
        // Set before the registration, so that no connection can call the function with the
        // previous signal.
        g_sqlSignal = signal;
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&addInterrompre)); // NOLINT: SQLite's own type for any entry point
    }
    // Stops the registration for later connections only; those already open keep the function
    // until they are closed.
    ~SqlInterruption() { sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&addInterrompre)); } // NOLINT: as above
    // A copy would cancel the registration in its destructor while the original still relied on
    // it.
    SqlInterruption(const SqlInterruption &) = delete;
    SqlInterruption &operator=(const SqlInterruption &) = delete;
    SqlInterruption(SqlInterruption &&) = delete;
    SqlInterruption &operator=(SqlInterruption &&) = delete;
};

// Each moment has its own trigger point: the service hook for the stop, the file hook for the
// copy, and an SQL trigger for the last two.
enum class UpgradeMoment {
    AfterTheFirstStop, // sc stop of the administration service
    DuringTheCopy,     // the copy of the database before the step, between two blocks of pages
    DuringTheStep,     // a statement of the step that would run for ever: stopped where it stands
    BeforeTheCommit,   // the last statement of the step done, the transaction not ended
};

struct UpgradeInterruptCase {
    const char *name;
    int signal;
    UpgradeMoment moment;
    // Without the final line, which the test adds itself.
    QStringList lines;  // %SAUVEGARDE% stands for the copy made before the step
    // Bare service names; the test puts "sc start " in front. They differ from the report lines,
    // where the first start ends in dashes.
    QStringList starts; // the services started again
};

void PrintTo(const UpgradeInterruptCase &c, std::ostream *os) { *os << c.name; }

class InterruptedUpgrade : public UpgradeWorker, public ::testing::WithParamInterface<UpgradeInterruptCase> {};

// Step 3 signalled at a given moment: no further stop, no commit; the database as it was, the
// services that the run stopped running again, the final line written.
TEST_P(InterruptedUpgrade, RollsBackAndStartsTheServicesAgain)
{
    // The signal is raised at a fixed point of the run instead of after a delay, so the outcome
    // does not depend on timing.
    const UpgradeInterruptCase &c = GetParam();
    createCustomerSchema(m_db, kAfter1);
    fillBaseData(m_db, kAfter1);
    // More pages than one block of the copy, and a step that would never end by itself.
    execSql(m_db, QStringLiteral("CREATE TABLE remplissage (b BLOB); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                                 "FROM n WHERE i < 8) INSERT INTO remplissage SELECT zeroblob(1000000) FROM n;"
                                 "CREATE TABLE boucle (i INTEGER); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                                 "FROM n WHERE i < 1000) INSERT INTO boucle SELECT i FROM n;"));
    // The signal is recorded first and the endless count follows, so the step can end only by
    // being stopped in the middle of a statement. The trigger may name interrompre() before it
    // exists, as SQLite looks the function up when the trigger fires.
    if (c.moment == UpgradeMoment::DuringTheStep)
        execSql(m_db, QStringLiteral("CREATE TRIGGER sansFin AFTER UPDATE ON compte BEGIN SELECT interrompre(); "
                                     "SELECT count(*) FROM boucle a, boucle b, boucle c, boucle d; END;"));
    // Account 14 is the customer account with the highest number, so the signal arrives with its
    // update, when the other balances are already written but not committed.
    if (c.moment == UpgradeMoment::BeforeTheCommit)
        execSql(m_db, QStringLiteral("CREATE TRIGGER signale AFTER UPDATE ON compte WHEN NEW.idCompte=14 "
                                     "BEGIN SELECT interrompre(); END;"));
    const QString before = dumpRows(m_db, kBalances);
    // Declared before the other guards and therefore destroyed after them.
    const ScopedInterruption interruption;
    const SqlInterruption sqlFunction(c.signal);
    ScopedOverride<platform::FileRef::FaultHook> fileHook(&platform::FileRef::setFaultHook);
    // The hook sees each command line, so it must pick the first stop; raising on any line would
    // also fire during the restarts.
    if (c.moment == UpgradeMoment::AfterTheFirstStop)
        m_services.setHook([&c](const QString &line) {
            if (line == QStringLiteral("sc stop tolvanAdm012"))
                ScopedInterruption::raise(c.signal);
        });
    // The copy is written under a name ending in .partiel, which tells its blocks from other file
    // operations.
    if (c.moment == UpgradeMoment::DuringTheCopy)
        fileHook.set([&c](const QString &operation, const QString &path) {
            if (operation == QStringLiteral("copy") && path.endsWith(QStringLiteral(".partiel")))
                ScopedInterruption::raise(c.signal);
            // No fault is simulated: the hook serves only to raise the signal while the copy is
            // under way.
            return 0;
        });

    threadSpecial worker(12, 3);
    worker.dureeMaxEtape = std::chrono::seconds(60); // a run that missed the signal fails instead of hanging
    worker.runHere();

    EXPECT_TRUE(worker.interrompu());
    // Result 1, not 2: the run was cut short but gave the services back, whereas a failed step
    // leaves them stopped.
    EXPECT_EQ(worker.resultat, 1);
    EXPECT_TRUE(worker.etapeNonExecutee);
    QStringList expected;
    // When no copy was completed the path is empty, but those cases have no placeholder to
    // replace.
    for (const QString &line : c.lines)
        expected << QString(line).replace(QStringLiteral("%SAUVEGARDE%"), worker.sauvegardeFaite);
    EXPECT_EQ(App().resultatStr(), lines(expected + QStringList{kTermine}));
    QStringList commands;
    // After a signal at the first stop the second is never sent, so only the line ending in the
    // administration service is kept.
    for (const QString &stop : kStops)
        if (c.moment != UpgradeMoment::AfterTheFirstStop || stop.endsWith(kAdm))
            commands << stop;
    for (const QString &start : c.starts)
        commands << QStringLiteral("sc start ") + start;
    EXPECT_EQ(m_services.commandsReceived(), commands);
    EXPECT_TRUE(m_services.serviceRunning(kAdm));
    // In the cases of the first stop this service was never stopped, which is why no start is
    // expected for it.
    EXPECT_TRUE(m_services.serviceRunning(kWeb));
    EXPECT_EQ(dumpRows(m_db, kBalances), before);
    // The usual shell convention wins over the status passed in: SIGTERM, 15, gives 143 and
    // SIGINT, 2, gives 130.
    EXPECT_EQ(platform::interrupt::exitStatus(1), 128 + c.signal);
    // Nothing of a copy abandoned is left.
    const QStringList copies = QDir(m_server.path(QStringLiteral("D:\\apps\\c0012\\backup"))).entryList(QDir::Files);
    // A completed copy is kept even though the step was rolled back; an abandoned one must leave
    // no partial file.
    EXPECT_EQ(copies.size(), worker.sauvegardeFaite.isEmpty() ? 0 : 1) << copies.join(QLatin1Char(' ')).toStdString();
}

// Expected when the signal comes before the copy has begun, so the report has neither a copy line
// nor a rollback.
const QString kNotBegun = QStringLiteral("Interruption avant l'étape 3 (MAJsoldesClients) ; l'étape n'a pas été exécutée.");
const QString kCopyAbandoned = QStringLiteral("Interruption de la sauvegarde avant l'étape 3 (MAJsoldesClients) : copie en "
                                              "cours supprimée ; l'étape n'a pas été exécutée.");
const QString kStepRolledBack
    = QStringLiteral("Interruption de l'étape 3 (MAJsoldesClients) : transaction annulée, la base n'a pas été modifiée.");
const QStringList kBothStarted{kAdm, kWeb};
// The report of a step cut short after its copy was completed; only the line about the step
// varies.
QStringList stepLines(const QString &last)
{
    return kStops + QStringList{copyLine(QStringLiteral("3 (MAJsoldesClients)")), last} + kStarts;
}

// The rollback is the same whichever signal arrives, so the moments are covered with SIGTERM and
// the other two signals repeat one moment each.
INSTANTIATE_TEST_SUITE_P(threadSpecial, InterruptedUpgrade,
                         ::testing::Values(UpgradeInterruptCase{"sigtermAfterTheFirstStop",
                                                                SIGTERM,
                                                                UpgradeMoment::AfterTheFirstStop,
                                                                {kStops.first(), kNotBegun, kStarts.first()},
                                                                {kAdm}},
                                           UpgradeInterruptCase{"sigtermDuringTheCopy", SIGTERM, UpgradeMoment::DuringTheCopy,
                                                                kStops + QStringList{kCopyAbandoned} + kStarts, kBothStarted},
                                           UpgradeInterruptCase{"sigtermDuringTheStep", SIGTERM, UpgradeMoment::DuringTheStep,
                                                                stepLines(kStepRolledBack), kBothStarted},
                                           UpgradeInterruptCase{"sigtermBeforeTheCommit", SIGTERM, UpgradeMoment::BeforeTheCommit,
                                                                stepLines(kStepRolledBack), kBothStarted},
                                           UpgradeInterruptCase{"sigintDuringTheStep", SIGINT, UpgradeMoment::DuringTheStep,
                                                                stepLines(kStepRolledBack), kBothStarted},
                                           UpgradeInterruptCase{"sighupAfterTheFirstStop",
                                                                platform::interrupt::kHangUp,
                                                                UpgradeMoment::AfterTheFirstStop,
                                                                {kStops.first(), kNotBegun, kStarts.first()},
                                                                {kAdm}}),
                         [](const auto &info) { return std::string(info.param.name); });

// A step committed before the signal stays, and the run ends as usual.
TEST_F(UpgradeWorker, SignalAfterTheCommitKeepsTheStep)
{
    createCustomerSchema(m_db, kAfter1);
    fillBaseData(m_db, kAfter1);
    const ScopedInterruption interruption;
    // The first start is the earliest command after the step, so at this point the transaction is
    // already committed.
    m_services.setHook([](const QString &line) {
        if (line == QStringLiteral("sc start tolvanAdm012"))
            ScopedInterruption::raise(SIGTERM);
    });
    threadSpecial worker(12, 3);
    worker.sauvegarde = false;
    worker.runHere();
    // The signal found nothing left to cut short, so the run does not count as interrupted and the
    // second service is started too.
    EXPECT_FALSE(worker.interrompu());
    EXPECT_EQ(App().resultatStr(), lines(kStops + kStarts + QStringList{kTermine}));
    // Credits minus debits: account 10 has 2000 - (1500 + 700) = -200, account 12 has 50 - 0 = 50,
    // and 11 and 14 have no lines. Accounts 13 and 20 are not customer accounts and keep 456 and
    // 777 despite their journal lines.
    EXPECT_EQ(dumpRows(m_db, kBalances), QStringLiteral("10|-200\n11|0\n12|50\n13|456\n14|0\n20|777\n"));
    EXPECT_TRUE(m_services.serviceRunning(kWeb));
}

} // namespace
} // namespace tolvan
