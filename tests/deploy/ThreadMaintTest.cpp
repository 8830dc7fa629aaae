#include "deploy/threadMaint.h"
#include "app/App.h"
#include "app/LineEnd.h"
#include "platform/FileRef.h"
#include "support/DeepTree.h"
#include "support/Interruption.h"
#include "support/MockClock.h"
#include "support/QtPrinters.h"
#include "support/RecordingRunner.h"
#include "support/ScopedOverride.h"
#include "support/TempServer.h"
#include "support/TreeFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <gtest/gtest.h>

namespace tolvan {
namespace {
using platform::FileRef;
using test::readTree;
using test::Tree;

// A deployment run in the foreground, as the command line makes it.
class Deployment : public threadMaint {
public:
    using threadMaint::Run;
    using threadMaint::threadMaint;
};

// The width given to arg is a minimum, filled with zeros: 2 gives c0002 for the folder but
// tolvanAdm002 and tolvanWeb002 for the services. The rule is written out here instead of being
// taken from the code under test, so a change of naming there makes these tests fail.
QString code(std::int64_t n) { return QStringLiteral("c%1").arg(n, 4, 10, QLatin1Char('0')); }
QString adm(std::int64_t n) { return QStringLiteral("tolvanAdm%1").arg(n, 3, 10, QLatin1Char('0')); }
QString web(std::int64_t n) { return QStringLiteral("tolvanWeb%1").arg(n, 3, 10, QLatin1Char('0')); }

const Tree kAdmServer{{QStringLiteral("admServer.exe"), "new adm"}, {QStringLiteral("lib/runtime.dll"), "dll"}};
const Tree kJs{{QStringLiteral("app.js"), "new js"}, {QStringLiteral("vendor/lib.js"), "lib"}};
const Tree kShared{{QStringLiteral("shared.txt"), "new shared"}};
const Tree kCustServer{{QStringLiteral("admServer.exe"), "new cust"}};

// The lines of an instance that deploys without a fault, its services running before.
QStringList deployedLines(std::int64_t n, bool sharedMissing = false, bool webStarted = true)
{
    // The lines follow the order of the work: stops, removals, copies, starts, summary. A plain
    // deployment gives 11 of them, indexes 0 to 10, with the summary last; a missing shared folder
    // adds two, and a web service left stopped takes one away. Several tests insert or replace by
    // these positions. The trailing blanks are part of the lines and are compared too.
    const QString c = code(n);
    QStringList l;
    if (sharedMissing)
        l << QStringLiteral("Shared de ") + c + QStringLiteral(" inexistant.");
    l << QStringLiteral("net stop ") + adm(n) + QStringLiteral(" OK ")
      << QStringLiteral("net stop ") + web(n) + QStringLiteral(" OK ")
      << QStringLiteral("AdmServer de ") + c + QStringLiteral(" supprimé. OK. ")
      << QStringLiteral("JS de ") + c + QStringLiteral(" supprimé. OK. ")
      << QStringLiteral("custServer de ") + c + QStringLiteral(" supprimé. OK. ")
      << QStringLiteral("copie : serverAdm ") + c + QStringLiteral(" faite. OK. ")
      << QStringLiteral("copie : JS ") + c + QStringLiteral(" faite. OK. ");
    if (sharedMissing)
        l << QStringLiteral("copie : SHARED ") + c + QStringLiteral(" OK.");
    l << QStringLiteral("copie : serverCust ") + c + QStringLiteral(" faite. OK. ")
      << QStringLiteral("net start ") + adm(n) + QStringLiteral(" OK ");
    if (webStarted)
        l << QStringLiteral("net start ") + web(n) + QStringLiteral(" OK ");
    l << QStringLiteral(" resultat ") + adm(n) + QLatin1Char(' ') + web(n) + QStringLiteral(" 1");
    return l;
}

class ThreadMaintTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The log lives in App and outlasts a test, so it is emptied first; otherwise lines()
        // would also return what an earlier test wrote.
        App().reset();
        m_oldCurrent = QDir::currentPath();
        // The worker is given only a range of numbers and finds its source folder from the current
        // directory. TearDown puts the old directory back before m_work is destroyed and removes
        // this one.
        QDir::setCurrent(m_work.path());
        test::writeTree(sourcePath(QStringLiteral("admServer")), kAdmServer);
        test::writeTree(sourcePath(QStringLiteral("admClient/js")), kJs);
        test::writeTree(sourcePath(QStringLiteral("shared")), kShared);
        test::writeTree(sourcePath(QStringLiteral("custServer")), kCustServer);
    }
    void TearDown() override { QDir::setCurrent(m_oldCurrent); }

