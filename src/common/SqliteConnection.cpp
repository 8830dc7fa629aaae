/*
 * Runs SQL through SQLite's C interface and keeps the outcome of the last operation for callers to
 * read. With values, execute and select go through prepareBound, step, setOutcome and release, and
 * their compiled statements stay in m_cache under the SQL text. prepare instead hands out a
 * SqliteStatement that owns its handle and reports its outcome back to the connection, which must
 * therefore outlive its use. An outcome is recorded before the statement is reset or finalised,
 * while SQLite's message still belongs to it.
 */
#include "common/SqliteConnection.h"

#include <QFileInfo>

#include <sqlite3.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <utility>

namespace tolvan {

std::optional<std::int64_t> exactInt64(double value)
{
    // [-2^63, 2^63): both bounds are exact doubles, and every whole double inside converts exactly.
    constexpr double kLimit = 9223372036854775808.0;
    // -2^63 passes and 2^63 does not, since the largest 64-bit integer is 2^63 - 1. A fraction
    // such as 1500.5 fails the last test.
    if (!std::isfinite(value) || value < -kLimit || value >= kLimit || std::trunc(value) != value)
        return std::nullopt;
    return static_cast<std::int64_t>(value);
}

namespace {

// A real number as SQLite's own conversion gives it: toward zero, held at the 64-bit limits, NaN
// as 0. No conversion out of range is left to the compiler.
std::int64_t clampedInt64(double value)
{
    // NaN has to go first: it compares false with both limits and would reach the cast, which is
    // undefined for it.
    if (std::isnan(value))
        return 0;
    if (value <= -9223372036854775808.0)
        return std::numeric_limits<std::int64_t>::min();
    if (value >= 9223372036854775808.0)
        return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(value);
}

// Binds the values in order to parameters 1, 2, 3 and so on, stopping at the first that SQLite
// refuses. Values bound before that stay on the statement until the caller releases it.
bool bindAll(sqlite3_stmt *stmt, const std::vector<QVariant> &params)
{
    int index = 1;
    for (const QVariant &p : params) {
        int rc = SQLITE_OK;
        if (p.isNull())
            rc = sqlite3_bind_null(stmt, index);
        else if (p.typeId() == QMetaType::QString) {
            const QByteArray utf8 = p.toString().toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, because utf8 is destroyed at the end
            // of this branch, before the statement runs.
            rc = sqlite3_bind_text(stmt, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
        } else
            rc = sqlite3_bind_int64(stmt, index, p.toLongLong());
        if (rc != SQLITE_OK)
            return false;
        ++index;
    }
    return true;
}

std::vector<QVariant> readRow(sqlite3_stmt *stmt)
{
    const int columns = sqlite3_column_count(stmt);
    std::vector<QVariant> row;
    row.reserve(static_cast<std::size_t>(columns));
    for (int c = 0; c < columns; ++c) {
        switch (sqlite3_column_type(stmt, c)) {
        case SQLITE_NULL:
            row.emplace_back();
            break;
        case SQLITE_INTEGER:
            // Stored as qlonglong so that RecordSet::columnExactInt64 recognises an integer by its
            // LongLong type.
            row.emplace_back(static_cast<qlonglong>(sqlite3_column_int64(stmt, c)));
            break;
        case SQLITE_FLOAT:
            row.emplace_back(sqlite3_column_double(stmt, c));
            break;
        default:
            row.emplace_back(
                QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, c)), sqlite3_column_bytes(stmt, c)));
        }
    }
    return row;
}

} // namespace

const QVariant *RecordSet::cell(int column) const
{
    // atEnd is tested first because m_rows may only be indexed on a current row. With three values
    // in the row, columns 1 to 3 are found, while 0 and 4 give nullptr.
    if (atEnd() || column < 1 || static_cast<std::size_t>(column) > m_rows[m_current].size())
        return nullptr;
    return &m_rows[m_current][static_cast<std::size_t>(column - 1)];
}

std::int64_t RecordSet::columnInt64(int column) const
{
    const QVariant *v = cell(column);
    if (!v || v->isNull())
        return 0;
    // Reals take their own path to be cut and clamped: 1.9 gives 1, and 1e19 gives the largest
    // 64-bit integer.
    if (v->typeId() == QMetaType::Double)
        return clampedInt64(v->toDouble());
    return v->toLongLong();
}

