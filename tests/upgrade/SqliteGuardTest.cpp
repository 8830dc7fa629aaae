// SQLite's files of an instance database are opened only through the guard
// (platform/SqliteGuard.h).
#include "support/QtPrinters.h"
#include "upgrade/UpgradeFixture.h"

#include "platform/SqliteGuard.h"

#include <thread>

namespace tolvan {
namespace {
using namespace test;

// The same file layer lets a database with one name, its journal and its WAL work as before.
TEST_F(UpgradeWorker, GuardedConnectionsWorkAsBefore)
{
    createCustomerSchema(m_db, {true, true, true});
    fillBaseData(m_db, {true, true, true});
    ASSERT_EQ(run(3, false), 1);
    execSql(m_db, QStringLiteral("PRAGMA journal_mode=WAL"));
    ASSERT_EQ(run(4, true), 1);
    EXPECT_EQ(queryText(m_db, QStringLiteral("SELECT count(*) FROM client WHERE uuid=''")), QStringLiteral("0"));
    EXPECT_EQ(dumpRows(m_backup, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok\n"));
}

// A refusal is told to the thread whose open was refused, once, and goes with that thread: a
// thread that ends with one left frees it (the Windows build once freed it twice there, which
// Wine's heap checks caught at the end of an upgrade's worker).
TEST(SqliteGuard, ARefusalBelongsToItsThreadAndGoesWithIt)
{
    using platform::FileRefusal;
    const QString path = QStringLiteral("D:/appsDb/c0001/tolvan.rsd");
    std::thread([&] { platform::detail::refuse(path, FileRefusal::Reason::Link); }).join();
    EXPECT_FALSE(platform::takeSqliteRefusal());
    std::thread([&] {
        platform::detail::refuse(path, FileRefusal::Reason::SeveralNames);
        const auto refusal = platform::takeSqliteRefusal();
        ASSERT_TRUE(refusal);
        EXPECT_EQ(refusal->path, path);
        EXPECT_EQ(refusal->reason, FileRefusal::Reason::SeveralNames);
        EXPECT_FALSE(platform::takeSqliteRefusal());
        platform::detail::refuse(path, FileRefusal::Reason::NotRegular); // left for the thread's end
    }).join();
}

} // namespace
} // namespace tolvan