    [[nodiscard]] QString sourcePath(const QString &rel) const { return m_work.path() + QStringLiteral("/source/") + rel; }
    [[nodiscard]] QString appPath(std::int64_t n, const QString &rel = {}) const
    {
        // Written as a server path, so that it comes out in the system's own separator.
        return server.path(
            QStringLiteral("D:\\apps\\") + code(n)
            + (rel.isEmpty() ? QString() : QLatin1Char('\\') + QString(rel).replace(QLatin1Char('/'), QLatin1Char('\\'))));
    }

    // Instances with both services running.
    void makeInstances(std::initializer_list<std::int64_t> numbers, int servWeb = 1)
    {
        for (const std::int64_t n : numbers) {
            // With servWeb at 1 the deployment starts the web service again, with 0 it leaves it
            // stopped, and with -1 the run ends once the administration service is started. Both
            // services are created running whatever this value is.
            server.makeInstance(n, servWeb);
            services.createService(adm(n), true);
            services.createService(web(n), true);
        }
    }

    std::int64_t run(std::int64_t first, std::int64_t last)
    {
        Deployment worker(first, last);
        worker.Run();
        return worker.resultat;
    }

    [[nodiscard]] static QStringList lines()
    {
        // Splitting a text that ends with CR LF leaves an empty last entry, which is checked and
        // dropped. An empty log also splits into one empty entry, so it gives an empty list. A
        // lone LF inside a message does not cut it.
        QStringList l = App().resultatStr().split(kLineEnd);
        EXPECT_TRUE(l.takeLast().isEmpty()) << "every line ends with CR LF";
        return l;
    }

    void expectDeployed(std::int64_t n, const Tree &shared) const
    {
        EXPECT_EQ(readTree(appPath(n, QStringLiteral("admServer"))), kAdmServer) << n;
        EXPECT_EQ(readTree(appPath(n, QStringLiteral("admClient/js"))), kJs) << n;
        EXPECT_EQ(readTree(appPath(n, QStringLiteral("custServer"))), kCustServer) << n;
        // This file stands beside js in admClient and has to survive, since only the js subfolder
        // is replaced.
        EXPECT_EQ(test::readFile(appPath(n, QStringLiteral("admClient/index.html"))), QByteArray("client")) << n;
        EXPECT_EQ(readTree(appPath(n, QStringLiteral("shared"))), shared) << n;
    }

    void expectUntouched(std::int64_t n) const
    {
        EXPECT_EQ(test::readFile(appPath(n, QStringLiteral("admServer/admServer.exe"))), QByteArray("old adm")) << n;
        EXPECT_EQ(test::readFile(appPath(n, QStringLiteral("admClient/js/app.js"))), QByteArray("old js")) << n;
        for (const QString &cmd : services.commandsReceived())
            EXPECT_FALSE(cmd.endsWith(adm(n)) || cmd.endsWith(web(n))) << cmd.toStdString();
    }

    test::TempServer server;
    test::RecordingRunner services; // the service commands, answered on its own state
    // This puts services in place of the system's command runner and holds its address, so it is
    // declared after it: members are destroyed in reverse order, and the override ends while
    // services still exists.
    test::ScopedOverride<platform::CommandRunner *> shell{&platform::setCommandRunner, &services};
    test::MockClock clock;
    QTemporaryDir m_work;
    QString m_oldCurrent;
};

const Tree kInstanceShared{{QStringLiteral("shared.txt"), "shared of the instance"}};

