/*
 * Runs the worker's service actions against a recorder that stands in for the shell, and compares
 * the commands sent, the waits between them, the result lines and the services left. A table gives
 * the plain course of each action on one instance; single tests cover ranges, settings, databases
 * and the instance filter. A second table sends SIGTERM in the middle of a run and checks which
 * steps still follow. The last part fixes the port numbers that the service command lines carry.
 */
#include "common/div.h"
#include "instance/InstanceLayout.h"
#include "services/ServiceFixture.h"
#include "support/Interruption.h"
#include "support/ScopedOverride.h"

#include <QDir>
#include <algorithm>
#include <csignal>
#include <set>

using namespace tolvan;
using namespace tolvan::test;

namespace {

// The two services of instance 1, or of instance 2 in the interruption tests, as one value, so
// that a single comparison covers whether each exists and runs.
struct States {
    bool admExists, admRunning, webExists, webRunning;
    bool operator==(const States &) const = default;
};
// Lets a failed comparison show readable flags: running admin and stopped web service print as
// "adm 11 web 10".
std::ostream &operator<<(std::ostream &os, const States &s)
{
    return os << "adm " << s.admExists << s.admRunning << " web " << s.webExists << s.webRunning;
}
constexpr States kNone{false, false, false, false};
constexpr States kStopped{true, false, true, false};
constexpr States kRunning{true, true, true, true};

const QString kAdm = QStringLiteral("tolvanAdm001");
const QString kWeb = QStringLiteral("tolvanWeb001");

// Registers the services with the recorder directly. This leaves no trace in commandsReceived(),
// which therefore holds just what the worker sends. The running flag of a service that does not
// exist is ignored.
void install(RecordingRunner &services, const States &s)
{
    if (s.admExists)
        services.createService(kAdm, s.admRunning);
    if (s.webExists)
        services.createService(kWeb, s.webRunning);
}

States statesOf(const RecordingRunner &services)
{
    return {services.serviceExists(kAdm), services.serviceRunning(kAdm), services.serviceExists(kWeb),
            services.serviceRunning(kWeb)};
}

QStringList toList(const std::vector<const char *> &items)
{
    QStringList l;
    for (const char *i : items)
        l.append(QString::fromUtf8(i));
    return l;
}

// The lines as the worker sends them (binPath quoted, so that the shell keeps it one word).
constexpr const char *kCreateAdm
    = "sc create tolvanAdm001 binPath=\"D:\\apps\\c0001\\admServer\\admServer.exe --port=8001\" start= delayed-auto";
// Same program name as the admin service, but from the folder custServer and with the web port:
// 8501 for instance 1, as PortRule also checks.
constexpr const char *kCreateWeb
    = "sc create tolvanWeb001 binPath=\"D:\\apps\\c0001\\custServer\\admServer.exe --port=8501\" start= delayed-auto";

struct ActionCase {
    const char *testName;
    const char *action;
    States before;
    // The exact command lines in the order sent; an empty list means that the action must send
    // nothing.
    std::vector<const char *> commands;
    // The values passed to the clock, in order. In this table there is one for each command: 300
    // for creations, deletions, plain stops and starts, 100 for the steps of a restart.
    std::vector<int> waits;
    States after;
};
// Names the case in test output (ctest names stay the same from one build to the next).
void PrintTo(const ActionCase &c, std::ostream *os) { *os << c.testName; }

// The order differs between actions. creer registers both services before it starts either, and
// supprimer stops both before it deletes either, but redemAdmWeb finishes the admin restart before
// it stops the web service. Case does not matter, as REDEMADMWEB shows, and an action that is not
// known sends nothing and still ends with state 1.
const ActionCase kActions[] = {
    {"creer",
     "creer",
     kNone,
     {kCreateAdm, kCreateWeb, "net start tolvanAdm001", "net start tolvanWeb001"},
     {300, 300, 300, 300},
     kRunning},
    {"creerWeb", "creerWeb", kNone, {kCreateWeb, "net start tolvanWeb001"}, {300, 300}, {false, false, true, true}},
    {"supprimer",
     "supprimer",
     kRunning,
     {"net stop tolvanAdm001", "net stop tolvanWeb001", "sc delete tolvanAdm001", "sc delete tolvanWeb001"},
     {300, 300, 300, 300},
     kNone},
    {"supprimerWeb",
     "supprimerWeb",
     kRunning,
     {"net stop tolvanWeb001", "sc delete tolvanWeb001"},
     {300, 300},
     {true, true, false, false}},
    {"stop", "stop", kRunning, {"net stop tolvanAdm001", "net stop tolvanWeb001"}, {300, 300}, kStopped},
    {"stopWeb", "stopWeb", kRunning, {"net stop tolvanWeb001"}, {300}, {true, true, true, false}},
    {"lance", "lance", kStopped, {"net start tolvanAdm001", "net start tolvanWeb001"}, {300, 300}, kRunning},
    {"lanceWeb", "lanceWeb", kStopped, {"net start tolvanWeb001"}, {300}, {true, false, true, true}},
    {"redemAdm", "redemAdm", kRunning, {"net stop tolvanAdm001", "net start tolvanAdm001"}, {100, 100}, kRunning},
    {"redemWeb", "redemWeb", kRunning, {"net stop tolvanWeb001", "net start tolvanWeb001"}, {100, 100}, kRunning},
    {"redemAdmWeb",
     "redemAdmWeb",
     kRunning,
     {"net stop tolvanAdm001", "net start tolvanAdm001", "net stop tolvanWeb001", "net start tolvanWeb001"},
     {100, 100, 100, 100},
     kRunning},
    {"capitals",
     "REDEMADMWEB",
     kRunning,
     {"net stop tolvanAdm001", "net start tolvanAdm001", "net stop tolvanWeb001", "net start tolvanWeb001"},
     {100, 100, 100, 100},
     kRunning},
    {"remplaceP12", "remplaceP12", kRunning, {}, {}, kRunning},
    {"unknown", "redemarreTout", kRunning, {}, {}, kRunning},
};

class ServiceAction : public ServiceFixture, public ::testing::WithParamInterface<ActionCase> {};

TEST_P(ServiceAction, SendsItsCommandsInOrderWithTheirWaits)
{
    const ActionCase &c = GetParam();
    server.makeInstance(1);
    install(services, c.before);

    EXPECT_EQ(run(1, 1, QString::fromUtf8(c.action)), 1);

    EXPECT_EQ(services.commandsReceived(), toList(c.commands));
    EXPECT_EQ(clock.sleeps(), c.waits);
    EXPECT_EQ(statesOf(services), c.after);
    const QStringList reported = lines();
    // One line per command, so a command that is sent twice or not reported is caught before the
    // texts are looked at.
    ASSERT_EQ(reported.size(), static_cast<qsizetype>(c.commands.size()));
    for (const QString &line : reported)
        EXPECT_TRUE(line.endsWith(QStringLiteral(" OK "))) << line.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Table, ServiceAction, ::testing::ValuesIn(kActions),
                         [](const auto &info) { return std::string(info.param.testName); });

using ServiceRun = ServiceFixture;

// creerWeb leaves a running web service, and creer then meets it. The admin service is still
// created and started, and the web service keeps the path and start mode of its first creation.
TEST_F(ServiceRun, CreationLinesAndTheServicesTheyRegister)
{
    server.makeInstance(1);
    run(1, 1, QStringLiteral("creerWeb"));
    run(1, 1, QStringLiteral("creer")); // the web service exists already: its creation fails twice

    const QStringList l = lines();
    ASSERT_GE(l.size(), 4);
    EXPECT_EQ(l.at(0),
              QStringLiteral("sc create tolvanWeb001 binPath=\"D:\\apps\\c0001\\custServer\\admServer.exe --port=8501\" start= "
                             "delayed-auto OK "));
    // Index 1 is skipped: it belongs to the start of the web service in the first run. The second
    // run's lines begin here.
    EXPECT_EQ(l.at(2),
              QStringLiteral("sc create tolvanAdm001 binPath=\"D:\\apps\\c0001\\admServer\\admServer.exe --port=8001\" start= "
                             "delayed-auto OK "));
    EXPECT_TRUE(l.at(3).contains(QStringLiteral(" ERREUR 49 "))) << l.at(3).toStdString();
    // The quotes around binPath in the command are for the shell; the registered path has none.
    EXPECT_EQ(services.serviceBinPath(kAdm), QStringLiteral("D:\\apps\\c0001\\admServer\\admServer.exe --port=8001"));
    EXPECT_EQ(services.serviceStartMode(kAdm), QStringLiteral("delayed-auto"));
    EXPECT_EQ(services.serviceBinPath(kWeb), QStringLiteral("D:\\apps\\c0001\\custServer\\admServer.exe --port=8501"));
    EXPECT_EQ(services.serviceStartMode(kWeb), QStringLiteral("delayed-auto"));
    EXPECT_EQ(statesOf(services), kRunning);
}

// The run stops at c0003, the first number without an instance, with state 2. Instances 4 and 5
// get neither a command nor a line, so a range may not have holes.
TEST_F(ServiceRun, RangePastTheLastInstanceEndsAtTheFirstMissingNumber)
{
    server.makeInstance(1);
    server.makeInstance(2);
    services.createService(kWeb, true);
    services.createService(QStringLiteral("tolvanWeb002"), true);

    EXPECT_EQ(run(1, 5, QStringLiteral("stopWeb")), 2);

    EXPECT_EQ(lines(), QStringList({QStringLiteral("net stop tolvanWeb001 OK "), QStringLiteral("net stop tolvanWeb002 OK "),
                                    QStringLiteral("c0003 nil."), server.databasePath(3) + QStringLiteral(" nil.")}));
    EXPECT_EQ(services.commandsReceived().size(), 2);

    App().reset();
    EXPECT_EQ(run(2, 1, QStringLiteral("stopWeb")), 1); // first above last: nothing at all
    EXPECT_TRUE(App().resultatStr().isEmpty());
}

// The second argument of makeInstance is the ServWeb setting, here 0. The setting governs the
// start alone: the running web service is stopped all the same and then stays down.
TEST_F(ServiceRun, RestartLeavesTheWebServerStoppedWhenServWebIsOff)
{
    server.makeInstance(1, 0);
    install(services, kRunning);

    EXPECT_EQ(run(1, 1, QStringLiteral("redemAdmWeb")), 1);

    EXPECT_EQ(services.commandsReceived(), toList({"net stop tolvanAdm001", "net start tolvanAdm001", "net stop tolvanWeb001"}));
    // Four waits for three commands: the wait that follows a start is kept even when the start is
    // left out.
    EXPECT_EQ(clock.sleeps(), std::vector<int>({100, 100, 100, 100}));
    EXPECT_EQ(statesOf(services), (States{true, true, true, false}));
}

// With -1 the settings table has no row. The web service is stopped before the setting is read, so
// it stays stopped when the reading fails; the run ends with state 2, without a line of its own,
// and instance 2 keeps running.
TEST_F(ServiceRun, EmptySettingsTableFailsTheRunAfterStoppingTheWebServer)
{
    server.makeInstance(1, -1);
    server.makeInstance(2);
    services.createService(kWeb, true);
    services.createService(QStringLiteral("tolvanWeb002"), true);

    EXPECT_EQ(run(1, 2, QStringLiteral("redemWeb")), 2);

    EXPECT_EQ(services.commandsReceived(), toList({"net stop tolvanWeb001"}));
    EXPECT_EQ(lines(), QStringList{QStringLiteral("net stop tolvanWeb001 OK ")});
    EXPECT_FALSE(services.serviceRunning(kWeb));
    EXPECT_TRUE(services.serviceRunning(QStringLiteral("tolvanWeb002")));
}

// Unlike an empty settings table, this leaves the state at 1: a line says that the web service
// stays stopped, and instance 2 gets its full restart.
TEST_F(ServiceRun, UnopenableDatabaseIsReportedAndTheRunGoesOn)
{
    server.makeInstance(1);
    server.makeInstance(2);
    // Still there for the existence check, but no database can be opened on a folder.
    QFile::remove(server.databasePath(1));
    QDir().mkpath(server.databasePath(1));
    services.createService(kWeb, true);
    services.createService(QStringLiteral("tolvanWeb002"), true);

    EXPECT_EQ(run(1, 2, QStringLiteral("redemWeb")), 1);

    EXPECT_EQ(services.commandsReceived(), toList({"net stop tolvanWeb001", "net stop tolvanWeb002", "net start tolvanWeb002"}));
    EXPECT_EQ(
        lines(),
        QStringList({QStringLiteral("net stop tolvanWeb001 OK "),
                     QStringLiteral("c0001 : base de données impossible à ouvrir, le service web tolvanWeb001 reste arrêté."),
                     QStringLiteral("net stop tolvanWeb002 OK "), QStringLiteral("net start tolvanWeb002 OK ")}));
}

// An instance that the filter rejects can still be stopped, but it is neither started nor
// restarted. Being passed over is no failure: the state is 1 in all four cases.
TEST_F(ServiceRun, StopsIgnoreTheInstanceFilterStartsAndRestartsObeyIt)
{
    const struct {
        const char *action;
        std::vector<const char *> commands;
    } cases[] = {
        {"stop", {"net stop tolvanAdm001", "net stop tolvanWeb001"}},
        {"lance", {}},
        {"lanceWeb", {}},
        {"redemAdmWeb", {}},
    };
    // Rejects instance 1 and accepts any other number.
    const ScopedOverride filter(&div::setInstanceFilter, [](std::int64_t n) { return n != 1; });
    for (const auto &c : cases) {
        SCOPED_TRACE(c.action);
        const TempServer own; // a fresh server and service state for each action
        RecordingRunner ownServices;
        // Hides the fixture's member of the same name for this turn. It is declared after
        // ownServices and so is destroyed before it, which ends the override while the recorder
        // still exists.
        const ScopedOverride shell(&platform::setCommandRunner, &ownServices);
        own.makeInstance(1);
        install(ownServices, kRunning);
        EXPECT_EQ(run(1, 1, QString::fromUtf8(c.action)), 1);
        EXPECT_EQ(ownServices.commandsReceived(), toList(c.commands));
    }
}

// A signal when a given command of instance 2 has run, in a run over 1 to 3.
struct InterruptCase {
    const char *name;
    const char *action;
    // Compared with the whole line, so it must be spelled exactly as the worker sends it;
    // otherwise no signal comes.
    const char *at;                      // the command after which the signal comes
    // Includes the commands that follow the signal, such as the start that puts a stopped service
    // back.
    std::vector<const char *> instance2; // the commands of instance 2
    States after2;                       // its services afterwards (before: both running)
    // The worker's closing sentence. An instance counts as done when its action went to the end,
    // not when its services were merely put back.
    const char *lastLine;
};
// Names the case in test output (ctest names stay the same from one build to the next).
void PrintTo(const InterruptCase &c, std::ostream *os) { *os << c.name; }

class InterruptedServiceRun : public ServiceFixture, public ::testing::WithParamInterface<InterruptCase> {};

// No step begins after the signal but a start of what the run stopped (or the end of a
// deletion begun); instance 3 is not touched.
TEST_P(InterruptedServiceRun, BeginsNoStepAndStartsAgainWhatItStopped)
{
    const InterruptCase &c = GetParam();
    // The names are built with two fixed zeros, which fits one-digit numbers only.
    for (const std::int64_t n : {1, 2, 3}) {
        server.makeInstance(n);
        services.createService(QStringLiteral("tolvanAdm00%1").arg(n), true);
        services.createService(QStringLiteral("tolvanWeb00%1").arg(n), true);
    }
    // Set up before the worker runs, since the default action of SIGTERM would end the whole test
    // program.
    const ScopedInterruption interruption;
    // The hook raises the signal from inside the worker's own call, so it always falls at the same
    // point between two steps and the test needs no timing.
    services.setHook([&c](const QString &line) {
        if (line == QString::fromUtf8(c.at))
            ScopedInterruption::raise(SIGTERM);
    });
    // Built by hand, since run() returns just the state and the worker is still needed for
    // interrompu() and ligneInterruption().
    threadService worker(1, 3, QString::fromUtf8(c.action));
    worker.runHere();

    EXPECT_TRUE(worker.interrompu());
    const QStringList commands = services.commandsReceived();
    const auto second
        = std::find_if(commands.begin(), commands.end(), [](const QString &l) { return l.endsWith(QLatin1String("002")); });
    // Compares from the first command for instance 2 to the end of the list. A command for
    // instance 3 would make the list too long, so this also shows that the run went no further.
    EXPECT_EQ(QStringList(second, commands.end()), toList(c.instance2));
    EXPECT_EQ(
        (States{services.serviceExists(QStringLiteral("tolvanAdm002")), services.serviceRunning(QStringLiteral("tolvanAdm002")),
                services.serviceExists(QStringLiteral("tolvanWeb002")), services.serviceRunning(QStringLiteral("tolvanWeb002"))}),
        c.after2);
    EXPECT_TRUE(services.serviceRunning(QStringLiteral("tolvanAdm003")));
    EXPECT_TRUE(services.serviceRunning(QStringLiteral("tolvanWeb003")));
    EXPECT_EQ(worker.ligneInterruption(), QString::fromUtf8(c.lastLine));
}

// What follows the signal depends on whether a deletion has begun. After "sc delete tolvanAdm002"
// the worker also deletes the web service, and c0002 counts as done. After "net stop tolvanWeb002"
// nothing is deleted yet, so both services are started again and c0002 counts as not treated. In
// the stop case just the admin service had been stopped, so it alone is started.
INSTANTIATE_TEST_SUITE_P(Table, InterruptedServiceRun,
                         ::testing::Values(InterruptCase{"stopPutsBackTheServiceItStopped",
                                                         "stop",
                                                         "net stop tolvanAdm002",
                                                         {"net stop tolvanAdm002", "net start tolvanAdm002"},
                                                         kRunning,
                                                         "Interrompu après c0001 : c0002 à c0003 non traitées."},
                                           InterruptCase{"restartBegunGoesToItsStart",
                                                         "redemAdmWeb",
                                                         "net stop tolvanAdm002",
                                                         {"net stop tolvanAdm002", "net start tolvanAdm002"},
                                                         kRunning,
                                                         "Interrompu après c0001 : c0002 à c0003 non traitées."},
                                           InterruptCase{"deletionBegunGoesToItsEnd",
                                                         "supprimer",
                                                         "sc delete tolvanAdm002",
                                                         {"net stop tolvanAdm002", "net stop tolvanWeb002",
                                                          "sc delete tolvanAdm002", "sc delete tolvanWeb002"},
                                                         kNone,
                                                         "Interrompu après c0002 : c0003 non traitée."},
                                           InterruptCase{"deletionNotBegunStartsAgain",
                                                         "supprimer",
                                                         "net stop tolvanWeb002",
                                                         {"net stop tolvanAdm002", "net stop tolvanWeb002",
                                                          "net start tolvanAdm002", "net start tolvanWeb002"},
                                                         kRunning,
                                                         "Interrompu après c0001 : c0002 à c0003 non traitées."}),
                         [](const auto &info) { return std::string(info.param.name); });

struct PortCase {
    std::int64_t n;
    const char *adm;
    const char *web;
};
// Names the case in test output (ctest names stay the same from one build to the next).
void PrintTo(const PortCase &c, std::ostream *os) { *os << "instance " << c.n; }

class PortRule : public ::testing::TestWithParam<PortCase> {};

// The ports are texts, a prefix followed by the number padded to two digits: "80" and "01" give
// 8001, "8" and "100" give 8100.
TEST_P(PortRule, PrefixAndZeroPaddedNumber)
{
    EXPECT_EQ(threadService::portAdm(GetParam().n), QString::fromUtf8(GetParam().adm));
    EXPECT_EQ(threadService::portWeb(GetParam().n), QString::fromUtf8(GetParam().web));
}

// The pairs around 200 and 500 hold the places where a prefix changes: the web port goes from 8699
// at 199 to 9200 at 200, the admin port from 8499 at 499 to 10500 at 500.
INSTANTIATE_TEST_SUITE_P(Table, PortRule,
                         ::testing::Values(PortCase{1, "8001", "8501"}, PortCase{7, "8007", "8507"}, PortCase{99, "8099", "8599"},
                                           PortCase{100, "8100", "8600"}, PortCase{199, "8199", "8699"},
                                           PortCase{200, "8200", "9200"}, PortCase{499, "8499", "9499"},
                                           PortCase{500, "10500", "9500"}, PortCase{800, "10800", "9800"}),
                         [](const auto &info) { return std::to_string(info.param.n); });

// The table above is instantiated as Table/PortRule, so this plain test does not share a suite
// with another fixture class, which GoogleTest would refuse.
TEST(PortRule, NoTwoPortsOfTheServersInstancesCoincide)
{
    // One set for both kinds, so an admin port is also compared with the web ports of other
    // instances. If the admin port went on as 8000 + n, instance 501 would get 8501, the web port
    // of instance 1.
    std::set<QString> seen;
    for (std::int64_t n = layout::kFirstInstance; n <= layout::kLastInstance; ++n) {
        // insert() returns false in second when the port is already in the set; the number printed
        // is the later of the two instances that clash.
        EXPECT_TRUE(seen.insert(threadService::portAdm(n)).second) << n;
        EXPECT_TRUE(seen.insert(threadService::portWeb(n)).second) << n;
    }
}

} // namespace
