// The maintenance lock of an instance lives in the program's own folder
// (C:\ProgramData\tolvan-verif\verrous): the runs exclude each other through it and leave nothing
// of the program's in the instances' folders.
#include "instance/InstanceLockFixture.h"

#include <QDirIterator>
#include <algorithm>
#include <map>
#include <vector>

namespace tolvan::test {
namespace {

TEST_F(InstanceLock, IsTakenInTheProgramsOwnFolderMadeWhenMissing)
{
    makeInstances({351});
    ASSERT_FALSE(QFileInfo::exists(server.path(QStringLiteral("C:\\"))));
    const Tree before = instanceTrees(351);
    HoldingRun run;
    run.definitDossiers(351);
    EXPECT_EQ(run.resultat, 1) << lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(layout::lockFile(QStringLiteral("c0351")).nativePath(), locks(QStringLiteral("c0351.lock")));
    EXPECT_EQ(readFile(locks(QStringLiteral("c0351.lock"))), ownPid().toLatin1() + '\n');
    EXPECT_EQ(instanceTrees(351), before);
}

// One run holds the instance (a window's worker or another command); every other run, dry runs
// included, leaves it alone with its line and does nothing; once the first has ended, the same
// run goes through.
class ExcludedRun : public InstanceLock, public ::testing::WithParamInterface<std::string> {};

TEST_P(ExcludedRun, LeavesTheInstanceAloneWhileAnotherRunHoldsIt)
{
    makeInstances({1});
    const Tree before = instanceTrees(1);
    HoldingRun holder;
    holder.definitDossiers(1);
    ASSERT_EQ(holder.resultat, 1);
    {
        const auto run = makeRun(GetParam(), 1, 1);
        run->runHere();
        EXPECT_EQ(run->resultat, 2);
        EXPECT_TRUE(run->instanceRefusee());
    }
    const QStringList l = lines();
    EXPECT_EQ(l.value(0), QStringLiteral("c0001 : une autre opération de maintenance est en cours sur cette instance (processus ")
                              + ownPid() + QStringLiteral(") ; instance laissée telle quelle."))
        << l.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(services.commandsReceived().isEmpty());
    EXPECT_EQ(instanceTrees(1), before);

    holder.runHere(); // its run ends, and its lock with it
    const auto again = makeRun(GetParam(), 1, 1);
    again->runHere();
    EXPECT_FALSE(again->instanceRefusee()) << lines().join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(InstanceLock, ExcludedRun,
                         ::testing::Values("deploy", "services_stop", "services_supprSauv", "services_SupAncienDb", "upgrade_3",
                                           "deploy_simulation", "services_redemAdmWeb_simulation"));

TEST_F(InstanceLock, DryRunMakesNoFolder)
{
    makeInstances({1});
    const auto run = makeRun("deploy_simulation", 1, 1);
    run->runHere();
    EXPECT_EQ(run->resultat, 1) << lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(QFileInfo::exists(server.path(QStringLiteral("C:\\"))));
}

// The lock file that earlier versions kept in the instance folder: removed once the new lock is
// held and nobody holds it; a run of an earlier version still holding it keeps the instance;
// whatever else stands at its name is not the program's and stays.
class OldLock : public InstanceLock, public ::testing::WithParamInterface<OldLockCase> {};

TEST_P(OldLock, GoesWhenItIsAnUnheldFileOfOneName) { expectOldLock(GetParam()); }

INSTANTIATE_TEST_SUITE_P(InstanceLock, OldLock,
                         ::testing::Values(OldLockCase{"fileOfADeadRun",
                                                       [](const auto &t) {
                                                           writeTree(t.app(1), {{kOldLock, "999999\n"}});
                                                       },
                                                       false, false},
                                           OldLockCase{"heldByARunOfAnEarlierVersion",
                                                       [](const auto &t) {
                                                           writeTree(t.app(1), {{kOldLock, "1\n"}});
                                                       },
                                                       true, true},
                                           OldLockCase{"folder",
                                                       [](const auto &t) {
                                                           writeTree(t.app(1, kOldLock), {{QStringLiteral("kept.txt"), "kept"}});
                                                       },
                                                       false, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// Every entry under folder (files, folders, links, never followed), the contents of the
// subfolders named in written left out.
QStringList listing(const QString &folder, const QStringList &written = {})
{
    QStringList names;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString rel = QDir(folder).relativeFilePath(it.next());
        if (std::none_of(written.begin(), written.end(), [&](const QString &w) { return rel.startsWith(w + QLatin1Char('/')); }))
            names << rel;
    }
    names.sort();
    return names;
}

// After each run, the instances' folders hold nothing that was not there before, except what the
// run is there to write: the program folders a deployment puts in place, the copy of the
// database an upgrade makes in the instance's backup folder. An earlier version's lock file is
// gone from every instance the run went through.
class NothingLeft : public InstanceLock, public ::testing::WithParamInterface<std::string> {};

TEST_P(NothingLeft, InTheInstanceFoldersAfterTheRun)
{
    const std::string &kind = GetParam();
    const bool upgrade = kind.starts_with("upgrade_");
    makeInstances({1, 2}, kind != "upgrade_1");
    const std::vector<std::int64_t> through = upgrade ? std::vector<std::int64_t>{1} : std::vector<std::int64_t>{1, 2};
    QStringList written;
    if (kind == "deploy")
        written = {QStringLiteral("admServer"), QStringLiteral("admClient/js"), QStringLiteral("custServer"),
                   QStringLiteral("shared")};
    if (upgrade)
        written = {QStringLiteral("backup")};
    std::map<std::int64_t, QStringList> appBefore;
    std::map<std::int64_t, QStringList> dbBefore;
    for (const std::int64_t n : {1, 2}) {
        writeTree(app(n), {{kOldLock, "999999\n"}});
        appBefore[n] = listing(app(n), written);
        dbBefore[n] = listing(dbFolder(n));
    }

    const auto run = makeRun(kind, 1, 2);
    run->runHere();
    const QString report = lines().join(QLatin1Char('\n'));
    EXPECT_EQ(run->resultat, 1) << report.toStdString();

    for (const std::int64_t n : {1, 2}) {
        const bool went = std::find(through.begin(), through.end(), n) != through.end();
        QStringList added;
        for (const QString &entry : listing(app(n), written))
            if (!appBefore[n].contains(entry))
                added << QStringLiteral("apps/") + entry;
        for (const QString &entry : listing(dbFolder(n)))
            if (!dbBefore[n].contains(entry))
                added << QStringLiteral("appsDb/") + entry;
        EXPECT_TRUE(added.isEmpty()) << n << ": " << added.join(QLatin1Char(' ')).toStdString() << '\n' << report.toStdString();
        EXPECT_EQ(QFileInfo::exists(app(n, kOldLock)), !went) << n;
        EXPECT_EQ(QFileInfo::exists(locks(instanceCode(n) + QStringLiteral(".lock"))), went) << n << " went through the lock";
    }
}

std::vector<std::string> everyRun()
{
    std::vector<std::string> kinds{"deploy"};
    for (const QString &action : threadService::actionsConnues())
        kinds.push_back("services_" + action.toStdString());
    for (const char *step : {"upgrade_1", "upgrade_2", "upgrade_3", "upgrade_4"})
        kinds.emplace_back(step);
    return kinds;
}

INSTANTIATE_TEST_SUITE_P(InstanceLock, NothingLeft, ::testing::ValuesIn(everyRun()), [](const auto &info) { return info.param; });

} // namespace
} // namespace tolvan::test