TEST_F(ThreadMaintTest, FullRangeDeploysEveryInstanceAndEndsAtTheFirstMissingOne)
{
    makeInstances({1, 2, 3});
    // Without a shared folder, instance 2 alone receives the one from the source. Instances 1 and
    // 3 keep their own file, which a deployment must not overwrite.
    QDir(appPath(2, QStringLiteral("shared"))).removeRecursively();

    // Every instance present is deployed, and resultat is still 2: the run ends at c0004, which
    // adds its two nil lines, and the numbers from 5 to 800 are not tried.
    EXPECT_EQ(run(1, 800), 2);

    const QStringList expected = deployedLines(1) + deployedLines(2, true) + deployedLines(3)
                                 + QStringList{QStringLiteral("c0004 nil."), server.databasePath(4) + QStringLiteral(" nil.")};
    EXPECT_EQ(lines(), expected);
    expectDeployed(1, kInstanceShared);
    expectDeployed(2, kShared);
    expectDeployed(3, kInstanceShared);
    for (const std::int64_t n : {1, 2, 3}) {
        EXPECT_TRUE(services.serviceRunning(adm(n))) << n;
        EXPECT_TRUE(services.serviceRunning(web(n))) << n;
    }
    EXPECT_EQ(clock.sleeps(), std::vector<int>(27, 300)); // nine waits of 300 ms per instance
    EXPECT_EQ(services.commandsReceived().size(), 12);
}

struct SourceCase {
    const char *name;
    QStringList removed; // source folders that are missing
    QStringList lines;
};
// Names the case in test output (ctest names stay the same from one build to the next).
void PrintTo(const SourceCase &c, std::ostream *os) { *os << c.name; }

class MissingSourceTest : public ThreadMaintTest, public ::testing::WithParamInterface<SourceCase> {};

TEST_P(MissingSourceTest, NothingIsTouched)
{
    makeInstances({1});
    for (const QString &rel : GetParam().removed)
        QDir(sourcePath(rel)).removeRecursively();

    // The source is checked before any instance, and the check does not stop at the first missing
    // folder: each one gets its line, in a fixed order. No command and no wait may happen unless
    // the whole source is there.
    EXPECT_EQ(run(1, 800), 2);
    EXPECT_EQ(lines(), GetParam().lines);
    EXPECT_TRUE(services.commandsReceived().isEmpty());
    expectUntouched(1);
    EXPECT_TRUE(clock.sleeps().empty());
}

INSTANTIATE_TEST_SUITE_P(
    ThreadMaint, MissingSourceTest,
    ::testing::Values(SourceCase{"custServer", {QStringLiteral("custServer")}, {QStringLiteral("CustServer source nil.")}},
                      SourceCase{"sharedAndCustServer",
                                 {QStringLiteral("shared"), QStringLiteral("custServer")},
                                 {QStringLiteral("Shared source nil."), QStringLiteral("CustServer source nil.")}},
                      SourceCase{"js", {QStringLiteral("admClient/js")}, {QStringLiteral("JS source nil.")}},
                      SourceCase{"everything",
                                 {QStringLiteral("")},
                                 {QStringLiteral("AdmServer source nil."), QStringLiteral("JS source nil."),
                                  QStringLiteral("Shared source nil."), QStringLiteral("CustServer source nil.")}}),
    [](const auto &info) { return std::string(info.param.name); });

struct InstanceFolderCase {
    const char *name;
    QStringList removed; // folders of c0001 that are missing
    const char *line;    // %1 stands for the admServer path
};
// Names the case in test output (ctest names stay the same from one build to the next).
void PrintTo(const InstanceFolderCase &c, std::ostream *os) { *os << c.name; }

class MissingInstanceFolderTest : public ThreadMaintTest, public ::testing::WithParamInterface<InstanceFolderCase> {};

TEST_P(MissingInstanceFolderTest, OnlyTheFirstMissingFolderIsReported)
{
    makeInstances({1});
    for (const QString &rel : GetParam().removed)
        QDir(appPath(1, rel)).removeRecursively();

    // The range reaches 2 although only c0001 exists: had the run gone on past the fault, the nil
    // lines of c0002 would follow. Unlike the source check, this one stops at the first missing
    // folder, so three removed folders still give a single line.
    EXPECT_EQ(run(1, 2), 2);
    EXPECT_EQ(
        lines(),
        QStringList{QString::fromUtf8(GetParam().line).replace(QStringLiteral("%1"), appPath(1, QStringLiteral("admServer")))});
    EXPECT_TRUE(services.commandsReceived().isEmpty());
}