std::optional<std::int64_t> RecordSet::columnExactInt64(int column) const
{
    const QVariant *v = cell(column);
    if (!v)
        return std::nullopt;
    // Goes by the stored type and does not convert text: "12" gives nothing here, whereas
    // columnInt64 reads it as 12.
    if (v->typeId() == QMetaType::LongLong)
        return v->toLongLong();
    if (v->typeId() == QMetaType::Double)
        return exactInt64(v->toDouble());
    return std::nullopt;
}

QString RecordSet::columnText(int column) const
{
    const QVariant *v = cell(column);
    return v && !v->isNull() ? v->toString() : QString();
}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(m_stmt); }

void SqliteStatement::bind(int index, std::int64_t value) { sqlite3_bind_int64(m_stmt, index, value); }

void SqliteStatement::bind(int index, const QString &value)
{
    const QByteArray utf8 = value.toUtf8();
    sqlite3_bind_text(m_stmt, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
}

void SqliteStatement::bindNull(int index) { sqlite3_bind_null(m_stmt, index); }

bool SqliteStatement::step(std::vector<QVariant> *firstRow)
{
    int rc = sqlite3_step(m_stmt);
    if (firstRow) {
        // Cleared before the test, so a run without rows leaves an empty vector and not the
        // caller's old values.
        firstRow->clear();
        // The row is copied now because the next step invalidates SQLite's column values.
        if (rc == SQLITE_ROW)
            *firstRow = readRow(m_stmt);
    }
    while (rc == SQLITE_ROW)
        rc = sqlite3_step(m_stmt);
    m_connection.setOutcome(rc); // before the reset, while the message is the step's own
    sqlite3_reset(m_stmt);
    // A parameter not bound again before the next run is then NULL, not a leftover of this one.
    sqlite3_clear_bindings(m_stmt);
    return rc == SQLITE_DONE;
}

// Leaves the connection's outcome alone while rows keep coming and records it once, at the end or
// on an error. Unlike step, it keeps the bindings, so another run uses the same values unless they
// are bound again.
bool SqliteStatement::next()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    m_connection.setOutcome(rc); // before the reset, while the message is the step's own
    sqlite3_reset(m_stmt);
    return false;
}

// SQLite counts result columns from 0, this class from 1.
std::int64_t SqliteStatement::columnInt64(int column) const { return sqlite3_column_int64(m_stmt, column - 1); }

std::optional<std::int64_t> SqliteStatement::columnExactInt64(int column) const
{
    switch (sqlite3_column_type(m_stmt, column - 1)) {
    case SQLITE_INTEGER:
        return sqlite3_column_int64(m_stmt, column - 1);
    case SQLITE_FLOAT:
        return exactInt64(sqlite3_column_double(m_stmt, column - 1));
    default:
        return std::nullopt;
    }
}

QString SqliteStatement::columnText(int column) const
{
    // The text is fetched before its length is asked for: this call may convert the value to
    // UTF-8, and the byte count must be that of the converted text.
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column - 1));
    return text ? QString::fromUtf8(text, sqlite3_column_bytes(m_stmt, column - 1)) : QString();
}

bool SqliteStatement::columnIsInteger(int column) const { return sqlite3_column_type(m_stmt, column - 1) == SQLITE_INTEGER; }

bool SqliteStatement::columnIsNull(int column) const { return sqlite3_column_type(m_stmt, column - 1) == SQLITE_NULL; }

namespace {
// Shared by all connections; atomic so that one thread may set it while another opens a database.
std::atomic<int> g_busyTimeoutMs{SqliteConnection::kBusyTimeoutMs};
const QString kNotOpen = QStringLiteral("base de données non ouverte");
} // namespace

void SqliteConnection::setBusyTimeoutMs(int milliseconds) { g_busyTimeoutMs = milliseconds > 0 ? milliseconds : kBusyTimeoutMs; }

SqliteConnection::~SqliteConnection() { closeDatabase(); }

// Also runs on a connection that was never opened: the cache is then empty, and closing a null
// handle does nothing.
void SqliteConnection::closeDatabase()
{
    for (auto &[sql, stmt] : m_cache)
        sqlite3_finalize(stmt);
    m_cache.clear();
    // Unlike sqlite3_close, this accepts SqliteStatement objects that still hold a handle: SQLite
    // frees the database once the last of them is finalised.
    sqlite3_close_v2(m_db);
    m_db = nullptr;
}

