// The maintenance commands run as the server's administrator over folders that others can write
// into: links, overlapping runs, kills, bad source trees, exit codes and dry runs.
#include "platform/SafeFolder.h"
#include "support/CustomerDatabase.h"
#include "support/QtPrinters.h"
#include "support/SymbolicLink.h"
#include "support/TempServer.h"
#include "support/Tolvanctl.h"
#include "support/TreeFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

namespace tolvan {
namespace {

using CtlRun = test::TolvanctlRun;

QString code(int n) { return QStringLiteral("c%1").arg(n, 4, 10, QLatin1Char('0')); }
// Service names pad the number to three digits where the folder code pads it to four: instance 2
// is "c0002" but "tolvanAdm002".
QString adm(int n) { return QStringLiteral("tolvanAdm%1").arg(n, 3, 10, QLatin1Char('0')); }
QString web(int n) { return QStringLiteral("tolvanWeb%1").arg(n, 3, 10, QLatin1Char('0')); }

// Relative path to content. The two admServer.exe files differ in content so that a mix-up between
// admServer and custServer shows. The admServer part is also measured by the dry-run test: two
// files of 7 bytes each give its "14 octets", and admServer plus lib give its "2 dossiers", so
// changing these entries changes that expected line.
const test::Tree kSource{{QStringLiteral("admServer/admServer.exe"), "new adm"},
                         {QStringLiteral("admServer/lib/runtime.dll"), "new dll"},
                         {QStringLiteral("admClient/js/app.js"), "new js"},
                         {QStringLiteral("shared/shared.txt"), "new shared"},
                         {QStringLiteral("custServer/admServer.exe"), "new cust"}};

// A symbolic link at path to target; the test skips where the system makes none (Wine).
void makeLink(const QString &target, const QString &path)
{
    // GTEST_SKIP returns from this helper alone, not from the test that called it. Callers have to
    // look at IsSkipped() afterwards, or they would go on without the link.
    if (!test::makeSymbolicLink(target, path))
        GTEST_SKIP() << test::kNoSymbolicLink << ": " << path.toStdString();
}

// Replaces path (a file or folder) with a link to target.
void replaceWithLink(const QString &path, const QString &target)
{
    // A path that does not exist takes the second branch, where the failed removal is ignored, so
    // the link is made all the same.
    if (QFileInfo(path).isDir())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
    // The removal has to come first, since a link cannot be created over an existing entry.
    makeLink(target, path);
}

// The members are public because the layout functions of the parameter tables receive the test by
// reference and call app(), source() and outside() from outside the class.
class MaintenanceSafetyTest : public ::testing::Test {
public:
    void SetUp() override
    {
        // The source tree sits under the working folder, which is where the started commands look
        // for it.
        test::writeTree(source(), kSource);
        // One file at the top and one in a subfolder, so that a recursive delete or a write
        // through a link alters the tree read on the next line.
        test::writeTree(outside(), {{QStringLiteral("precious.txt"), "keep me"}, {QStringLiteral("sub/data.bin"), "data"}});
        m_outsideBefore = test::readTree(outside());
    }
    void TearDown() override
    {
        // Runs after skipped and failed tests too, so the derived parameterized fixtures get this
        // check without asking for it.
        EXPECT_EQ(test::readTree(outside()), m_outsideBefore) << "nothing outside the drive root changes";
    }

    [[nodiscard]] QString source() const { return m_work.path() + QStringLiteral("/source"); }
    // A subfolder rather than the temporary folder itself: layouts put their own material beside
    // it, through "/../", without disturbing the tree that TearDown compares.
    [[nodiscard]] QString outside() const { return m_outside.path() + QStringLiteral("/elsewhere"); }
    // In the system's form, as the program shows it.
    [[nodiscard]] QString app(int n, const QString &rel = {}) const
    {
        // With an empty rel the path has no trailing slash. app(1, "shared") gives
        // D/apps/c0001/shared under the drive root.
        return server.path(QStringLiteral("D:\\apps\\") + code(n) + (rel.isEmpty() ? QString() : QLatin1Char('/') + rel));
    }

    // Both services start out running, so a later serviceRunning() check means that a command left
    // them running or started them again.
    void makeInstances(std::initializer_list<int> numbers) const
    {
        for (const int n : numbers) {
            server.makeInstance(n);
            server.createService(adm(n), true);
            server.createService(web(n), true);
        }
    }