// The shared folder has no case here because its absence does not end a run: it is copied from the
// source. The js folder is tried apart from admClient, as the parent can exist without it.
INSTANTIATE_TEST_SUITE_P(
    ThreadMaint, MissingInstanceFolderTest,
    ::testing::Values(InstanceFolderCase{"admServerFirst",
                                         {QStringLiteral("admServer"), QStringLiteral("admClient"), QStringLiteral("custServer")},
                                         "definitdossiers: AdmServer %1 nil."},
                      InstanceFolderCase{"admClient", {QStringLiteral("admClient")}, "AdmClient de c0001 nil."},
                      InstanceFolderCase{"js", {QStringLiteral("admClient/js")}, "JS de c0001 nil."},
                      InstanceFolderCase{"custServer", {QStringLiteral("custServer")}, "CustServer de c0001 nil."}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ThreadMaintTest, LockedAdmServerIsTriedFourTimesThenEndsTheRun)
{
    makeInstances({1, 2, 3});
    // A file held open inside admServer keeps the folder from being moved aside.
    const QString locked = appPath(2, QStringLiteral("admServer/admServer.exe"));
    const QString folder = appPath(2, QStringLiteral("admServer"));
    // The value returned by the hook is the error that the file operation reports, and 0 lets it
    // go on. Matching the exact folder limits the fault to instance 2, so instance 1 deploys
    // normally before it.
    const test::ScopedOverride hook(&FileRef::setFaultHook, [folder](const QString &operation, const QString &path) {
        return operation == QStringLiteral("move") && path == folder ? EBUSY : 0;
    });

    EXPECT_EQ(run(1, 800), 2);

    const QString prefix = QStringLiteral("AdmServer de c0002 non supprimé. ");
    const QStringList instance2{QStringLiteral("net stop tolvanAdm002 OK "), QStringLiteral("net stop tolvanWeb002 OK "),
                                prefix + QStringLiteral("2EME ESSAI "),      prefix + QStringLiteral("3EME ESSAI "),
                                prefix + QStringLiteral("4EME ESSAI "),      prefix + QStringLiteral("TERMINE. ")};
    EXPECT_EQ(lines(), deployedLines(1) + instance2);
    // The first nine waits belong to instance 1. Instance 2 adds 300 three times, then 1000, 1000
    // and 2000, and nothing after that: the fourth failure ends the run, with both services of the
    // instance left stopped and the old file still in place.
    std::vector<int> waits(9, 300);
    waits.insert(waits.end(), {300, 300, 300, 1000, 1000, 2000});
    EXPECT_EQ(clock.sleeps(), waits);
    EXPECT_FALSE(services.serviceRunning(adm(2)));
    EXPECT_FALSE(services.serviceRunning(web(2)));
    EXPECT_EQ(test::readFile(locked), QByteArray("old adm"));
    expectUntouched(3);
}

// Where a tree deeper than the open-file limit stands in instance 1: in the admServer being
// replaced (removed after the exchange), or in the old folders a killed run left behind
// (removed before the deployment).
// What a deployment leaves beside an instance's folders.
QStringList leftovers(const QString &instanceFolder)
{
    // The names start with a dot, which makes them hidden on Unix, so without QDir::Hidden the
    // list would be empty there whatever was left. The patterns cover a version being prepared,
    // old folders moved away and leftovers set aside.
    return QDir(instanceFolder)
        .entryList({QStringLiteral(".tolvan-maj*"), QStringLiteral(".tolvan-ancien"), QStringLiteral(".tolvan-reste-*")},
                   QDir::AllEntries | QDir::Hidden);
}

struct DeepTreeCase {
    const char *name;
    const char *folder;
    QStringList firstLines; // before the lines of a plain deployment
};
// Names the case in test output (ctest names stay the same from one build to the next).
void PrintTo(const DeepTreeCase &c, std::ostream *os) { *os << c.name; }

class DeepTreeTest : public ThreadMaintTest, public ::testing::WithParamInterface<DeepTreeCase> {};

TEST_P(DeepTreeTest, TheDeploymentCompletesAndTheNextRunIsPlain)
{
    makeInstances({1, 2});
    test::writeTree(appPath(1, QString::fromUtf8(GetParam().folder)),
                    {{test::deepPath(1500) + QStringLiteral("/module.js"), "old"}});
    // The tree is written before the limit applies. With 256 open files allowed and a depth of
    // 1500, a removal that kept one folder open per level would run out of descriptors.
    const test::OpenFileLimit limit(256);
    // The second pass starts from the result of the first and expects no extra line, which shows
    // that nothing of the deep tree was left to remove.
    for (const QStringList &before : {GetParam().firstLines, QStringList()}) {
        App().reset();
        Deployment worker(1, 2);
        worker.Run();
        EXPECT_EQ(worker.resultat, 1);
        EXPECT_EQ(worker.etapesEnEchec, 0);
        EXPECT_EQ(lines(), before + deployedLines(1) + deployedLines(2));
        expectDeployed(1, kInstanceShared);
        EXPECT_EQ(leftovers(appPath(1)), QStringList());
    }
}

INSTANTIATE_TEST_SUITE_P(ThreadMaint, DeepTreeTest,
                         ::testing::Values(DeepTreeCase{"inAdmServer", "admServer", {}},
                                           DeepTreeCase{
                                               "leftByAKilledRun",
                                               ".tolvan-ancien/admServer",
                                               {QStringLiteral("c0001 : restes d'un déploiement interrompu supprimés.")}}),
                         [](const auto &info) { return std::string(info.param.name); });

// A leftover that cannot be removed is set aside under a name of its own, said in one line, and
// the range goes on; the next deployment removes it.
struct SetAsideCase {
    const char *name;
    const char *leftover; // made before the run, when not empty
    const char *busyFile; // the file whose removal fails
    const char *line;     // %1 stands for the set-aside path
    bool afterDeployment; // the line comes after the service starts of instance 1
};
// Names the case in test output (ctest names stay the same from one build to the next).
void PrintTo(const SetAsideCase &c, std::ostream *os) { *os << c.name; }

class SetAsideTest : public ThreadMaintTest, public ::testing::WithParamInterface<SetAsideCase> {};

TEST_P(SetAsideTest, LeftoverIsSetAsideThenRemovedByTheNextRun)
{
    makeInstances({1, 2});
    if (*GetParam().leftover != '\0')
        test::writeTree(appPath(1, QString::fromUtf8(GetParam().leftover)), {{QStringLiteral("busy.dll"), "in use"}});
    // For oldFolderAfterTheExchange this path does not exist yet. It appears when the exchange
    // moves admServer into .tolvan-ancien, so the fault strikes only the removal that follows.
    const QString busy = appPath(1, QString::fromUtf8(GetParam().busyFile));
    const QString aside = appPath(1, QStringLiteral(".tolvan-reste-2024-06-01-1"));
    {
        const test::ScopedOverride hook(&FileRef::setFaultHook, [busy](const QString &operation, const QString &path) {
            return operation == QStringLiteral("remove") && path == busy ? EBUSY : 0;
        });
        Deployment worker(1, 2);
        worker.Run();
        // A leftover that resists counts as one failed step but does not end the run, hence a
        // resultat of 1 together with an etapesEnEchec of 1.
        EXPECT_EQ(worker.resultat, 1);
        EXPECT_EQ(worker.etapesEnEchec, 1);
    }
    QStringList first = deployedLines(1);
    const QString line = QString::fromUtf8(GetParam().line).arg(aside);
    // In the plain list of 11 lines, size() - 1 is 10, so the line goes between the start of
    // tolvanWeb001 and the summary. At 0 it comes before the first net stop.
    first.insert(GetParam().afterDeployment ? first.size() - 1 : 0, line);
    EXPECT_EQ(lines(), first + deployedLines(2));
    EXPECT_TRUE(QFileInfo::exists(aside + QStringLiteral("/admServer"))); // the old folders, as far as they went
    expectDeployed(1, kInstanceShared);

    App().reset();
    EXPECT_EQ(run(1, 2), 1);
    EXPECT_EQ(lines(), QStringList{QStringLiteral("c0001 : restes mis de côté supprimés (") + aside + QStringLiteral(").")}
                           + deployedLines(1) + deployedLines(2));
    EXPECT_EQ(leftovers(appPath(1)), QStringList());
}

INSTANTIATE_TEST_SUITE_P(
    ThreadMaint, SetAsideTest,
    ::testing::Values(SetAsideCase{"leftByAKilledRun", ".tolvan-ancien/admServer", ".tolvan-ancien/admServer/busy.dll",
                                   "c0001 : restes d'un déploiement interrompu impossibles à supprimer (Device or resource "
                                   "busy) ; mis de côté sous %1, le prochain déploiement les supprimera.",
                                   false},
                      SetAsideCase{"oldFolderAfterTheExchange", "", ".tolvan-ancien/admServer/admServer.exe",
                                   "c0001 : anciens dossiers impossibles à supprimer (Device or resource busy) ; mis de "
                                   "côté sous %1, le prochain déploiement les supprimera.",
                                   true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ThreadMaintTest, WebServiceStaysStoppedWhenTheSettingSaysSo)
{
    // Instance 1 gets a servWeb of 0 and instance 2 the default of 1. The web service was running
    // before the deployment, so finding it stopped afterwards shows that the setting decides and
    // not the earlier state.
    makeInstances({1}, 0);
    makeInstances({2});

    EXPECT_EQ(run(1, 2), 1);
    EXPECT_EQ(lines(), deployedLines(1, false, false) + deployedLines(2));
    EXPECT_TRUE(services.serviceRunning(adm(1)));
    EXPECT_FALSE(services.serviceRunning(web(1)));
    expectDeployed(2, kInstanceShared);
    EXPECT_TRUE(services.serviceRunning(web(2)));
}

TEST_F(ThreadMaintTest, EmptySettingsEndTheRunWithoutSummary)
{
    makeInstances({1}, -1);
    makeInstances({2});

    EXPECT_EQ(run(1, 2), 2);
    QStringList expected = deployedLines(1, false, false);
    expected.removeLast(); // no summary line
    EXPECT_EQ(lines(), expected);
    EXPECT_TRUE(services.serviceRunning(adm(1)));
    EXPECT_FALSE(services.serviceRunning(web(1)));
    expectUntouched(2);
}

TEST_F(ThreadMaintTest, UnreadableDatabaseIsReportedAndTheWebServiceStaysStopped)
{
    makeInstances({1, 2});
    // Still there for the folder checks, but no database can be opened on it.
    QFile::remove(server.databasePath(1));
    QDir().mkpath(server.databasePath(1));

    // The fault costs instance 1 its web service and nothing else: the summary is kept and the
    // range goes on to instance 2, whereas empty settings end the run.
    EXPECT_EQ(run(1, 2), 1);
    QStringList expected = deployedLines(1, false, false);
    expected.insert(expected.size() - 1,
                    QStringLiteral("c0001 : base de données impossible à ouvrir, le service web tolvanWeb001 reste arrêté."));
    EXPECT_EQ(lines(), expected + deployedLines(2));
    EXPECT_FALSE(services.serviceRunning(web(1)));
    expectDeployed(2, kInstanceShared);
}

TEST_F(ThreadMaintTest, ServiceThatWasNotRunningDoesNotStopTheDeployment)
{
    server.makeInstance(1);
    services.createService(adm(1), false);
    services.createService(web(1), true);

    EXPECT_EQ(run(1, 1), 1);
    QStringList expected = deployedLines(1);
    // The message ends with a lone LF, so it stays inside one entry when lines() splits on CR LF.
    const QString notStarted = QStringLiteral("The tolvanAdm001 service is not started.\n");
    // Stopping a service that is down fails with code 2 and is tried once more. The second failure
    // is accepted, and the stop of the web service follows, now at index 2. The later net start
    // brings the administration service up although it was down before.
    expected.replace(0, QStringLiteral("net stop tolvanAdm001 ERREUR 2 ") + notStarted);
    expected.insert(1, QStringLiteral("net stop tolvanAdm001 2EME ESSAI FAIL 2 ") + notStarted);
    EXPECT_EQ(lines(), expected);
    expectDeployed(1, kInstanceShared);
    EXPECT_TRUE(services.serviceRunning(adm(1)));
}

TEST_F(ThreadMaintTest, SummaryLineKeepsTheLinesBeforeIt)
{
    makeInstances({1});
    App().appendLine(QStringLiteral("ligne d'un autre travail"));
    EXPECT_EQ(run(1, 1), 1);
    EXPECT_EQ(lines(), QStringList{QStringLiteral("ligne d'un autre travail")} + deployedLines(1));
}

// A signal at a given moment of a deployment over 1 to 3, recorded in-process when the run
// reaches that moment on instance 2 (a command run, a file copied, a folder moved).
enum class Moment {
    BetweenInstances,   // the last command of instance 1
    DuringTheCopy,      // a file of admServer copied into instance 2's new version
    BeforeTheFirstStop, // that version complete, no service stopped yet
    AfterTheFirstStop,  // net stop of instance 2's administration service
    DuringTheExchange,  // instance 2's old admServer moved aside
};

struct InterruptCase {
    const char *name;
    int signal;
    Moment moment;
    bool secondDeployed; // instance 2 ends with the new version, otherwise with the old one
    QStringList secondLines;
    const char *lastLine;
};

void PrintTo(const InterruptCase &c, std::ostream *os) { *os << c.name; }

class InterruptedDeploymentTest : public ThreadMaintTest, public ::testing::WithParamInterface<InterruptCase> {};

// Whatever the moment, the run stops at a safe point: no command for instance 3, every service
// it stopped running again, instance 2 whole (old or new, nothing left beside it), and the last
// line says where it stopped.
TEST_P(InterruptedDeploymentTest, StopsAtASafePointAndLeavesEveryInstanceWhole)
{
    const InterruptCase &c = GetParam();
    makeInstances({1, 2, 3});
    const test::ScopedInterruption interruption;
    const auto raiseAt = [&c](const QString &commandLine) {
        return [&c, commandLine](const QString &line) {
            if (line == commandLine)
                test::ScopedInterruption::raise(c.signal);
        };
    };
    const auto raiseAtMove = [&c](const QString &moved) {
        return [&c, moved](const QString &operation, const QString &path) {
            if (operation == QStringLiteral("move") && path == moved)
                test::ScopedInterruption::raise(c.signal);
            return 0;
        };
    };
    int copies = 0; // each file of the new version is copied once per instance: the second copy is instance 2's
    test::ScopedOverride<FileRef::FaultHook> fileHook(&FileRef::setFaultHook);
    switch (c.moment) {
    case Moment::BetweenInstances:
        services.setHook(raiseAt(QStringLiteral("net start tolvanWeb001")));
        break;
    case Moment::DuringTheCopy:
        fileHook.set([&c, &copies](const QString &operation, const QString &path) {
            if (operation == QStringLiteral("copy")
                && path.endsWith(QDir::toNativeSeparators(QStringLiteral("/source/admServer/lib/runtime.dll"))) && ++copies == 2)
                test::ScopedInterruption::raise(c.signal);
            return 0;
        });
        break;
    case Moment::BeforeTheFirstStop: // the whole copy taking its place beside the instance's folders
        fileHook.set(raiseAtMove(appPath(2, QStringLiteral(".tolvan-maj-en-cours"))));
        break;
    case Moment::AfterTheFirstStop:
        services.setHook(raiseAt(QStringLiteral("net stop tolvanAdm002")));
        break;
    case Moment::DuringTheExchange:
        fileHook.set(raiseAtMove(appPath(2, QStringLiteral("admServer"))));
        break;
    }

    Deployment worker(1, 3);
    worker.Run();

    EXPECT_TRUE(worker.interrompu());
    EXPECT_EQ(worker.resultat, 1);
    EXPECT_EQ(lines(), deployedLines(1) + c.secondLines);
    EXPECT_EQ(worker.ligneInterruption(), QString::fromUtf8(c.lastLine));
    EXPECT_EQ(platform::interrupt::exitStatus(1), 128 + c.signal);
    for (const QString &command : services.commandsReceived())
        EXPECT_FALSE(command.endsWith(adm(3)) || command.endsWith(web(3))) << command.toStdString();
    for (const std::int64_t n : {1, 2, 3}) {
        EXPECT_TRUE(services.serviceRunning(adm(n))) << n;
        EXPECT_TRUE(services.serviceRunning(web(n))) << n;
        EXPECT_EQ(leftovers(appPath(n)), QStringList()) << n;
    }
    EXPECT_TRUE(worker.servicesArretes().isEmpty());
    expectDeployed(1, kInstanceShared);
    if (c.secondDeployed)
        expectDeployed(2, kInstanceShared);
    else
        EXPECT_EQ(readTree(appPath(2, QStringLiteral("admServer"))), (Tree{{QStringLiteral("admServer.exe"), "old adm"}}));
    EXPECT_EQ(test::readFile(appPath(2, QStringLiteral("admClient/js/app.js"))),
              QByteArray(c.secondDeployed ? "new js" : "old js"));
    EXPECT_EQ(test::readFile(appPath(3, QStringLiteral("admServer/admServer.exe"))), QByteArray("old adm"));
}

// Only the administration service was stopped when the signal came, so the web service has no
// line: the restart undoes just what was done.
const QStringList kStopAndStartAgain{QStringLiteral("net stop tolvanAdm002 OK "), QStringLiteral("net start tolvanAdm002 OK ")};

// The moments before the first net stop give no line for c0002, because the new version is
// prepared beside the old one without a word in the log. Once the exchange has begun, the instance
// is finished instead of undone, and the closing line names c0002 as the last one treated.
INSTANTIATE_TEST_SUITE_P(
    ThreadMaint, InterruptedDeploymentTest,
    ::testing::Values(InterruptCase{"sigtermBetweenInstances",
                                    SIGTERM,
                                    Moment::BetweenInstances,
                                    false,
                                    {},
                                    "Interrompu après c0001 : c0002 à c0003 non traitées."},
                      InterruptCase{"sigtermDuringTheCopy",
                                    SIGTERM,
                                    Moment::DuringTheCopy,
                                    false,
                                    {},
                                    "Interrompu après c0001 : c0002 à c0003 non traitées."},
                      InterruptCase{"sigtermBeforeTheFirstStop",
                                    SIGTERM,
                                    Moment::BeforeTheFirstStop,
                                    false,
                                    {},
                                    "Interrompu après c0001 : c0002 à c0003 non traitées."},
                      InterruptCase{"sigtermRightAfterNetStop", SIGTERM, Moment::AfterTheFirstStop, false, kStopAndStartAgain,
                                    "Interrompu après c0001 : c0002 à c0003 non traitées."},
                      InterruptCase{"sigtermDuringTheExchange", SIGTERM, Moment::DuringTheExchange, true, deployedLines(2),
                                    "Interrompu après c0002 : c0003 non traitée."},
                      InterruptCase{"sigintRightAfterNetStop", SIGINT, Moment::AfterTheFirstStop, false, kStopAndStartAgain,
                                    "Interrompu après c0001 : c0002 à c0003 non traitées."},
                      InterruptCase{"sighupDuringTheCopy",
                                    platform::interrupt::kHangUp,
                                    Moment::DuringTheCopy,
                                    false,
                                    {},
                                    "Interrompu après c0001 : c0002 à c0003 non traitées."}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ThreadMaintTest, InterruptedBeforeTheFirstInstanceTouchesNothing)
{
    makeInstances({1, 2});
    const test::ScopedInterruption interruption;
    // The signal is recorded before Run is entered, so it has to be noticed before the first
    // instance is touched. The closing line then says "avant" instead of "après", and its range
    // starts at c0001 itself.
    test::ScopedInterruption::raise(SIGTERM);
    Deployment worker(1, 2);
    worker.Run();
    EXPECT_TRUE(App().resultatStr().isEmpty());
    EXPECT_TRUE(services.commandsReceived().isEmpty());
    EXPECT_EQ(worker.ligneInterruption(), QStringLiteral("Interrompu avant c0001 : c0001 à c0002 non traitées."));
    expectUntouched(1);
}

} // namespace
} // namespace tolvan
