// The file layer of the copy before a step: what it reads ahead never outlives a transaction.
#include "upgrade/SequentialVfs.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace tolvan {
namespace {

class Connection {
public:
    Connection(const QString &path, const char *vfs)
    {
        EXPECT_EQ(sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, vfs), SQLITE_OK);
    }
    ~Connection() { (void)sqlite3_close(m_db); }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    void exec(const char *sql) { EXPECT_EQ(sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql; }
    // The first column of the first row, as text.
    std::string value(const char *sql)
    {
        sqlite3_stmt *stmt = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr), SQLITE_OK) << sql;
        std::string text;
        if (sqlite3_step(stmt) == SQLITE_ROW)
            text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
        (void)sqlite3_finalize(stmt);
        return text;
    }

private:
    sqlite3 *m_db = nullptr;
};

// A connection through the layer reads, another changes the database between two of its
// transactions, and the next transaction sees the change rather than what was read ahead before
// it: in rollback mode, and in WAL mode both after a checkpoint that rewrites the database file
// and empties the WAL, and after the WAL has started again from its beginning.
TEST(SequentialVfs, WhatWasReadAheadDoesNotOutliveATransaction)
{
    for (const char *mode : {"DELETE", "WAL"}) {
        SCOPED_TRACE(mode);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("base.rsd"));
        Connection other(path, nullptr);
        other.exec((std::string("PRAGMA journal_mode=") + mode).c_str());
        other.exec("CREATE TABLE t (v TEXT); INSERT INTO t VALUES ('1');"
                   "CREATE TABLE remplissage (b BLOB); INSERT INTO remplissage VALUES (zeroblob(20000));");

        Connection layer(path, upgrade::sequentialVfs());
        ASSERT_EQ(layer.value("SELECT v FROM t"), "1");
        other.exec("UPDATE t SET v = '2'");
        other.exec("PRAGMA wal_checkpoint(TRUNCATE)"); // a no-op outside WAL mode
        EXPECT_EQ(layer.value("SELECT v FROM t"), "2");

        other.exec("UPDATE t SET v = '3'");
        EXPECT_EQ(layer.value("SELECT v FROM t"), "3");
        other.exec("PRAGMA wal_checkpoint(RESTART)");
        other.exec("UPDATE t SET v = '4'"); // written over the WAL's first frames
        EXPECT_EQ(layer.value("SELECT v FROM t"), "4");
    }
}

} // namespace
} // namespace tolvan