    // tolvanctl started in the working folder that holds the source tree.
    [[nodiscard]] std::unique_ptr<QProcess> start(const QStringList &args) const
    {
        return test::Tolvanctl().inFolder(m_work.path()).start(args);
    }

    // Blocks until the run has ended and returns its exit code and both streams. Tests that need
    // to act during a run use start() instead, which hands the process to the caller.
    [[nodiscard]] CtlRun ctl(const QStringList &args) const { return test::Tolvanctl().inFolder(m_work.path()).run(args); }

    // Compares the whole instance tree, so a missing file and an extra one both fail. Of the five
    // source entries four are expected, as shared/ is not deployed, and two files of the instance
    // must survive: six in all.
    void expectDeployed(int n) const
    {
        test::Tree expected;
        for (auto it = kSource.begin(); it != kSource.end(); ++it)
            if (!it.key().startsWith(QStringLiteral("shared/")))
                expected.insert(it.key(), it.value());
        // The source has no index.html, so this file shows that a deployment replaces admClient/js
        // and keeps the rest of admClient.
        expected.insert(QStringLiteral("admClient/index.html"), "client");
        // Same path as in the source but with the instance's own text: finding "new shared" here
        // would mean that the deployment had overwritten it.
        expected.insert(QStringLiteral("shared/shared.txt"), "shared of the instance");
        EXPECT_EQ(test::readTree(app(n)), expected) << n;
        EXPECT_TRUE(server.serviceRunning(adm(n))) << n;
        EXPECT_TRUE(server.serviceRunning(web(n))) << n;
    }

