#pragma once
#include "app/App.h"
#include "support/LogCapture.h"

#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <sqlite3.h>

// The fixture of cData's tests: a database path in a temporary folder, the log captured, and
// every statement that reaches SQLite traced.
namespace tolvan::test {

// Every statement that any connection of this process starts, as SQLite traces it.
inline std::mutex g_traceMutex;
inline QStringList g_trace;

inline int traceStatement(unsigned, void *, void *stmt, void *)
{
    std::lock_guard lock(g_traceMutex);
    g_trace << QString::fromUtf8(sqlite3_sql(static_cast<sqlite3_stmt *>(stmt)));
    return 0;
}

inline int installTrace(sqlite3 *db, const char **, const sqlite3_api_routines *)
{
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT, traceStatement, nullptr);
    return SQLITE_OK;
}

inline QStringList takeTrace()
{
    std::lock_guard lock(g_traceMutex);
    QStringList taken;
    taken.swap(g_trace);
    return taken;
}

class CDataTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        App().reset();
        m_log.emplace();
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("tolvan.rsd"));
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(installTrace));
    }
    void TearDown() override
    {
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(installTrace));
        m_log.reset();
        App().reset();
    }
    QStringList log() const { return m_log->lines(); }

    QTemporaryDir m_dir;
    QString m_path;
    std::optional<LogCapture> m_log;
};

} // namespace tolvan::test
