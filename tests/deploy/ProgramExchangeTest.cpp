// The exchange of an instance's program folders ended after each of its steps, as a kill would end
// the run: resuming leaves the instance whole (the old version, or the new one once the exchange
// had begun), and deploying again leaves the new version with nothing beside it.
#include "deploy/ProgramExchange.h"
#include "support/QtPrinters.h"
#include "support/ScopedOverride.h"
#include "support/TreeFiles.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tolvan::deploy {
namespace {
using platform::SafeFolder;
using Step = ProgramExchange::Step;
using test::Tree;

const Tree kSource{
    {QStringLiteral("admServer/admServer.exe"), "new adm"}, {QStringLiteral("admServer/lib/runtime.dll"), "dll"},
    {QStringLiteral("admClient/js/app.js"), "new js"},      {QStringLiteral("admClient/js/vendor/lib.js"), "lib"},
    {QStringLiteral("shared/shared.txt"), "new shared"},    {QStringLiteral("custServer/admServer.exe"), "new cust"}};
const Tree kOld{{QStringLiteral("admServer/admServer.exe"), "old adm"},
                {QStringLiteral("admClient/index.html"), "client"},
                {QStringLiteral("admClient/js/app.js"), "old js"},
                {QStringLiteral("custServer/admServer.exe"), "old cust"}};
const QString kOwnSharedFile = QStringLiteral("shared/shared.txt");
const QByteArray kOwnShared = "shared of the instance";

// The whole instance folder, hidden entries and empty folders included: nothing else beside it.
Tree oldVersion(bool sharedMissing)
{
    Tree tree = kOld;
    if (!sharedMissing)
        tree.insert(kOwnSharedFile, kOwnShared);
    return tree;
}

Tree newVersion(bool sharedMissing)
{
    Tree tree = kSource;
    tree.insert(QStringLiteral("admClient/index.html"), "client");
    if (!sharedMissing)
        tree.insert(kOwnSharedFile, kOwnShared); // never replaced
    return tree;
}

// What the step hook throws to end a run where it stands.
struct Killed {};

struct At {
    Step step;
    const char *folder; // nullptr: nowhere
};

ProgramExchange::StepHook killAt(const At &at)
{
    return [at](Step step, const QString &name) {
        if (step == at.step && name == QLatin1String(at.folder))
            throw Killed{};
    };
}

struct KillCase {
    const char *name;
    bool sharedMissing; // the instance has no shared folder of its own: the new one goes in
    At killed;          // the deployment ends after this step
    At killedAgain;     // then the resume, too, ends after this one
    bool resumedToNew;  // the resume leaves the new version, otherwise the old one
    bool completes;     // the resume finds the exchange cut and finishes it
};

void PrintTo(const KillCase &c, std::ostream *os) { *os << c.name; }

class KilledExchange : public ::testing::TestWithParam<KillCase> {
protected:
    void SetUp() override
    {
        test::writeTree(m_dir.filePath(QStringLiteral("source")), kSource);
        test::writeTree(instancePath(), oldVersion(GetParam().sharedMissing));
    }

    [[nodiscard]] QString instancePath() const { return m_dir.filePath(QStringLiteral("c0001")); }

    // The exchange as a deployment makes it, services aside: what a killed run left first, then
    // the new version prepared, put in place and the old one removed.
    void deploy() const
    {
        const SafeFolder instance = SafeFolder::open(instancePath());
        const SafeFolder source = SafeFolder::open(m_dir.filePath(QStringLiteral("source")));
        const SafeFolder sourceAdmClient = source.child(QStringLiteral("admClient"));
        const ProgramExchange exchange(instance);
        if (exchange.leftovers()) {
            ASSERT_EQ(exchange.resume().cleaned.error, 0);
        }
        // As the deployment does: a new shared folder only where the instance has none.
        const bool withShared = instance.kind(QStringLiteral("shared")) == SafeFolder::Kind::Missing;
        ASSERT_EQ(exchange.prepare(source, sourceAdmClient, withShared, {}).error, 0);
        for (const Program program : ProgramExchange::kRetired)
            ASSERT_EQ(exchange.retire(program), 0) << programName(program).toStdString();
        for (const Program program : ProgramExchange::kInstalled) {
            if (program != Program::Shared || withShared) {
                ASSERT_EQ(exchange.install(program), 0) << programName(program).toStdString();
            }
        }
        ASSERT_EQ(exchange.clean().error, 0);
    }