void SqliteConnection::setOutcome(int rc)
{
    m_error = rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW;
    // A file refused by the guard on the way: the failure is its doing, and its text says which.
    std::optional<platform::FileRefusal> refused = platform::takeSqliteRefusal();
    // The refusal was taken above even for a success, so that an old one cannot be blamed for a
    // later failure.
    m_errorMessage = m_error ? QString::fromUtf8(m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc)) : QString();
    if (!m_error)
        return;
    if (refused)
        m_errorMessage = refused->text();
    // A failure that is not the guard's doing clears an earlier refusal here; a success returns
    // before this and leaves it.
    m_refusal = std::move(refused);
    m_lastFailureMessage = m_errorMessage;
}

int SqliteConnection::progress(void *self)
{
    auto *connection = static_cast<SqliteConnection *>(self);
    // The stop request is asked before the clock, so when both apply only m_stopped is set.
    if (connection->m_stop && connection->m_stop()) {
        connection->m_stopped = true;
        return 1; // SQLite stops the statement: SQLITE_INTERRUPT
    }
    if (std::chrono::steady_clock::now() < connection->m_deadline)
        return 0;
    connection->m_timedOut = true;
    return 1;
}

void SqliteConnection::setTimeLimit(std::chrono::steady_clock::time_point deadline, std::function<bool()> stop)
{
    m_deadline = deadline;
    m_stop = std::move(stop);
    // Both flags are cleared so that they speak of this limit and not of an earlier one.
    m_timedOut = false;
    m_stopped = false;
    // The handler belongs to the open handle, so the limit has to be set after open. SQLite keeps
    // the raw this pointer, which stays right because the class cannot be copied.
    if (m_db)
        sqlite3_progress_handler(m_db, kProgressOps, &SqliteConnection::progress, this);
}

void SqliteConnection::clearTimeLimit()
{
    // Removes the handler but keeps both flags, so a caller can still ask why a statement stopped.
    if (m_db)
        sqlite3_progress_handler(m_db, 0, nullptr, nullptr);
}

bool SqliteConnection::failNotOpen()
{
    m_error = true;
    // The false below lets execute return this call's result directly.
    m_errorMessage = m_lastFailureMessage = kNotOpen;
    return false;
}

// SQLite turns autocommit off for the length of an explicit transaction.
bool SqliteConnection::inTransaction() const { return m_db && sqlite3_get_autocommit(m_db) == 0; }

bool SqliteConnection::open(const QString &path, Mode mode, const char *vfs)
{
    // The old database goes first, so a failed open leaves the connection closed rather than on
    // the previous file.
    closeDatabase();
    m_refusal.reset();
    m_fileMissing = false;
    m_timedOut = false;
    (void)platform::takeSqliteRefusal(); // one left by a connection that did not ask
    // SQLite would open a named pipe or a device too, and then wait for ever on its first read.
    if (const QFileInfo info(path); info.exists() && !info.isFile()) {
        m_error = true;
        m_errorMessage = QStringLiteral("%1 n'est pas un fichier ordinaire").arg(path);
        m_lastFailureMessage = m_errorMessage;
        return false;
    }
    sqlite3 *db = nullptr;
    // Without SQLITE_OPEN_CREATE in either mode, a path where nothing stands fails instead of
    // producing a new empty database.
    const int access = mode == Mode::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    // A link in place of the database file is refused: the folders above it were walked without
    // links. The guard refuses the same of the database and of every file beside it.
    int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, access | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW,
                             vfs ? vfs : platform::instanceDatabaseVfs());
    if (rc == SQLITE_OK) {
        // Set before the schema is read, so that this first read also waits for another
        // connection's lock.
        sqlite3_busy_timeout(db, g_busyTimeoutMs.load());
        // SQLite reads the file lazily: read its schema now, so that a file that is not a
        // database is refused at the connection and not half-way through a worker's step.
        rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    }
    // Covers a failed open and a failed schema read. SQLite usually gives a handle even when
    // opening fails, and the message, extended code and system error are read from it before it is
    // closed.
    if (rc != SQLITE_OK) {
        m_error = true;
        m_errorMessage = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        if (auto refused = platform::takeSqliteRefusal()) {
            m_refusal = std::move(refused);
        } else if (db && sqlite3_extended_errcode(db) == SQLITE_CANTOPEN_SYMLINK) {
            // SQLite looks at the database's own name before it opens anything.
            m_refusal = platform::FileRefusal{path, platform::FileRefusal::Reason::Link};
        }
        if (m_refusal)
            m_errorMessage = m_refusal->text();
        // What the system said when SQLite opened the file tells a missing one from the others.
        m_fileMissing
            = !m_refusal && db && (rc & 0xff) == SQLITE_CANTOPEN && platform::isMissingFileError(sqlite3_system_errno(db));
        m_lastFailureMessage = m_errorMessage;
        sqlite3_close_v2(db);
        return false;
    }
    // Stored only after the schema was read, so isOpen means that SQLite accepted the file as a
    // database.
    m_db = db;
    m_error = false;
    m_errorMessage.clear();
    return true;
}

