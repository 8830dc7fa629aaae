#pragma once
#include "platform/SqliteGuard.h"

#include <QString>
#include <QVariant>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tolvan {

// A value of a column as a 64-bit integer, only when it is one exactly: an integer, or a real
// number that is a whole number within the 64-bit limits (1500.0). Nothing for a real past the
// limits (1e19, 9223372036854775807.0), an infinite one, a fraction, a text, a blob or NULL.
[[nodiscard]] std::optional<std::int64_t> exactInt64(double value);

// The rows of a query, read whole; a cursor on the current row. Columns count from 1; NULL
// reads as 0 or as empty text.
class RecordSet {
public:
    explicit RecordSet(std::vector<std::vector<QVariant>> rows) : m_rows(std::move(rows)) {}
    [[nodiscard]] std::int64_t rowCount() const { return static_cast<std::int64_t>(m_rows.size()); }
    [[nodiscard]] bool atEnd() const { return m_current >= m_rows.size(); }
    void moveNext() { ++m_current; }
    // A real number reads as SQLite's own conversion gives it (toward zero, held at the 64-bit
    // limits); columnExactInt64 tells whether that is the value itself.
    [[nodiscard]] std::int64_t columnInt64(int column) const;
    [[nodiscard]] std::optional<std::int64_t> columnExactInt64(int column) const;
    [[nodiscard]] QString columnText(int column) const;

private:
    [[nodiscard]] const QVariant *cell(int column) const;
    std::vector<std::vector<QVariant>> m_rows;
    std::size_t m_current = 0;
};

class SqliteConnection;

// A prepared statement kept for reuse; bind from 1, step, reset. Its outcome becomes the
// connection's last outcome.
class SqliteStatement {
public:
    SqliteStatement(SqliteConnection &connection, sqlite3_stmt *stmt) : m_connection(connection), m_stmt(stmt) {}
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement &) = delete;
    SqliteStatement &operator=(const SqliteStatement &) = delete;

    void bind(int index, std::int64_t value);
    void bind(int index, const QString &value);
    void bindNull(int index);
    // Runs to its end, keeping its first row when asked, then resets; false on an error.
    [[nodiscard]] bool step(std::vector<QVariant> *firstRow = nullptr);

    // Reads the rows one at a time, so that nothing but the current row is held: true with the
    // next row current; false at the end or on an error (the connection's error() tells which),
    // the statement then being reset for another run.
    [[nodiscard]] bool next();
    // Columns of the current row, counted from 1. NULL reads as 0 or as empty text; a real
    // number as SQLite converts it (toward zero, held at the 64-bit limits).
    [[nodiscard]] std::int64_t columnInt64(int column) const;
    // The value when it is exactly a 64-bit integer (see exactInt64); nothing otherwise.
    [[nodiscard]] std::optional<std::int64_t> columnExactInt64(int column) const;
    [[nodiscard]] QString columnText(int column) const;
    // The value is stored as an integer (neither NULL, nor a real, a text or a blob).
    [[nodiscard]] bool columnIsInteger(int column) const;
    [[nodiscard]] bool columnIsNull(int column) const;

private:
    SqliteConnection &m_connection;
    sqlite3_stmt *m_stmt;
};

// One SQLite connection owned by one worker. It keeps the outcome of its last operation:
// error() and errorMessage(), as the database reported them.
class SqliteConnection {
public:
    SqliteConnection() = default;
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection &) = delete;
    SqliteConnection &operator=(const SqliteConnection &) = delete;

    // Opens an existing database file read-write (or only for reading); never creates one. A file
    // that SQLite cannot read as a database fails here rather than at the first statement.
    // vfs names an SQLite file layer registered by the caller; nullptr: the guard of instance
    // databases (platform/SqliteGuard.h), which refuses a database, -journal, -wal or -shm that
    // is a link, has a second name or is not a regular file (refusal() then names it).
    enum class Mode { ReadWrite, ReadOnly };
    [[nodiscard]] bool open(const QString &path, Mode mode = Mode::ReadWrite, const char *vfs = nullptr);
    [[nodiscard]] bool isOpen() const { return m_db != nullptr; }

    // Runs one or more statements; false (and error()) when the database refuses them.
    bool execute(const QString &sql);
    // Runs one statement with values bound to its ? parameters (numbers, texts or null).
    // Statements run with values are prepared once and kept for the connection's life, so a
    // loop over thousands of rows does not compile its statement again for each one.
    bool execute(const QString &sql, const std::vector<QVariant> &params);
    // Runs a query; no record set (and error()) when it fails. Kept prepared like execute when
    // it has values.
    [[nodiscard]] std::unique_ptr<RecordSet> select(const QString &sql, const std::vector<QVariant> &params = {});
    // Prepares a statement to run many times; no statement (and error()) when it cannot.
    [[nodiscard]] std::unique_ptr<SqliteStatement> prepare(const QString &sql);

    [[nodiscard]] bool error() const { return m_error; }
    // The file that the guard refused when the last failure was its doing (the error message is
    // then the refusal's text); cleared by open.
    [[nodiscard]] const std::optional<platform::FileRefusal> &refusal() const { return m_refusal; }
    // The last open failed because nothing stands at its path (a link there is something: the
    // guard refuses it); cleared by open.
    [[nodiscard]] bool fileMissing() const { return m_fileMissing; }
    [[nodiscard]] QString errorMessage() const { return m_errorMessage; }
    // The message of the most recent operation that failed; later successes keep it (a
    // rollback after a failed step does not hide why the step failed).
    [[nodiscard]] QString lastFailureMessage() const { return m_lastFailureMessage; }
    [[nodiscard]] sqlite3 *handle() const { return m_db; }
    // True between a BEGIN and its END or ROLLBACK.
    [[nodiscard]] bool inTransaction() const;

    // Statements that run at the deadline or after it are stopped (SQLite's progress handler,
    // looked at every kProgressOps instructions): they fail, and timeLimitReached() says why.
    // stop, when given, is asked at the same points: true stops the statement as well, and
    // stopRequested() says so (a signal that asks the run to end).
    void setTimeLimit(std::chrono::steady_clock::time_point deadline, std::function<bool()> stop = {});
    void clearTimeLimit();
    [[nodiscard]] bool timeLimitReached() const { return m_timedOut; }
    [[nodiscard]] bool stopRequested() const { return m_stopped; }
    static constexpr int kProgressOps = 10000;

    // How long a statement waits for another connection's lock before it fails.
    static constexpr int kBusyTimeoutMs = 5000;
    // Tests shorten the wait of the connections opened afterwards (0 restores kBusyTimeoutMs).
    static void setBusyTimeoutMs(int milliseconds);

private:
    friend class SqliteStatement;
    void setOutcome(int rc);
    bool failNotOpen();
    // A prepared statement with its values bound; kept in the cache when it has values.
    sqlite3_stmt *prepareBound(const QString &sql, const std::vector<QVariant> &params);
    void release(sqlite3_stmt *stmt, bool cached);
    void closeDatabase();
    static int progress(void *self);
    sqlite3 *m_db = nullptr;
    std::optional<platform::FileRefusal> m_refusal;
    bool m_fileMissing = false;
    std::chrono::steady_clock::time_point m_deadline;
    std::function<bool()> m_stop;
    bool m_timedOut = false;
    bool m_stopped = false;
    std::unordered_map<QString, sqlite3_stmt *> m_cache;
    bool m_error = false;
    QString m_errorMessage;
    QString m_lastFailureMessage;
};

} // namespace tolvan
