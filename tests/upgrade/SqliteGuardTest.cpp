// SQLite's files of an instance database are opened only through the guard
// (platform/SqliteGuard.h).
#include "support/QtPrinters.h"
#include "upgrade/UpgradeFixture.h"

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

} // namespace
} // namespace tolvan