    [[nodiscard]] ProgramExchange::Resumed resume() const
    {
        const SafeFolder instance = SafeFolder::open(instancePath());
        return ProgramExchange(instance).resume();
    }

    QTemporaryDir m_dir;
};

TEST_P(KilledExchange, ResumingLeavesTheInstanceWholeAndDeployingAgainTheNewVersion)
{
    const KillCase &c = GetParam();
    {
        const test::ScopedOverride hook(&ProgramExchange::setStepHook, killAt(c.killed));
        EXPECT_THROW(deploy(), Killed) << "the step is never reached";
    }
    if (c.killedAgain.folder != nullptr) {
        const test::ScopedOverride hook(&ProgramExchange::setStepHook, killAt(c.killedAgain));
        EXPECT_THROW(static_cast<void>(resume()), Killed) << "the resume never reaches the step";
    }

    const ProgramExchange::Resumed resumed = resume();
    EXPECT_EQ(resumed.error, 0);
    EXPECT_EQ(resumed.cleaned.error, 0);
    EXPECT_EQ(resumed.completed, c.completes);
    EXPECT_EQ(test::readTree(instancePath()), c.resumedToNew ? newVersion(c.sharedMissing) : oldVersion(c.sharedMissing));

    deploy();
    EXPECT_EQ(test::readTree(instancePath()), newVersion(c.sharedMissing));
}

constexpr At kNowhere{Step::Copied, nullptr};

INSTANTIATE_TEST_SUITE_P(
    ProgramExchange, KilledExchange,
    ::testing::Values(
        KillCase{"copiedAdmServer", false, {Step::Copied, "admServer"}, kNowhere, false, false},
        KillCase{"copiedJs", false, {Step::Copied, "js"}, kNowhere, false, false},
        KillCase{"copiedShared", true, {Step::Copied, "shared"}, kNowhere, false, false},
        KillCase{"copiedCustServer", false, {Step::Copied, "custServer"}, kNowhere, false, false},
        KillCase{"prepared", false, {Step::Prepared, ".tolvan-maj"}, kNowhere, false, false},
        KillCase{"retiredAdmServer", false, {Step::Retired, "admServer"}, kNowhere, true, true},
        KillCase{"retiredJs", false, {Step::Retired, "js"}, kNowhere, true, true},
        KillCase{"retiredCustServer", false, {Step::Retired, "custServer"}, kNowhere, true, true},
        KillCase{"installedAdmServer", false, {Step::Installed, "admServer"}, kNowhere, true, true},
        KillCase{"installedJs", false, {Step::Installed, "js"}, kNowhere, true, true},
        KillCase{"installedShared", true, {Step::Installed, "shared"}, kNowhere, true, true},
        KillCase{"installedCustServer", false, {Step::Installed, "custServer"}, kNowhere, true, false},
        KillCase{"removedOldFolders", false, {Step::Removed, ".tolvan-ancien"}, kNowhere, true, false},
        KillCase{"removedPreparedFolder", false, {Step::Removed, ".tolvan-maj"}, kNowhere, true, false},
        KillCase{"killedAgainWhileResuming", true, {Step::Retired, "js"}, {Step::Installed, "admServer"}, true, true},
        KillCase{"killedAgainOnceResumed", false, {Step::Retired, "custServer"}, {Step::Removed, ".tolvan-maj"}, true, false}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace tolvan::deploy
