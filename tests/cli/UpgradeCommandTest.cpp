/*
 * Runs upgrade and upgrade-check as separate processes on the instances of a temporary server,
 * then compares exit codes, output and the state of the databases. Most instances come from
 * makeUpgradableInstance: account 10 starts with a balance of 0 and a journal worth 95, so reading
 * 95 afterwards means step 3 was committed and 0 means it was not. Variants of a single upgrade
 * run are rows of the UpgradeExit table, played by one parameterised test; dry runs, checks and
 * wrong usage have tests of their own. The last test kills the command at random moments and
 * accepts the state before the step or after it, nothing in between.
 */
#include "cli/UpgradeCommandFixture.h"
#include "support/JsonDocs.h"
#include "support/TreeFiles.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <sqlite3.h>
#include <thread>

namespace tolvan {
namespace {

using test::args;
using test::balance;
using test::code;
using test::ExitCase;
using test::makeUpgradableInstance;
using test::runOf;
using test::UpgradeCommand;
using test::UpgradeExit;

using CommandRun = test::TolvanctlRun;

// tolvanctl in the temporary server's drive root, with the service stand-in on PATH.
CommandRun runTolvanctl(const QStringList &args, const QString &command = QStringLiteral("upgrade"))
{
    // The command word goes in front of the arguments, so the same helper serves upgrade and, when
    // named by the caller, upgrade-check.
    return test::tolvanctl(QStringList{command} + args);
}

// The copies are named after the time of the run: their names become "…" here.
QString withoutCopyTimes(QString text)
{
    // The step name is captured and put back; the eight and six digits of the time are what
    // disappears. A copy named after the wrong step therefore still fails the comparison. The
    // expression is static so that it is compiled once.
    static const QRegularExpression copy(QStringLiteral("tolvan-avant-(\\w+)-\\d{8}-\\d{6}\\.rsd"));
    return text.replace(copy, QStringLiteral("tolvan-avant-\\1-….rsd"));
}

// Reads the output of a running process until it holds marker (false when it ended first).
bool waitForOutput(QProcess &process, QString &out, const QString &marker)
{
    // The text gathers in out from one call to the next. Output read beyond one marker is thus
    // still there when the caller waits for a later one, and a marker already received returns at
    // once.
    while (!out.contains(marker)) {
        // A process can end with output still unread, so the end counts as a failure once the
        // buffer is empty too. Testing the state alone would miss a marker printed just before the
        // exit.
        if (process.state() == QProcess::NotRunning && !process.bytesAvailable())
            return false;
        // No event loop runs in these tests: this wait is what lets QProcess take in new output
        // and notice the end of the process. Its 20 ms limit brings the loop back to the state
        // test.
        process.waitForReadyRead(20);
        out += QString::fromUtf8(process.readAllStandardOutput());
    }
    return true;
}

// For step 3 only, as the step name is part of the text. code(1) is "001", which gives the folder
// c0001. The copy's time is already "…", so the line matches output that went through
// withoutCopyTimes.
QString copyLine(const test::TempServer &server, std::int64_t n)
{
    return QStringLiteral("Sauvegarde de la base avant l'étape 3 (MAJsoldesClients) : ")
           + server.path(QStringLiteral("D:\\apps\\c0%1\\backup\\tolvan-avant-MAJsoldesClients-….rsd").arg(code(n)))
           + QLatin1Char('\n');
}

TEST_F(UpgradeCommand, WrongUsageExits64AndRunsNothing)
{
    m_server.makeInstance(12);
    // The rows cover the argument count, instances outside the accepted range or followed by
    // letters, a range that goes down, steps 0 and 5 around the four that exist, and options. "03"
    // is refused although its value would be 3, --format does not belong to upgrade, --no-backup
    // takes no value, and --step-timeout needs a positive number below 604801.
    const QList<QStringList> cases{args({}),
                                   args({"12"}),
                                   args({"12", "2", "3"}),
                                   args({"douze", "2"}),
                                   args({"12abc", "2"}),
                                   args({"0", "2"}),
                                   args({"-3", "2"}),
                                   args({"1000", "2"}),
                                   args({"5-3", "2"}),
                                   args({"3-x", "2"}),
                                   args({"12", "0"}),
                                   args({"12", "5"}),
                                   args({"12", "x"}),
                                   args({"12", "03"}),
                                   args({"12", "3", "--format", "json"}),
                                   args({"12", "3", "--no-backup=oui"}),
                                   args({"12", "3", "--step-timeout", "0"}),
                                   args({"12", "3", "--step-timeout=abc"}),
                                   args({"12", "3", "--step-timeout", "-5"}),
                                   args({"12", "3", "--step-timeout", "604801"}),
                                   args({"12", "3", "--step-timeout"})};
    for (const QStringList &a : cases) {
        SCOPED_TRACE(a.join(QLatin1Char(' ')).toStdString());
        const CommandRun run = runTolvanctl(a);
        EXPECT_EQ(run.exitCode, 64);
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_TRUE(
            run.err.contains(QStringLiteral("usage : tolvanctl upgrade INSTANCE[-DERNIERE] ETAPE [--no-backup] [--dry-run]")))
            << run.err.toStdString();
    }
    // Instance 12 exists, so a row taken for a valid run would have something to work on; the log
    // is checked after the last row and covers them together.
    EXPECT_TRUE(m_server.commandsReceived().isEmpty());
}

TEST_P(UpgradeExit, TellsHowTheRunWent)
{
    const ExitCase &c = GetParam();
    // Three instances are made even when the run names fewer: those outside the range show whether
    // the run kept to it.
    for (std::int64_t n = 1; n <= 3; ++n)
        makeUpgradableInstance(m_server, n);
    // Kept in a local until the test body ends, so a lock taken by setup lasts through the run and
    // the check. It is released before m_server goes, since locals are destroyed before the
    // fixture's members.
    const auto held = c.setup ? c.setup(m_server) : nullptr;
    const CommandRun run = runTolvanctl(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(withoutCopyTimes(run.out), c.out(m_server));
    // Skipping empty parts drops what follows the final newline, so last() is a real line. With
    // nothing on standard error, the null string used here equals the row's empty QString.
    const QStringList errors = run.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(errors.isEmpty() ? QString() : errors.last(), c.lastError) << run.err.toStdString();
    if (c.check)
        c.check(m_server);
}

// Converts to an empty std::function, which the test reads as "nothing to prepare".
const auto kNoSetup = nullptr;

// The number that ends each name is the expected exit code. The last argument of runOf follows one
// rule: when the step itself fails, the services stay stopped; when the run fails before the step
// starts, on opening the database or making the copy, they are started again. The closing "sur N"
// summary is expected for ranges, not for runs of one instance.
INSTANTIATE_TEST_SUITE_P(
    tolvanctl, UpgradeExit,
    ::testing::Values(
        ExitCase{"every_step_succeeded_0", args({"1-2", "3"}), kNoSetup, 0,
                 [](const test::TempServer &s) {
                     return runOf(1, copyLine(s, 1), true) + runOf(2, copyLine(s, 2), true)
                            + QStringLiteral(
                                "Étape 3 (MAJsoldesClients) : 2 instance(s) sur 2 mise(s) à jour (instances 1 à 2).\n");
                 },
                 QString(),
                 [](const test::TempServer &s) {
                     EXPECT_EQ(balance(s, 1), QStringLiteral("95"));
                     EXPECT_EQ(balance(s, 2), QStringLiteral("95"));
                     // Instance 3 is outside 1-2 and keeps its old balance.
                     EXPECT_EQ(balance(s, 3), QStringLiteral("0"));
                 }},
        // The step fails on a difference past the 64-bit limits: rolled back, services left
        // stopped, the next instance untouched.
        ExitCase{"step_failed_1", args({"1-2", "3"}),
                 [](const test::TempServer &s) {
                     // Each sum fits in 64 bits, their difference does not. Debits are 5 - 5e18
                     // and credits 100 + 5e18, so credits minus debits is 1e19 + 95, above the
                     // limit of about 9.22e18. This reaches the check on the subtraction, where a
                     // larger single amount would stop at the check on a sum.
                     test::execSql(s.databasePath(1), QStringLiteral("INSERT INTO ligneJournal (idCompte, debitEnt, creditEnt) "
                                                                     "VALUES (10, -5000000000000000000, 5000000000000000000)"));
                     return nullptr;
                 },
                 1,
                 [](const test::TempServer &s) {
                     return runOf(1,
                                  copyLine(s, 1)
                                      + QStringLiteral(
                                          "Échec de l'étape 3 (MAJsoldesClients) : compte 10 : dépassement de capacité du "
                                          "solde (crédits moins débits) ; transaction annulée, la base n'a pas été modifiée.\n"),
                                  false)
                            + QStringLiteral("Étape 3 (MAJsoldesClients) : 0 instance(s) sur 2 mise(s) à jour (instances 1 à 2), "
                                             "arrêt sur l'échec de l'instance 1.\n");
                 },
                 QString(),
                 [](const test::TempServer &s) {
                     EXPECT_EQ(balance(s, 1), QStringLiteral("0"));
                     EXPECT_FALSE(s.serviceRunning(QStringLiteral("tolvanWeb001")));
                     EXPECT_TRUE(s.serviceRunning(QStringLiteral("tolvanWeb002")));
                     // A service that runs could have been stopped and started again; the empty
                     // filter on "002" proves that no command was sent to instance 2.
                     EXPECT_EQ(s.commandsReceived().filter(QStringLiteral("002")), QStringList());
                 }},
        ExitCase{"database_that_is_not_one_1", args({"1-2", "3"}),
                 [](const test::TempServer &s) {
                     // The file is closed when f leaves the lambda, which flushes the text before
                     // the command starts.
                     QFile f(s.databasePath(1));
                     EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
                     f.write(QByteArray("pas une base\n").repeated(100));
                     return nullptr;
                 },
                 1,
                 [](const test::TempServer &s) {
                     // SQLite can open such a file without complaint and refuse it at the first
                     // read. The message expected here means the content is tried before the copy
                     // and the step: there is no copy line, and the services are started again.
                     return runOf(1,
                                  QStringLiteral("Impossible d'ouvrir la base de données ") + s.databasePath(1)
                                      + QStringLiteral(" : l'étape n'a pas été exécutée.\n"),
                                  true)
                            + QStringLiteral("Étape 3 (MAJsoldesClients) : 0 instance(s) sur 2 mise(s) à jour (instances 1 à 2), "
                                             "arrêt sur l'échec de l'instance 1.\n");
                 },
                 QString(), [](const test::TempServer &s) { EXPECT_EQ(balance(s, 2), QStringLiteral("0")); }},
        // An amount stored as a real past the 64-bit limits (an INTEGER column keeps 1e19 as a
        // real): no balance for its account, the step fails and is rolled back, exit 1.
        ExitCase{"real_amount_past_64_bits_1", args({"1", "3", "--no-backup"}),
                 [](const test::TempServer &s) {
                     test::execSql(s.databasePath(1), QStringLiteral("INSERT INTO ligneJournal (idCompte, debitEnt, creditEnt) "
                                                                     "VALUES (10, 1e19, 0)"));
                     return nullptr;
                 },
                 1,
                 [](const test::TempServer &) {
                     // The message names the sum of the debits, not the balance: 1e19 is already
                     // too large before any subtraction. With --no-backup no copy line comes
                     // before it.
                     return runOf(1,
                                  QStringLiteral("Échec de l'étape 3 (MAJsoldesClients) : compte 10 : dépassement de capacité de "
                                                 "la somme des débits ; transaction annulée, la base n'a pas été modifiée.\n"),
                                  false);
                 },
                 QString(), [](const test::TempServer &s) { EXPECT_EQ(balance(s, 1), QStringLiteral("0")); }},
        // A trigger on compte that does not end: the step is stopped at --step-timeout and rolled
        // back, its services left stopped, exit 1.
        ExitCase{"looping_trigger_stopped_at_the_step_timeout_1", args({"1", "3", "--step-timeout", "1"}),
                 [](const test::TempServer &s) {
                     // The table boucle gets 1000 rows, so the four-way join has 1000^4 = 10^12
                     // combinations to count. The trigger fires when the step updates account 10,
                     // and one second is far too short for it.
                     test::execSql(s.databasePath(1),
                                   QStringLiteral("CREATE TABLE boucle (i INTEGER); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
                                                  "SELECT i + 1 FROM n WHERE i < 1000) INSERT INTO boucle SELECT i FROM n; "
                                                  "CREATE TRIGGER sansFin AFTER UPDATE ON compte BEGIN SELECT count(*) FROM "
                                                  "boucle a, boucle b, boucle c, boucle d; END;"));
                     return nullptr;
                 },
                 1,
                 [](const test::TempServer &s) {
                     // The copy line is expected although the step is stopped: the copy is
                     // finished before the step begins.
                     return runOf(
                         1,
                         copyLine(s, 1)
                             + QStringLiteral("Échec de l'étape 3 (MAJsoldesClients) : étape arrêtée au bout de sa durée "
                                              "maximale (1 s) ; transaction annulée, la base n'a pas été modifiée.\n"),
                         false);
                 },
                 QString(),
                 [](const test::TempServer &s) {
                     EXPECT_EQ(balance(s, 1), QStringLiteral("0"));
                     EXPECT_FALSE(s.serviceRunning(QStringLiteral("tolvanAdm001")));
                 }},
        // Another process holds the database's exclusive lock for the whole run.
        ExitCase{"database_locked_1", args({"1", "3"}),
                 [](const test::TempServer &s) -> std::shared_ptr<void> {
                     sqlite3 *other = nullptr;
                     sqlite3_open(s.databasePath(1).toUtf8().constData(), &other);
                     // EXCLUSIVE takes the lock at once, where a plain BEGIN would wait for the
                     // first access. In rollback-journal mode it keeps readers out as well, so the
                     // command cannot even read the database.
                     EXPECT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
                     // The deleter closes the connection, which drops the open transaction and its
                     // lock. The lambda names its return type because a braced list has none to
                     // deduce.
                     return {other, [](sqlite3 *db) { sqlite3_close(db); }};
                 },
                 1,
                 [](const test::TempServer &s) {
                     return runOf(1,
                                  QStringLiteral("Impossible d'ouvrir la base de données ") + s.databasePath(1)
                                      + QStringLiteral(" : l'étape n'a pas été exécutée.\n"),
                                  true);
                 },
                 QString()},
        ExitCase{"copy_that_cannot_be_made_1", args({"1", "3"}),
                 [](const test::TempServer &s) {
                     // A plain file takes the name of the backup folder, so the folder can be
                     // neither used nor created.
                     s.writeFile(QStringLiteral("D:\\apps\\c0001\\backup"), "pas un dossier");
                     return nullptr;
                 },
                 1,
                 [](const test::TempServer &s) {
                     // Without its copy the step must not run: the message says so, the services
                     // start again, and the check finds the balance still at 0.
                     return runOf(1,
                                  QStringLiteral("Échec de la sauvegarde avant l'étape 3 (MAJsoldesClients) : le dossier de "
                                                 "sauvegarde ")
                                      + s.path(QStringLiteral("D:\\apps\\c0001\\backup"))
                                      + QStringLiteral(" n'est pas un dossier ; l'étape n'a pas été exécutée.\n"),
                                  true);
                 },
                 QString(), [](const test::TempServer &s) { EXPECT_EQ(balance(s, 1), QStringLiteral("0")); }},
        // Instance 2 is missing: the run stops there and instance 3 is left alone.
        ExitCase{"missing_instance_in_the_middle_1", args({"1-3", "3", "--no-backup"}),
                 [](const test::TempServer &s) {
                     // Only the folder goes; the services of instance 2 still exist and could
                     // answer. The expected output has no sc line for it, so the folder is looked
                     // at before any service is stopped.
                     QDir(s.path(QStringLiteral("D:\\apps\\c0002"))).removeRecursively();
                     return nullptr;
                 },
                 1,
                 [](const test::TempServer &) {
                     // Instance 1 keeps its result, hence 1 of 3 in the summary: a failure further
                     // on does not undo an instance already upgraded.
                     return runOf(1, QString(), true)
                            + QStringLiteral("c0002 : dossier de l'instance absent\n---- SPECIAL TERMINE ----- 2\n")
                            + QStringLiteral("Étape 3 (MAJsoldesClients) : 1 instance(s) sur 3 mise(s) à jour (instances 1 à 3), "
                                             "arrêt sur l'échec de l'instance 2.\n");
                 },
                 QString(),
                 [](const test::TempServer &s) {
                     EXPECT_EQ(balance(s, 1), QStringLiteral("95"));
                     EXPECT_EQ(balance(s, 3), QStringLiteral("0"));
                     EXPECT_EQ(s.commandsReceived().filter(QStringLiteral("003")), QStringList());
                     // With --no-backup not even the backup folder is created.
                     EXPECT_FALSE(QFile::exists(s.path(QStringLiteral("D:\\apps\\c0001\\backup"))));
                 }},
        // The web service of instance 1 refuses every command: the run goes to its end.
        ExitCase{"service_commands_failed_3", args({"1-2", "3", "--no-backup"}),
                 [](const test::TempServer &s) {
                     s.failService(QStringLiteral("tolvanWeb001"), true);
                     return nullptr;
                 },
                 3,
                 [](const test::TempServer &) {
                     // The text is the same as for a run without trouble. The refused commands
                     // show in the exit code and on standard error: 2 failures, the stop and the
                     // start of tolvanWeb001. The step still runs on both instances.
                     return runOf(1, QString(), true) + runOf(2, QString(), true)
                            + QStringLiteral(
                                "Étape 3 (MAJsoldesClients) : 2 instance(s) sur 2 mise(s) à jour (instances 1 à 2).\n");
                 },
                 QStringLiteral("Exécution terminée avec 2 étape(s) en échec."),
                 [](const test::TempServer &s) {
                     EXPECT_EQ(balance(s, 1), QStringLiteral("95"));
                     EXPECT_EQ(balance(s, 2), QStringLiteral("95"));
                 }}),
    [](const auto &info) { return std::string(info.param.name); });

// A dry run prints what the run would do and leaves every file, the services and their
// command log exactly as they were.
TEST_F(UpgradeCommand, DryRunChangesNothing)
{
    makeUpgradableInstance(m_server, 1);
    makeUpgradableInstance(m_server, 2);
    // 9223372036854775807 is the largest signed 64-bit integer. With the 100 already credited to
    // account 10, the sum of the credits goes 100 past it, so step 3 would fail on instance 2.
    test::execSql(m_server.databasePath(2), QStringLiteral("INSERT INTO ligneJournal (idCompte, debitEnt, creditEnt) "
                                                           "VALUES (10, 0, 9223372036854775807)"));
    // Taken after the last preparation and compared after both dry runs, so one comparison covers
    // the two.
    const test::Tree before = test::readTree(m_server.root());

    const CommandRun run = runTolvanctl(args({"1-2", "3", "--dry-run"}));
    const CommandRun failing = runTolvanctl(args({"1", "1", "--dry-run", "--no-backup"}));

    EXPECT_EQ(test::readTree(m_server.root()), before);
    // The exit code is that of the run being simulated: instance 2 would fail, hence 1, though the
    // simulation itself went well.
    EXPECT_EQ(run.exitCode, 1);
    const auto path = [this](const char *p) { return m_server.path(QString::fromUtf8(p)); };
    // Instance 1 has one account with two journal lines, and its balance would go from 0 to 95: 1
    // account, 2 lines, 1 change. The six paths go into a single arg() call, which replaces the
    // markers in one pass; a "%" inside a path is then not taken for a marker.
    EXPECT_EQ(withoutCopyTimes(run.out),
              QStringLiteral(
                  "Simulation de l'étape 3 (MAJsoldesClients) sur c0001 :\n"
                  "  verrou : %1\n  sc stop tolvanAdm001\n  sc stop tolvanWeb001\n  sauvegarde : %2\n"
                  "  base de données %3 : solde recalculé pour 1 compte(s) client sur 2 ligne(s) de journal, 1 changeraient\n"
                  "  sc start tolvanAdm001\n  sc start tolvanWeb001\n"
                  "Simulation de l'étape 3 (MAJsoldesClients) sur c0002 :\n"
                  "  verrou : %4\n  sc stop tolvanAdm002\n  sc stop tolvanWeb002\n  sauvegarde : %5\n"
                  "  base de données %6 : l'étape échouerait : 1 compte(s) en dépassement de capacité\n"
                  "  les services resteraient arrêtés ; l'exécution s'arrêterait à cette instance.\n"
                  "Simulation : rien n'a été modifié.\n")
                  .arg(path("C:\\ProgramData\\tolvan-verif\\verrous\\c0001.lock"),
                       path("D:\\apps\\c0001\\backup\\tolvan-avant-MAJsoldesClients-….rsd"), m_server.databasePath(1),
                       path("C:\\ProgramData\\tolvan-verif\\verrous\\c0002.lock"),
                       path("D:\\apps\\c0002\\backup\\tolvan-avant-MAJsoldesClients-….rsd"), m_server.databasePath(2)));
    // Step 1 adds columns that this schema already has, so it would fail whatever the rows hold.
    EXPECT_EQ(failing.exitCode, 1);
    EXPECT_TRUE(
        failing.out.contains(QStringLiteral("  sauvegarde : aucune (--no-backup)\n  base de données ") + m_server.databasePath(1)
                             + QStringLiteral(" : l'étape échouerait : les colonnes echeance et numCompte existent déjà\n")))
        << failing.out.toStdString();
    EXPECT_TRUE(failing.out.endsWith(QStringLiteral("Simulation : rien n'a été modifié.\n")));
    // The sc lines above are announcements; none of them reached a service.
    EXPECT_TRUE(m_server.commandsReceived().isEmpty());
}

// The exit codes form a scale: 0 when nothing is needed, 1 when a step is needed, 2 when something
// could not be checked. 2 wins over 1, as the range shows: instance 3 needs steps while instance 2
// has no database. Wrong usage stays at 64.
TEST_F(UpgradeCommand, CheckSaysWhatEachInstanceNeeds)
{
    makeUpgradableInstance(m_server, 1);
    makeUpgradableInstance(m_server, 3);
    const CommandRun needed = runTolvanctl(args({"1"}), QStringLiteral("upgrade-check"));
    EXPECT_EQ(needed.exitCode, 1);
    EXPECT_EQ(
        needed.out,
        QStringLiteral("c0001 étape 1 (MAJ) : à jour (l'étape échouerait : les colonnes echeance et numCompte existent déjà)\n"
                       "c0001 étape 2 (MAJnumCompte) : à jour\n"
                       "c0001 étape 3 (MAJsoldesClients) : nécessaire, 1 compte(s) client dont le solde diffère du journal (10)\n"
                       "c0001 étape 4 (MAJuuid) : nécessaire, 1 client(s) nommé(s) sans UUID (1)\n"));

    // Steps 1 and 2 are already up to date, so running 3 and 4 leaves instance 1 with nothing to
    // do. The range below relies on this to show a step that is not needed beside one that is.
    ASSERT_EQ(runTolvanctl(args({"1", "3", "--no-backup"})).exitCode, 0);
    ASSERT_EQ(runTolvanctl(args({"1", "4", "--no-backup"})).exitCode, 0);
    EXPECT_EQ(runTolvanctl(args({"1", "--format", "json"}), QStringLiteral("upgrade-check")).exitCode, 0);

    // Instance 2 is missing: it is said, and instance 3 is still checked.
    const CommandRun range = runTolvanctl(args({"--format=json", "1-3"}), QStringLiteral("upgrade-check"));
    EXPECT_EQ(range.exitCode, 2);
    const QJsonObject whole = QJsonDocument::fromJson(range.out.toUtf8()).object();
    EXPECT_EQ(test::undocumentedJsonNames(whole, {QStringLiteral("## upgrade-check")}), QStringList());
    EXPECT_EQ(whole.value(QStringLiteral("format")).toInt(), 1);
    const QJsonArray instances
        = QJsonDocument::fromJson(range.out.toUtf8()).object().value(QStringLiteral("instances")).toArray();
    // The missing instance has its entry too, so the index is the instance number minus one. The
    // size is asserted before the entries are read.
    ASSERT_EQ(instances.size(), 3);
    EXPECT_EQ(instances.at(1).toObject().value(QStringLiteral("readable")), QJsonValue(false));
    EXPECT_EQ(instances.at(1).toObject().value(QStringLiteral("error")), QJsonValue(QStringLiteral("base de données absente")));
    // Steps are listed in order from index 0, so at(2) is step 3.
    const QJsonObject step3 = instances.at(2).toObject().value(QStringLiteral("steps")).toArray().at(2).toObject();
    EXPECT_EQ(step3.value(QStringLiteral("name")), QJsonValue(QStringLiteral("MAJsoldesClients")));
    EXPECT_EQ(step3.value(QStringLiteral("needed")), QJsonValue(true));
    EXPECT_EQ(step3.value(QStringLiteral("first")), QJsonValue(QJsonArray{10}));
    EXPECT_EQ(
        instances.at(0).toObject().value(QStringLiteral("steps")).toArray().at(2).toObject().value(QStringLiteral("needed")),
        QJsonValue(false));
    // The text says the same, the missing database in its place between the other two.
    const CommandRun rangeText = runTolvanctl(args({"1-3"}), QStringLiteral("upgrade-check"));
    EXPECT_EQ(rangeText.exitCode, 2);
    const QStringList lines = rangeText.out.split(QLatin1Char('\n'));
    // Four lines for instance 1, one for the missing instance 2, four for instance 3, and the
    // empty part after the last newline: 4 + 1 + 4 + 1 = 10. Instance 2 is thus at index 4, and
    // step 3 of instance 3 at 5 + 2 = 7.
    ASSERT_EQ(lines.size(), 10) << qPrintable(rangeText.out);
    EXPECT_EQ(lines.at(4), QStringLiteral("c0002 : base de données illisible, ") + m_server.databasePath(2)
                               + QStringLiteral(" : base de données absente"));
    EXPECT_EQ(lines.at(7), QStringLiteral("c0003 étape 3 (MAJsoldesClients) : nécessaire, 1 compte(s) client dont le solde "
                                          "diffère du journal (10)"));

    EXPECT_EQ(runTolvanctl(args({"1", "--format", "xml"}), QStringLiteral("upgrade-check")).exitCode, 64);
}

// upgrade-check cannot say a database is up to date when a table a step needs is missing (exit
// 2); it warns of the triggers on the tables the steps write, and says why a step would fail.
TEST_F(UpgradeCommand, CheckSaysWhatItCouldNotCheckAndWarnsOfTriggers)
{
    makeUpgradableInstance(m_server, 1);
    makeUpgradableInstance(m_server, 2);
    // The trigger does nothing harmful: its presence on compte is enough for the warning. The
    // amount of 1e19 makes the same step both needed and bound to fail, so one line has to carry
    // all three remarks.
    test::execSql(m_server.databasePath(1), QStringLiteral("CREATE TRIGGER boucle AFTER UPDATE ON compte BEGIN SELECT 1; END;"
                                                           "INSERT INTO ligneJournal (idCompte, debitEnt, creditEnt) "
                                                           "VALUES (10, 1e19, 0)"));
    // The database still opens but holds none of these tables, which is a different answer from
    // the absent database of the previous test: every step gets its own line.
    test::execSql(m_server.databasePath(2), QStringLiteral("DROP TABLE ligneJournal; DROP TABLE compte; DROP TABLE client"));

    const CommandRun one = runTolvanctl(args({"1"}), QStringLiteral("upgrade-check"));
    EXPECT_EQ(one.exitCode, 1);
    EXPECT_TRUE(one.out.contains(QStringLiteral(
        "c0001 étape 3 (MAJsoldesClients) : nécessaire, 1 compte(s) client dont le solde diffère du journal (10) ; "
        "l'étape échouerait : 1 compte(s) en dépassement de capacité ; attention, déclencheur(s) sur la table "
        "compte : boucle\n")))
        << one.out.toStdString();

    const CommandRun both = runTolvanctl(args({"1-2"}), QStringLiteral("upgrade-check"));
    // Instance 1 alone gave 1; the tables missing from instance 2 raise the range to 2.
    EXPECT_EQ(both.exitCode, 2);
    EXPECT_TRUE(
        both.out.endsWith(QStringLiteral("c0002 étape 1 (MAJ) : impossible à vérifier, table client absente\n"
                                         "c0002 étape 2 (MAJnumCompte) : impossible à vérifier, table client absente\n"
                                         "c0002 étape 3 (MAJsoldesClients) : impossible à vérifier, table compte absente\n"
                                         "c0002 étape 4 (MAJuuid) : impossible à vérifier, table client absente\n")))
        << both.out.toStdString();
    const CommandRun json = runTolvanctl(args({"2", "--format", "json"}), QStringLiteral("upgrade-check"));
    EXPECT_EQ(json.exitCode, 2);
    const QJsonObject step3 = QJsonDocument::fromJson(json.out.toUtf8())
                                  .object()
                                  .value(QStringLiteral("instances"))
                                  .toArray()
                                  .at(0)
                                  .toObject()
                                  .value(QStringLiteral("steps"))
                                  .toArray()
                                  .at(2)
                                  .toObject();
    EXPECT_EQ(step3.value(QStringLiteral("tableMissing")), QJsonValue(true));
    // The key must be present with an empty list: a missing key would give an undefined value,
    // which is not equal to an empty array.
    EXPECT_EQ(step3.value(QStringLiteral("triggers")), QJsonValue(QJsonArray{}));

    // The dry run warns of the triggers too.
    const CommandRun dry = runTolvanctl(args({"1", "3", "--dry-run"}));
    EXPECT_TRUE(dry.out.contains(QStringLiteral("\n  attention, déclencheur(s) sur la table compte : boucle\n")))
        << dry.out.toStdString();
}

// Reduces the column that step 2 changes, with the customer's id, to a hash that is cheap to
// compare. ORDER BY makes it depend on the content and not on how the rows are stored. Changes to
// other columns do not show in it.
QByteArray fingerprint(const QString &db)
{
    return QCryptographicHash::hash(
        test::dumpRows(db, QStringLiteral("SELECT idClient, numCompte FROM client ORDER BY idClient")).toUtf8(),
        QCryptographicHash::Sha256);
}

// Runs the real command with its real waits, so it takes some seconds.
TEST_F(UpgradeCommand, KilledInsideTheStepLosesNothing)
{
    const QString db = m_server.databasePath(7);
    m_server.makeInstance(7);
    m_server.createService(QStringLiteral("tolvanAdm007"), true);
    m_server.createService(QStringLiteral("tolvanWeb007"), true);
    test::createCustomerSchema(db, {true, true, true});
    test::generateCustomers(db, {50000, 100, 0});
    // Each killed run starts again from this copy, so that before and after stay valid for all of
    // them.
    const QString pristine = db + QStringLiteral(".avant");
    ASSERT_TRUE(QFile::copy(db, pristine));
    const QByteArray before = fingerprint(db);

    // One whole run: the after state, and how long the copy and the step last.
    const std::unique_ptr<QProcess> whole = test::Tolvanctl().start(QStringList{QStringLiteral("upgrade")} + args({"7", "2"}));
    ASSERT_TRUE(whole);
    QString out;
    ASSERT_TRUE(waitForOutput(*whole, out, QStringLiteral("sc stop tolvanWeb007\n")));
    // Started when the last stop line has been read and read again at the first start line, so the
    // interval holds the copy, the step and whatever waits lie between.
    QElapsedTimer step;
    step.start();
    ASSERT_TRUE(waitForOutput(*whole, out, QStringLiteral("sc start tolvanAdm007")));
    // One second is taken off the measure, and the floor of 20 ms keeps the range of the random
    // delay valid: 5400 ms measured gives 4400, 700 ms gives 20 rather than a negative bound.
    const qint64 stepMs = std::max<qint64>(step.elapsed() - 1000, 20);
    ASSERT_TRUE(whole->waitForFinished(60000));
    // Waiting for the end does not consume the output; the lines printed after the last marker are
    // still to be read.
    out += QString::fromUtf8(whole->readAllStandardOutput());
    EXPECT_EQ(whole->exitCode(), 0);
    EXPECT_EQ(
        withoutCopyTimes(out),
        QStringLiteral("sc stop tolvanAdm007\nsc stop tolvanWeb007\nSauvegarde de la base avant l'étape 2 (MAJnumCompte) : ")
            + m_server.path(QStringLiteral("D:\\apps\\c0007\\backup\\tolvan-avant-MAJnumCompte-….rsd"))
            + QStringLiteral("\nsc start tolvanAdm007 --------\nsc start tolvanWeb007\n---- SPECIAL TERMINE ----- 7\n"));
    const QByteArray after = fingerprint(db);
    // If the step changed nothing, both states would be the same and the comparison after each
    // kill would prove little, so the test stops here.
    ASSERT_NE(after, before);

    // The seed differs from one execution to the next, so the kills fall at other moments each
    // time. The trace and the printed line give the delay that was drawn.
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<qint64> delay(0, stepMs);
    for (int kill = 0; kill < 3; ++kill) {
        // QFile::copy does not overwrite, so the old database has to go first.
        QFile::remove(db);
        // A killed run can leave its rollback journal behind. Beside the fresh copy, SQLite would
        // take it for that database's own and could play old pages back into it.
        QFile::remove(db + QStringLiteral("-journal"));
        ASSERT_TRUE(QFile::copy(pristine, db));
        const std::unique_ptr<QProcess> process
            = test::Tolvanctl().start(QStringList{QStringLiteral("upgrade")} + args({"7", "2"}));
        ASSERT_TRUE(process);
        QString lines;
        // The same marker as for the timing, so the delay is counted from the point where the
        // measured interval began.
        ASSERT_TRUE(waitForOutput(*process, lines, QStringLiteral("sc stop tolvanWeb007\n")));
        const qint64 waitMs = delay(random);
        std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
        process->kill(); // SIGKILL, or TerminateProcess on Windows
        // The files are read once the process is really gone: until then it could still hold its
        // lock on the database.
        ASSERT_TRUE(process->waitForFinished(10000));
        SCOPED_TRACE("killed " + std::to_string(waitMs) + " ms into a step of " + std::to_string(stepMs) + " ms");

        // The next connection rolls back what the killed one left half done.
        EXPECT_EQ(test::dumpRows(db, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok\n"));
        const QByteArray now = fingerprint(db);
        // Both states are right, as the kill can fall during the copy, inside the transaction or
        // after its commit. A third value would mean that some customers were updated and others
        // not.
        EXPECT_TRUE(now == before || now == after);
        // Where the kill fell, for whoever reads the test log.
        std::printf("killed %lld ms into a step of %lld ms: %s\n", static_cast<long long>(waitMs), static_cast<long long>(stepMs),
                    now == before  ? "before state"
                    : now == after ? "after state"
                                   : "neither");
    }
}

} // namespace
} // namespace tolvan