    test::TempServer server;
    QTemporaryDir m_work;
    // A temporary folder apart from the drive root and the working folder, so a change in it can
    // be put down to a link having been followed.
    QTemporaryDir m_outside;
    test::Tree m_outsideBefore;
};

struct LinkCase {
    const char *name;
    // Lays the link (or the bad entry) out; gets the test for its paths.
    std::function<void(const MaintenanceSafetyTest &t, const test::TempServer &s)> layout;
    // The layouts touch instance 1, and the argument lists of the table all name that instance
    // alone.
    QStringList args;
    int exitCode;
    const char *expectedText; // a part of the output, "%ROOT%" standing for the drive root
};

void PrintTo(const LinkCase &c, std::ostream *os) { *os << c.name; }

// WithParamInterface adds just the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one of the fixture.
class LinkPlacementTest : public MaintenanceSafetyTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(LinkPlacementTest, NothingIsReachedThroughALink)
{
    // Instances come before the layout, which removes their folders or copies their database.
    makeInstances({1});
    server.makeFolder(QStringLiteral("D:\\Apache24\\htdocs\\retour"));
    GetParam().layout(*this, server);
    // A skip or a fatal failure inside the layout ended only the function it happened in. Without
    // this return the command would run over a tree with no link and fail for the wrong reason.
    if (IsSkipped() || HasFatalFailure())
        return;
    const CtlRun r = ctl(GetParam().args);
    EXPECT_EQ(r.exitCode, GetParam().exitCode) << r.out.toStdString() << r.err.toStdString();
    // The table writes paths with '/'; the lines show them in the system's own form.
    const QString expected
        = QDir::toNativeSeparators(QString::fromUtf8(GetParam().expectedText).replace(QStringLiteral("%ROOT%"), server.root()));
    // A substring is enough, so many cases give just the path and the reason and leave out the end
    // of the line.
    EXPECT_TRUE(r.out.contains(expected)) << r.out.toStdString() << "\nexpected: " << expected.toStdString();
}

const QStringList kDeploy{QStringLiteral("deploy"), QStringLiteral("1"), QStringLiteral("1")};
QStringList services(const char *action)
{
    return {QStringLiteral("services"), QStringLiteral("1"), QStringLiteral("1"), QString::fromLatin1(action)};
}

// The expected codes fall into three groups. A link on the path to the instance, its deployed
// folders or its database, or a bad source folder, gives 1. A single action that could not be done
// gives 3. The cases with 0 are a return page that is a link, a refused backup folder, which is
// reported but not counted as a failure, and a link inside the old tree.
INSTANTIATE_TEST_SUITE_P(
    MaintenanceSafetyTest, LinkPlacementTest,
    ::testing::Values(
        LinkCase{"admClient", [](const auto &t, const auto &) { replaceWithLink(t.app(1, QStringLiteral("admClient")), t.outside()); }, kDeploy, 1,
                 "%ROOT%/D/apps/c0001/admClient : lien symbolique refusé ; instance laissée telle quelle."},
        LinkCase{"admServer", [](const auto &t, const auto &) { replaceWithLink(t.app(1, QStringLiteral("admServer")), t.outside()); }, kDeploy, 1,
                 "%ROOT%/D/apps/c0001/admServer : lien symbolique refusé"},
        LinkCase{"js", [](const auto &t, const auto &) { replaceWithLink(t.app(1, QStringLiteral("admClient/js")), t.outside()); }, kDeploy, 1,
                 "%ROOT%/D/apps/c0001/admClient/js : lien symbolique refusé"},
        LinkCase{"custServer", [](const auto &t, const auto &) { replaceWithLink(t.app(1, QStringLiteral("custServer")), t.outside()); },
                 kDeploy, 1, "%ROOT%/D/apps/c0001/custServer : lien symbolique refusé"},
        LinkCase{"shared", [](const auto &t, const auto &) { replaceWithLink(t.app(1, QStringLiteral("shared")), t.outside()); }, kDeploy, 1,
                 "%ROOT%/D/apps/c0001/shared : lien symbolique refusé"},
        LinkCase{"instanceFolder",
                 [](const auto &t, const auto &) {
                     test::writeTree(t.outside() + QStringLiteral("/../fake"), {{QStringLiteral("admServer/x"), "x"}});
                     replaceWithLink(t.app(1), t.outside());
                 },
                 kDeploy, 1, "%ROOT%/D/apps/c0001 : lien symbolique refusé"},
        LinkCase{"appsFolder",
                 [](const auto &t, const auto &s) {
                     // The real folder is moved out and linked back, so the instance remains
                     // complete when seen through the link. The refusal can then come only from
                     // the link, not from something missing.
                     QDir().rename(s.path(QStringLiteral("D:\\apps")), t.outside() + QStringLiteral("/../apps"));
                     makeLink(t.outside() + QStringLiteral("/../apps"), s.path(QStringLiteral("D:\\apps")));
                 },
                 kDeploy, 1, "%ROOT%/D/apps : lien symbolique refusé"},
        LinkCase{"databaseFolder",
                 [](const auto &t, const auto &s) {
                     const QString dbs = t.outside() + QStringLiteral("/../dbs");
                     QDir().mkpath(dbs);
                     // Copied before the original folder is removed on the next line. The link
                     // then leads to a folder with a real database, so a refusal is not explained
                     // by an absent file.
                     QFile::copy(s.databasePath(1), dbs + QStringLiteral("/tolvan.rsd"));
                     replaceWithLink(s.path(QStringLiteral("D:\\appsDb\\c0001")), dbs);
                 },
                 services("lance"), 1, "%ROOT%/D/appsDb/c0001 : lien symbolique refusé"},
        LinkCase{"databaseFile",
                 [](const auto &t, const auto &s) {
                     // Again the copy comes first, because replaceWithLink deletes the database it
                     // is taken from.
                     QFile::copy(s.databasePath(1), t.outside() + QStringLiteral("/../other.rsd"));
                     replaceWithLink(s.databasePath(1), t.outside() + QStringLiteral("/../other.rsd"));
                 },
                 services("lance"), 1, "%ROOT%/D/appsDb/c0001/tolvan.rsd : lien symbolique refusé"},
        LinkCase{"returnPage",
                 [](const auto &t, const auto &s) {
                     // No page exists yet, so there is nothing to remove. The run must succeed,
                     // and TearDown checks that precious.txt kept its text: the page may not be
                     // written through the link.
                     makeLink(t.outside() + QStringLiteral("/precious.txt"),
                              s.path(QStringLiteral("D:\\Apache24\\htdocs\\retour\\app01adm.html")));
                 },
                 services("majPageRetour"), 0, "majPageRetour app: 01\n"},
        LinkCase{"returnFolder",
                 [](const auto &t, const auto &s) { replaceWithLink(s.path(QStringLiteral("D:\\Apache24\\htdocs\\retour")), t.outside()); },
                 services("majPageRetour"), 3, "majPageRetour app: 01 ERREUR impossible d'écrire"},
        LinkCase{"dbFolderOfTheInstance", [](const auto &t, const auto &) { replaceWithLink(t.app(1, QStringLiteral("db")), t.outside()); },
                 services("SupAncienDb"), 3, "%ROOT%/D/apps/c0001/db : lien symbolique refusé"},
        LinkCase{"backupFolder", [](const auto &t, const auto &) { replaceWithLink(t.app(1, QStringLiteral("backup")), t.outside()); },
                 services("supprSauv"), 0, "Echec Suppression sauvegarde app: c0001 folder backup nil"},
        LinkCase{"linkInsideTheOldTree",
                 [](const auto &t, const auto &) { makeLink(t.outside(), t.app(1, QStringLiteral("admServer/evil"))); },
                 kDeploy, 0, "copie : serverCust c0001 faite. OK. "},
        LinkCase{"sourceFolderIsALink",
                 [](const auto &t, const auto &) {
                     // The link leads to an existing folder, yet the expected message says
                     // "absent": a linked source folder counts as no folder at all.
                     QDir(t.source() + QStringLiteral("/admServer")).removeRecursively();
                     makeLink(t.outside(), t.source() + QStringLiteral("/admServer"));
                 },
                 kDeploy, 1, "source : dossier admServer absent"},
        LinkCase{"sourceFolderIsAFile",
                 [](const auto &t, const auto &) {
                     // The folder goes first, since a file cannot be written under a name that a
                     // folder holds. A plain file of the right name is also reported as absent.
                     QDir(t.source() + QStringLiteral("/custServer")).removeRecursively();
                     test::writeTree(t.source(), {{QStringLiteral("custServer"), "a file"}});
                 },
                 kDeploy, 1, "source : dossier custServer absent"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(MaintenanceSafetyTest, BadSourceTouchesNoInstance)
{
    makeInstances({1});
    QDir(source() + QStringLiteral("/custServer")).removeRecursively();
    // A relative target is resolved from the folder that holds the link, unlike the absolute
    // targets used in the table above.
    makeLink(QStringLiteral("../elsewhere"), source() + QStringLiteral("/custServer"));
    if (IsSkipped())
        return;
    const test::Tree before = test::readTree(app(1));
    const CtlRun r = ctl(kDeploy);
    EXPECT_EQ(r.exitCode, 1);
    // The comparison is exact: this one line is the entire output, so the run ended at the source
    // check before reporting anything about an instance.
    EXPECT_EQ(r.out, QStringLiteral("source : dossier custServer absent\n"));
    EXPECT_EQ(test::readTree(app(1)), before);
    // Creating the services in makeInstances leaves no entry in this log, so one entry would
    // already mean that the run had sent a command.
    EXPECT_TRUE(server.commandsReceived().isEmpty());
}

TEST_F(MaintenanceSafetyTest, LinksInTheSourceAreCopiedAsLinks)
{
    makeInstances({1});
    makeLink(outside(), source() + QStringLiteral("/admServer/elsewhere"));
    if (IsSkipped())
        return;
    const CtlRun r = ctl(kDeploy);
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString();
    // The deployed entry must be a link with the same target. A copy of the folder's content would
    // give an empty target here.
    EXPECT_EQ(QFile::symLinkTarget(app(1, QStringLiteral("admServer/elsewhere"))), outside());
}

// Two runs on one instance at once: one acts, the other leaves the instance alone.
TEST_F(MaintenanceSafetyTest, OneRunPerInstanceAtATime)
{
    makeInstances({1, 2});
    for (const QStringList &second : {kDeploy, services("stop")}) {
        // Both runs start freely and either may win the lock of instance 1, so the checks below
        // hold for both outcomes instead of naming a winner.
        std::unique_ptr<QProcess> a(start({QStringLiteral("deploy"), QStringLiteral("1"), QStringLiteral("2")}));
        std::unique_ptr<QProcess> b(start(second));
        ASSERT_TRUE(a && b);
        ASSERT_TRUE(a->waitForFinished(120000));
        ASSERT_TRUE(b->waitForFinished(120000));
        const QString outA = QString::fromUtf8(a->readAllStandardOutput());
        const QString outB = QString::fromUtf8(b->readAllStandardOutput());
        const QString refusal
            = QStringLiteral("c0001 : une autre opération de maintenance est en cours sur cette instance (processus ");
        // Exactly one of them was refused, with its line and exit 1; the other went through.
        EXPECT_NE(outA.contains(refusal), outB.contains(refusal)) << outA.toStdString() << outB.toStdString();
        // Works in both directions: a refused run must exit with 1, and a run that was not refused
        // must not.
        EXPECT_EQ(a->exitCode() == 1, outA.contains(refusal));
        EXPECT_EQ(b->exitCode() == 1, outB.contains(refusal));
        EXPECT_TRUE((outA + outB).contains(QStringLiteral(") ; instance laissée telle quelle.")));
        // Checked only when the first run, a deployment, got the instance. If the second one won
        // in the "stop" round, instance 1 keeps its old files and its services are stopped.
        if (!outA.contains(refusal))
            expectDeployed(1);
        for (const int n : {1, 2}) { // put the services back for the next round
            if (!server.serviceRunning(adm(n)))
                server.createService(adm(n), true);
            if (!server.serviceRunning(web(n)))
                server.createService(web(n), true);
        }
    }
}

// An upgrade and a service action on one instance: the one that comes second leaves it alone.
TEST_F(MaintenanceSafetyTest, UpgradeAndServiceActionExcludeEachOther)
{
    makeInstances({1});
    test::createCustomerSchema(server.databasePath(1), {true, true, true});
    test::generateCustomers(server.databasePath(1), {200, 5, 2000});
    // The upgrade is held once it has the instance and has stopped its administration service.
    server.holdService(web(1), QStringLiteral("sc stop"));
    // The hold is registered before the start, otherwise the upgrade could pass its "sc stop"
    // before anything held it.
    std::unique_ptr<QProcess> upgrade(start({QStringLiteral("upgrade"), QStringLiteral("1"), QStringLiteral("3")}));
    ASSERT_TRUE(upgrade);
    ASSERT_TRUE(server.waitUntilHeld(web(1), *upgrade)) << upgrade->readAllStandardOutput().toStdString();
    // Runs to its end while the upgrade is still held, so the two overlap for certain and the
    // outcome does not depend on timing.
    const CtlRun lance = ctl(services("lance"));
    // Has to come before the wait below, as the upgrade cannot finish while its command is
    // unanswered.
    ASSERT_TRUE(server.release(web(1)));
    ASSERT_TRUE(upgrade->waitForFinished(120000));
    EXPECT_EQ(upgrade->exitCode(), 0) << upgrade->readAllStandardOutput().toStdString();
    EXPECT_EQ(lance.exitCode, 1) << lance.out.toStdString();
    EXPECT_TRUE(lance.out.startsWith(
        QStringLiteral("c0001 : une autre opération de maintenance est en cours sur cette instance (processus ")))
        << lance.out.toStdString();
    // The upgrade stops services through "sc" while the service action uses "net", so a "net" line
    // in the shared log would come from the refused command.
    for (const QString &command : server.commandsReceived())
        EXPECT_FALSE(command.startsWith(QStringLiteral("net "))) << "the service action did nothing: " << command.toStdString();
}

// The lock file of a dead run is taken over; the one an earlier version left in the instance
// folder goes.
TEST_F(MaintenanceSafetyTest, LockOfADeadProcessIsTakenOver)
{
    makeInstances({1});
    // The file is there with a process number in it, but no process holds a lock on it. Its mere
    // presence must not keep the run off the instance.
    server.writeFile(QStringLiteral("C:\\ProgramData\\tolvan-verif\\verrous\\c0001.lock"), "999999\n");
    test::writeTree(app(1), {{QStringLiteral(".tolvan-maintenance.lock"), "999999\n"}});
    const CtlRun r = ctl(kDeploy);
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString();
    // The expected tree has no .tolvan-maintenance.lock, so this comparison also covers the
    // removal of the old lock file.
    expectDeployed(1);
}

// Another process holding an instance's lock (here the test itself) keeps every command off the
// instance.
TEST_F(MaintenanceSafetyTest, ARunHoldingTheLockKeepsEveryCommandOff)
{
    makeInstances({1});
    // No command has run yet in this test, so the folder has to be made before it can be opened
    // and the lock taken in it.
    server.makeFolder(QStringLiteral("C:\\ProgramData\\tolvan-verif\\verrous"));
    int error = 0;
    QString holder;
    const platform::SafeFolder::Lock held
        = platform::SafeFolder::open(server.path(QStringLiteral("C:\\ProgramData\\tolvan-verif\\verrous")))
              .lock(QStringLiteral("c0001.lock"), error, holder);
    // The lock object stays in scope until the end of the test, so the three commands below all
    // meet a lock held by a living process.
    ASSERT_TRUE(held.held()) << error;
    const test::Tree before = test::readTree(app(1));
    for (const QStringList &args :
         {kDeploy, services("stop"), QStringList{QStringLiteral("upgrade"), QStringLiteral("1"), QStringLiteral("3")}}) {
        const CtlRun r = ctl(args);
        EXPECT_EQ(r.exitCode, 1) << r.out.toStdString();
        // The number in the message must be that of the test process, which shows that the refused
        // command reports the actual holder.
        EXPECT_TRUE(r.out.startsWith(
            QStringLiteral("c0001 : une autre opération de maintenance est en cours sur cette instance (processus ")
            + QString::number(QCoreApplication::applicationPid()) + QStringLiteral(") ; instance laissée telle quelle.\n")))
            << r.out.toStdString();
        if (args.first() != QStringLiteral("upgrade")) { // deploy and services end with their recap
            // A locked instance is counted as left alone and not as failed, although the exit code
            // is 1.
            EXPECT_TRUE(r.err.endsWith(QStringLiteral(" instances, 0 réussies, 0 en échec, 1 laissées (verrou)\n")))
                << r.err.toStdString();
        }
    }
    EXPECT_TRUE(server.commandsReceived().isEmpty());
    EXPECT_EQ(test::readTree(app(1)), before);
}

// A moment of a deployment over 1 to 3: the run is killed while a service command is held there.
struct KillPoint {
    const char *name;
    // Command and service together name one moment of the run: "net stop" on tolvanWeb001 falls
    // after the administration service has stopped and before the folders are exchanged.
    const char *command; // "net stop" or "net start"
    const char *service;
    int instance;       // the instance under way
    QStringList beside; // what the run has left beside that instance's folders by then
};

void PrintTo(const KillPoint &k, std::ostream *os) { *os << k.name; }

class KilledDeployment : public MaintenanceSafetyTest, public ::testing::WithParamInterface<KillPoint> {};

// SIGKILL (TerminateProcess on Windows) at a known moment of a deployment, then the same command
// again: every instance complete, nothing left beside its folders, every service running.
TEST_P(KilledDeployment, IsCompletedByRunningItAgain)
{
    const KillPoint &k = GetParam();
    const QStringList args{QStringLiteral("deploy"), QStringLiteral("1"), QStringLiteral("3")};
    makeInstances({1, 2, 3});
    const QString service = QString::fromUtf8(k.service);
    // Set before the start, so that the run cannot get past the chosen command.
    server.holdService(service, QString::fromUtf8(k.command));
    std::unique_ptr<QProcess> p(start(args));
    ASSERT_TRUE(p);
    ASSERT_TRUE(server.waitUntilHeld(service, *p)) << "the run ended before that moment:\n"
                                                   << p->readAllStandardOutput().toStdString();
    // Read while the run is held, when the folder cannot change under the check. It confirms that
    // the kill lands in the intended state.
    EXPECT_EQ(QDir(app(k.instance)).entryList({QStringLiteral(".tolvan-*")}, QDir::AllEntries | QDir::Hidden), k.beside);
    p->kill(); // SIGKILL, or TerminateProcess on Windows
    ASSERT_TRUE(p->waitForFinished(60000));
    EXPECT_EQ(p->exitStatus(), QProcess::CrashExit) << "the run was still going when it was killed";
    // The held command answers, as the service manager would once its caller is gone; on Windows
    // it has gone with its caller, unanswered.
    ASSERT_TRUE(server.release(service));

    // The second run starts again from instance 1 and meets mixed states. For
    // "secondInstancePrepared", instance 1 is already new, instance 2 has a prepared copy beside
    // its old folders and instance 3 is untouched, yet all three must end up the same.
    const CtlRun again = ctl(args);
    EXPECT_EQ(again.exitCode, 0) << again.out.toStdString() << again.err.toStdString();
    for (const int n : {1, 2, 3})
        expectDeployed(n);
}

// The new version is laid beside the instance before the first service stops, so a kill up to the
// second stop finds the old folders still in place.
const QStringList kPrepared{QStringLiteral(".tolvan-maj")};
// Listed in name order, because entryList sorts by name and the test compares the lists element by
// element.
const QStringList kExchanged{QStringLiteral(".tolvan-ancien"), QStringLiteral(".tolvan-maj")};

// The points follow the sequence for one instance: prepare, stop Adm, stop Web, exchange the
// folders, start Adm, start Web. Both leftovers are still expected during the last start, so they
// are cleared only after the services have been started.
INSTANTIATE_TEST_SUITE_P(MaintenanceSafetyTest, KilledDeployment,
                         ::testing::Values(KillPoint{"newVersionPrepared", "net stop", "tolvanAdm001", 1, kPrepared},
                                           KillPoint{"betweenTheTwoStops", "net stop", "tolvanWeb001", 1, kPrepared},
                                           KillPoint{"foldersExchanged", "net start", "tolvanAdm001", 1, kExchanged},
                                           KillPoint{"betweenTheTwoStarts", "net start", "tolvanWeb001", 1, kExchanged},
                                           KillPoint{"secondInstancePrepared", "net stop", "tolvanAdm002", 2, kPrepared},
                                           KillPoint{"lastCommandOfTheRun", "net start", "tolvanWeb003", 3, kExchanged}),
                         [](const auto &info) { return std::string(info.param.name); });

struct ExitCase {
    const char *name;
    std::function<void(const MaintenanceSafetyTest &t, const test::TempServer &s)> layout;
    QStringList args;
    int exitCode;
    const char *lastError; // the last line on standard error, or ""
};

void PrintTo(const ExitCase &c, std::ostream *os) { *os << c.name; }

class ExitCodeTest : public MaintenanceSafetyTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ExitCodeTest, ScriptsCanTrustTheExitCode)
{
    makeInstances({1, 2});
    server.makeFolder(QStringLiteral("D:\\Apache24\\htdocs\\retour"));
    GetParam().layout(*this, server);
    const CtlRun r = ctl(GetParam().args);
    EXPECT_EQ(r.exitCode, GetParam().exitCode) << r.out.toStdString() << r.err.toStdString();
    // Skipping empty parts drops the piece after the final newline, so last() is a line with text.
    QStringList err = r.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (!err.isEmpty() && err.last().startsWith(QStringLiteral("Bilan : "))) // deploy's and services' recap comes last
        err.removeLast();
    // An empty lastError leaves standard error unchecked for that case; it does not require it to
    // be empty.
    if (*GetParam().lastError != '\0') {
        // With no lines the index is -1, for which value() returns an empty string, so the test
        // fails with a readable comparison instead of an out-of-range access.
        EXPECT_EQ(err.value(err.size() - 1), QString::fromUtf8(GetParam().lastError));
    }
}

// Four codes are covered: 0 for success, 1 for a run that stopped, 3 for a run that finished with
// failed steps and 64 for wrong usage. "runStoppedOnAFailure" asks for instances 1 to 3 while only
// 1 and 2 exist.
INSTANTIATE_TEST_SUITE_P(
    MaintenanceSafetyTest, ExitCodeTest,
    ::testing::Values(
        ExitCase{
            "everyStepSucceeded", [](const auto &, const auto &) {}, {QStringLiteral("deploy"), QStringLiteral("1-2")}, 0, ""},
        ExitCase{"runStoppedOnAFailure",
                 [](const auto &, const auto &) {},
                 {QStringLiteral("deploy"), QStringLiteral("1"), QStringLiteral("3")},
                 1,
                 ""},
        ExitCase{"webServiceLeftStopped",
                 [](const auto &, const auto &s) {
                     // Whether the web service starts depends on a setting read from the database.
                     // With instance 2's file overwritten by plain text that setting cannot be
                     // read, which gives the one failed step.
                     QFile db(s.databasePath(2));
                     ASSERT_TRUE(db.open(QIODevice::WriteOnly | QIODevice::Truncate));
                     db.write("not a database, not at all");
                 },
                 {QStringLiteral("deploy"), QStringLiteral("1"), QStringLiteral("2")},
                 3,
                 "Exécution terminée avec 1 étape(s) en échec."},
        ExitCase{"commandFailedTwice", [](const auto &, const auto &s) { s.failService(web(1), true); }, services("redemAdmWeb"),
                 3, "Exécution terminée avec 2 étape(s) en échec."},
        ExitCase{
            "pageNotWritten",
            [](const auto &, const auto &s) { QDir(s.path(QStringLiteral("D:\\Apache24\\htdocs\\retour"))).removeRecursively(); },
            {QStringLiteral("services"), QStringLiteral("1-2"), QStringLiteral("majPageRetour")},
            3,
            "Exécution terminée avec 2 étape(s) en échec."},
        ExitCase{"wrongUsage",
                 [](const auto &, const auto &) {},
                 {QStringLiteral("deploy"), QStringLiteral("1"), QStringLiteral("--bogus")},
                 64,
                 ""}),
    [](const auto &info) { return std::string(info.param.name); });

// A dry run changes nothing: no file, no service command, no lock.
TEST_F(MaintenanceSafetyTest, DryRunChangesNothing)
{
    makeInstances({1, 2});
    server.makeFolder(QStringLiteral("D:\\Apache24\\htdocs\\retour"));
    // Gives SupAncienDb a file that a real run would have to deal with; without it, an unchanged
    // tree would prove little for that action.
    test::writeTree(app(1), {{QStringLiteral("db/copy.rsd"), "copy"}});
    // The whole drive root is read, not just the instances, so a lock file created under
    // ProgramData would show as a difference.
    const test::Tree before = test::readTree(server.root());
    const QStringList commandsBefore = server.commandsReceived();
    // The option is placed last in some lists and before the instance range in one, so its
    // position is covered as well.
    for (const QStringList &args :
         {QStringList{QStringLiteral("deploy"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("--dry-run")},
          QStringList{QStringLiteral("services"), QStringLiteral("--dry-run"), QStringLiteral("1-2"),
                      QStringLiteral("redemAdmWeb")},
          QStringList{QStringLiteral("services"), QStringLiteral("1-2"), QStringLiteral("SupAncienDb"),
                      QStringLiteral("--dry-run")},
          QStringList{QStringLiteral("services"), QStringLiteral("1-2"), QStringLiteral("majPageRetour"),
                      QStringLiteral("--dry-run")}}) {
        const CtlRun r = ctl(args);
        EXPECT_EQ(r.exitCode, 0) << args.join(QLatin1Char(' ')).toStdString() << r.err.toStdString();
        EXPECT_TRUE(r.out.endsWith(QStringLiteral("Simulation : rien n'a été modifié.\n"))) << r.out.toStdString();
        // Compared after each command, so a difference is reported with the arguments that caused
        // it.
        EXPECT_EQ(test::readTree(server.root()), before) << args.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(server.commandsReceived(), commandsBefore);
    }
    // In the order of the real run, sizes in the usual units.
    test::writeTree(app(1), {{QStringLiteral("admServer/big.bin"), QByteArray(3 * 1024 * 1024 - 7, 'x')}});
    // The folder now holds the instance's own 7-byte admServer.exe and a file of 3 * 1024 * 1024 -
    // 7 bytes, exactly 3 * 1024 * 1024 together, hence "3,0 Mo". It is written after the
    // comparisons above, which need the tree as it was.
    const CtlRun deploy = ctl({QStringLiteral("deploy"), QStringLiteral("1-1"), QStringLiteral("--dry-run")});
    qsizetype previous = -1;
    for (const QString &expected :
         {QStringLiteral("c0001 : verrou ") + server.path(QStringLiteral("C:\\ProgramData\\tolvan-verif\\verrous\\c0001.lock")),
          QStringLiteral("c0001 : net stop tolvanAdm001"),
          QStringLiteral("c0001 : suppression de ") + app(1, QStringLiteral("admServer"))
              + QStringLiteral(" (2 fichiers, 1 dossiers, 3,0 Mo)"),
          QStringLiteral("c0001 : copie de ") + QDir::toNativeSeparators(source() + QStringLiteral("/admServer"))
              + QStringLiteral(" vers ") + app(1, QStringLiteral("admServer"))
              + QStringLiteral(" (2 fichiers, 2 dossiers, 14 octets)"),
          QStringLiteral("c0001 : net start tolvanWeb001 si reglageMagasin.servWeb vaut 1")}) {
        // The added newline makes the expected text reach the end of its line, so a longer size or
        // path does not match. A missing line gives -1, which is never greater than previous, not
        // even for the first one.
        const qsizetype at = deploy.out.indexOf(expected + QLatin1Char('\n'));
        EXPECT_GT(at, previous) << deploy.out.toStdString() << "\nexpected next: " << expected.toStdString();
        // Keeps the furthest position found. If a line is missing after one at 40, previous stays
        // 40 instead of falling to -1, and the lines that follow are still checked for order.
        previous = std::max(previous, at);
    }
}

} // namespace
} // namespace tolvan
