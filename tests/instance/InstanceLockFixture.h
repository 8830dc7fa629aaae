#pragma once
#include "app/App.h"
#include "app/LineEnd.h"
#include "deploy/threadMaint.h"
#include "instance/InstanceLayout.h"
#include "instance/InstanceWorker.h"
#include "platform/SafeFolder.h"
#include "services/threadService.h"
#include "support/CustomerDatabase.h"
#include "support/MockClock.h"
#include "support/QtPrinters.h"
#include "support/RecordingRunner.h"
#include "support/ScopedOverride.h"
#include "support/TempServer.h"
#include "support/TreeFiles.h"
#include "upgrade/threadSpecial.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>

// The fixture of the maintenance lock's tests: instances under a temporary drive root, service
// commands to a recorder, waits that cost nothing, a source tree for deployments, and a folder
// outside the drive root that must stay as it is.
namespace tolvan::test {

inline QString instanceCode(std::int64_t n) { return QStringLiteral("c%1").arg(n, 4, 10, QLatin1Char('0')); }
inline QString ownPid() { return QString::number(QCoreApplication::applicationPid()); }

inline const QString kOldLock = QStringLiteral(".tolvan-maintenance.lock");

// Holds an instance as a run does, until its run ends.
class HoldingRun : public InstanceWorker {
protected:
    void Run() override {}
};

// A run of the command line or of the window: "deploy", "services_<action>", "upgrade_<step>",
// with "_simulation" at the end for a dry run.
inline std::unique_ptr<InstanceWorker> makeRun(const std::string &kind, std::int64_t first, std::int64_t last)
{
    const QString k = QString::fromStdString(kind);
    std::unique_ptr<InstanceWorker> worker;
    if (k.startsWith(QStringLiteral("deploy")))
        worker = std::make_unique<threadMaint>(first, last);
    else if (k.startsWith(QStringLiteral("services_")))
        worker = std::make_unique<threadService>(first, last, k.section(QLatin1Char('_'), 1, 1));
    else
        worker = std::make_unique<threadSpecial>(first, k.section(QLatin1Char('_'), 1, 1).toLongLong());
    worker->simulation = k.endsWith(QStringLiteral("_simulation"));
    return worker;
}

// An earlier version's lock file in instance 1, laid out by the case; whether a run of that
// version holds it; and whether it is still there after the new lock is taken.
class InstanceLock;
struct OldLockCase {
    const char *name;
    std::function<void(const InstanceLock &t)> layout;
    bool heldByAnEarlierRun;
    bool stays;
};

inline void PrintTo(const OldLockCase &c, std::ostream *os) { *os << c.name; }

class InstanceLock : public ::testing::Test {
public:
    [[nodiscard]] QString app(std::int64_t n, const QString &rel = {}) const
    {
        return server.path(QStringLiteral("D:\\apps\\") + instanceCode(n)) + (rel.isEmpty() ? QString() : QLatin1Char('/') + rel);
    }
    [[nodiscard]] QString dbFolder(std::int64_t n) const { return server.path(QStringLiteral("D:\\appsDb\\") + instanceCode(n)); }
    [[nodiscard]] QString locks(const QString &rel = {}) const
    {
        return server.path(
            QStringLiteral("C:\\ProgramData\\tolvan-verif\\verrous")
            + (rel.isEmpty() ? QString() : QLatin1Char('\\') + QString(rel).replace(QLatin1Char('/'), QLatin1Char('\\'))));
    }
    [[nodiscard]] QString outside() const { return m_outsideDir.path() + QStringLiteral("/elsewhere"); }

protected:
    void SetUp() override
    {
        App().reset();
        m_oldCurrent = QDir::currentPath();
        QDir::setCurrent(m_work.path()); // a deployment's source is ./source
        writeNewVersion(m_work.path());
        writeTree(outside(), {{QStringLiteral("precious.txt"), "keep me"}});
        m_outsideBefore = readTree(outside());
    }
    void TearDown() override
    {
        EXPECT_EQ(readTree(outside()), m_outsideBefore) << "nothing outside the drive root changes";
        QDir::setCurrent(m_oldCurrent);
        App().reset();
    }

    // Instances with their services running, their db, backup and envoi folders, and a database
    // that the upgrade steps can work on (before step 1 without withNumCompte).
    void makeInstances(std::initializer_list<std::int64_t> numbers, bool withNumCompte = true)
    {
        server.makeFolder(QStringLiteral("D:\\Apache24\\htdocs\\retour"));
        for (const std::int64_t n : numbers) {
            server.makeInstance(n);
            for (const char *sub : {"db", "backup", "envoi"})
                writeTree(app(n, QString::fromLatin1(sub)), {{QStringLiteral("old.txt"), "old"}});
            CustomerSchema schema;
            schema.withNumCompte = withNumCompte;
            createCustomerSchema(server.databasePath(n), schema);
            services.createService(layout::admServiceName(n), true);
            services.createService(layout::webServiceName(n), true);
        }
    }

    // Both folders of an instance, contents included.
    [[nodiscard]] Tree instanceTrees(std::int64_t n) const
    {
        Tree both;
        const Tree a = readTree(app(n));
        for (auto it = a.begin(); it != a.end(); ++it)
            both.insert(QStringLiteral("apps/") + it.key(), it.value());
        const Tree d = readTree(dbFolder(n));
        for (auto it = d.begin(); it != d.end(); ++it)
            both.insert(QStringLiteral("appsDb/") + it.key(), it.value());
        return both;
    }

    [[nodiscard]] bool oldLockThere() const
    {
        const QFileInfo info(app(1, kOldLock));
        return info.exists() || info.isSymLink();
    }

    static QStringList lines()
    {
        QString text = App().takeResultat();
        text.chop(kLineEnd.size());
        return text.isEmpty() ? QStringList{} : text.split(kLineEnd);
    }

    // The instance is taken (or left alone because a run of the earlier version holds the old
    // file), and the old file goes or stays as the case says.
    void expectOldLock(const OldLockCase &c)
    {
        makeInstances({1});
        c.layout(*this);
        ASSERT_TRUE(oldLockThere());
        int error = 0;
        QString holder;
        platform::SafeFolder::Lock earlier; // held as a run of the earlier version holds it
        if (c.heldByAnEarlierRun)
            earlier = platform::SafeFolder::open(app(1)).lock(kOldLock, error, holder);
        ASSERT_EQ(earlier.held(), c.heldByAnEarlierRun);

        HoldingRun run;
        run.definitDossiers(1);
        EXPECT_EQ(run.instanceRefusee(), c.heldByAnEarlierRun);
        if (c.heldByAnEarlierRun)
            EXPECT_EQ(lines(), QStringList{layout::lockedLine(QStringLiteral("c0001"), ownPid())});
        else
            EXPECT_EQ(lines(), QStringList{});
        EXPECT_EQ(oldLockThere(), c.stays);
        // A refused instance does not keep the new lock.
        const platform::SafeFolder::Lock again
            = platform::SafeFolder::open(locks()).lock(QStringLiteral("c0001.lock"), error, holder);
        EXPECT_EQ(again.held(), c.heldByAnEarlierRun);
    }

    TempServer server;
    RecordingRunner services;
    ScopedOverride<platform::CommandRunner *> shell{&platform::setCommandRunner, &services};
    MockClock clock;
    QTemporaryDir m_work;
    QTemporaryDir m_outsideDir;
    QString m_oldCurrent;
    Tree m_outsideBefore;
};

} // namespace tolvan::test