bool SqliteConnection::execute(const QString &sql)
{
    if (!m_db)
        return failNotOpen();
    // sqlite3_exec stops at the first statement that fails. Those before it keep their effect
    // unless a transaction around them is rolled back.
    setOutcome(sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, nullptr));
    return !m_error;
}

sqlite3_stmt *SqliteConnection::prepareBound(const QString &sql, const std::vector<QVariant> &params)
{
    // Only SQL run with values is cached, by its exact text: two texts that differ by one space
    // are compiled separately.
    const bool cached = !params.empty();
    sqlite3_stmt *stmt = nullptr;
    if (cached) {
        if (const auto it = m_cache.find(sql); it != m_cache.end())
            stmt = it->second;
    }
    if (!stmt) {
        const int rc = sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &stmt, nullptr);
        // SQL that is empty or only a comment prepares without an error but gives no statement; it
        // is reported as SQLITE_ERROR.
        if (rc != SQLITE_OK || !stmt) {
            setOutcome(rc == SQLITE_OK ? SQLITE_ERROR : rc);
            sqlite3_finalize(stmt);
            return nullptr;
        }
        if (cached)
            m_cache.emplace(sql, stmt);
    }
    if (!bindAll(stmt, params)) {
        setOutcome(SQLITE_RANGE);
        // Values bound before the refused one must not stay on a cached statement.
        release(stmt, cached);
        return nullptr;
    }
    return stmt;
}

// cached must match the choice made in prepareBound, so callers pass whether there were values.
// Finalising a cached statement would leave a dangling pointer in m_cache, and merely resetting an
// uncached one would leak it.
void SqliteConnection::release(sqlite3_stmt *stmt, bool cached)
{
    if (cached) {
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
    } else {
        sqlite3_finalize(stmt);
    }
}

bool SqliteConnection::execute(const QString &sql, const std::vector<QVariant> &params)
{
    if (!m_db)
        return failNotOpen();
    sqlite3_stmt *stmt = prepareBound(sql, params);
    if (!stmt)
        return false;
    int rc = SQLITE_ROW;
    // Steps to the end and drops any rows the statement returns.
    while (rc == SQLITE_ROW)
        rc = sqlite3_step(stmt);
    setOutcome(rc); // before the reset, while the message is the step's own
    release(stmt, !params.empty());
    return !m_error;
}

std::unique_ptr<RecordSet> SqliteConnection::select(const QString &sql, const std::vector<QVariant> &params)
{
    if (!m_db) {
        failNotOpen();
        return nullptr;
    }
    sqlite3_stmt *stmt = prepareBound(sql, params);
    if (!stmt)
        return nullptr;
    std::vector<std::vector<QVariant>> rows;
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
        rows.push_back(readRow(stmt));
    setOutcome(rc == SQLITE_DONE ? SQLITE_OK : rc);
    release(stmt, !params.empty());
    // A failure half-way discards the rows already read, so a caller never takes a partial result
    // for a whole one.
    if (m_error)
        return nullptr;
    return std::make_unique<RecordSet>(std::move(rows));
}

std::unique_ptr<SqliteStatement> SqliteConnection::prepare(const QString &sql)
{
    if (!m_db) {
        failNotOpen();
        return nullptr;
    }
    // Not entered in m_cache: each call compiles a new statement, which the returned object
    // finalises.
    sqlite3_stmt *stmt = nullptr;
    const int rc = sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &stmt, nullptr);
    if (rc != SQLITE_OK || !stmt) {
        setOutcome(rc == SQLITE_OK ? SQLITE_ERROR : rc);
        sqlite3_finalize(stmt);
        return nullptr;
    }
    setOutcome(SQLITE_OK);
    return std::make_unique<SqliteStatement>(*this, stmt);
}

} // namespace tolvan
