// The way to the maintenance lock, under the same rules as every path of the layout: no link
// anywhere on it, and a lock file of one name. POSIX links and hard links.
#include "instance/InstanceLockFixture.h"

#include <QFile>
#include <tuple>
#include <unistd.h>

namespace tolvan::test {
namespace {

void linkAt(const QString &path, const QString &target)
{
    QDir().mkpath(QFileInfo(path).path());
    ASSERT_TRUE(QFile::link(target, path)) << path.toStdString();
}

void hardLinkAt(const QString &path, const QString &target)
{
    QDir().mkpath(QFileInfo(path).path());
    ASSERT_EQ(::link(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()), 0) << path.toStdString();
}

// A link or a file in place of one of the lock's folders, a lock file that is a link or has a
// second name: the instance is refused with its line, and nothing is done on it.
struct LockWay {
    const char *name;
    std::function<void(const InstanceLock &t, const QString &root)> layout;
    const char *refused; // the line, "%ROOT%" standing for the drive root
};

void PrintTo(const LockWay &c, std::ostream *os) { *os << c.name; }

const LockWay kLockWays[] = {
    {"programDataIsALink",
     [](const auto &t, const QString &root) { linkAt(root + QStringLiteral("/C/ProgramData"), t.outside()); },
     "%ROOT%/C/ProgramData : lien symbolique refusé ; instance laissée telle quelle."},
    {"programFolderIsALink",
     [](const auto &t, const QString &root) { linkAt(root + QStringLiteral("/C/ProgramData/tolvan-verif"), t.outside()); },
     "%ROOT%/C/ProgramData/tolvan-verif : lien symbolique refusé ; instance laissée telle quelle."},
    {"lockFolderIsALink", [](const auto &t, const QString &) { linkAt(t.locks(), t.outside()); },
     "%ROOT%/C/ProgramData/tolvan-verif/verrous : lien symbolique refusé ; instance laissée telle quelle."},
    {"lockFolderIsAFile",
     [](const auto &, const QString &root) {
         writeTree(root + QStringLiteral("/C/ProgramData/tolvan-verif"), {{QStringLiteral("verrous"), "a file"}});
     },
     "%ROOT%/C/ProgramData/tolvan-verif/verrous : n'est pas un dossier ; instance laissée telle quelle."},
    {"lockFileIsALink",
     [](const auto &t, const QString &) {
         linkAt(t.locks(QStringLiteral("c0001.lock")), t.outside() + QStringLiteral("/precious.txt"));
     },
     "%ROOT%/C/ProgramData/tolvan-verif/verrous/c0001.lock : lien symbolique refusé ; instance laissée telle quelle."},
    {"lockFileHasASecondName",
     [](const auto &t, const QString &) {
         hardLinkAt(t.locks(QStringLiteral("c0001.lock")), t.outside() + QStringLiteral("/precious.txt"));
     },
     "%ROOT%/C/ProgramData/tolvan-verif/verrous/c0001.lock : inaccessible (Too many links) ; instance laissée telle quelle."},
};

class RefusedLockWay : public InstanceLock, public ::testing::WithParamInterface<std::tuple<LockWay, std::string>> {};

TEST_P(RefusedLockWay, RefusesTheInstanceAndDoesNothing)
{
    const auto &[way, kind] = GetParam();
    makeInstances({1});
    way.layout(*this, server.root());
    const Tree before = instanceTrees(1);
    const auto run = makeRun(kind, 1, 1);
    run->runHere();
    EXPECT_EQ(run->resultat, 2);
    EXPECT_TRUE(run->instanceRefusee());
    const QStringList l = lines();
    EXPECT_EQ(l.value(0), QString::fromUtf8(way.refused).replace(QStringLiteral("%ROOT%"), server.root()))
        << l.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(services.commandsReceived().isEmpty());
    EXPECT_EQ(instanceTrees(1), before);
}

INSTANTIATE_TEST_SUITE_P(InstanceLock, RefusedLockWay,
                         ::testing::Combine(::testing::ValuesIn(kLockWays),
                                            ::testing::Values("deploy", "services_lance", "services_supprSauv", "upgrade_3")),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param);
                         });

// A dry run looks without making anything, and refuses a link on the way as the run would.
TEST_F(InstanceLock, DryRunRefusesALinkOnTheWay)
{
    makeInstances({1});
    linkAt(server.root() + QStringLiteral("/C/ProgramData/tolvan-verif"), outside());
    const auto run = makeRun("deploy_simulation", 1, 1);
    run->runHere();
    EXPECT_TRUE(run->instanceRefusee());
    EXPECT_EQ(lines(), QStringList{server.root()
                                   + QStringLiteral("/C/ProgramData/tolvan-verif : lien symbolique refusé ; instance laissée "
                                                    "telle quelle.")});
}

// Links at the earlier version's lock name lead elsewhere: neither they nor what they lead to
// are touched.
class OldLockLink : public InstanceLock, public ::testing::WithParamInterface<OldLockCase> {};

TEST_P(OldLockLink, IsLeftAsItIs) { expectOldLock(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    InstanceLock, OldLockLink,
    ::testing::Values(
        OldLockCase{"hardLinkToAFileElsewhere",
                    [](const auto &t) { hardLinkAt(t.app(1, kOldLock), t.outside() + QStringLiteral("/precious.txt")); }, false,
                    true},
        OldLockCase{"symbolicLink",
                    [](const auto &t) { linkAt(t.app(1, kOldLock), t.outside() + QStringLiteral("/precious.txt")); }, false,
                    true}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace tolvan::test
