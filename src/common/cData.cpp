#include "common/cData.h"

#include "common/cDiv.h"

namespace tolvan::cData {

bool dbConnect(SqliteConnection &db, const platform::FileRef &file)
{
    if (file.isNull()) {
        cDiv::log(QStringLiteral("fichier db nil"));
        return false;
    }
    // Opened straight away: a database that is not there is told by the open's own failure.
    if (!db.open(file.nativePath())) {
        cDiv::log(db.fileMissing() ? QStringLiteral("fichier db nil") : QStringLiteral("connect: false"));
        return false;
    }
    db.execute(QStringLiteral("PRAGMA foreign_keys=ON;"));
    db.execute(QStringLiteral("PRAGMA cache_size=100000;"));
    db.execute(QStringLiteral("PRAGMA case_sensitive_like=OFF;"));
    return true;
}

void debutTrans(SqliteConnection &db, std::int64_t &code) { execute(QStringLiteral("BEGIN TRANSACTION"), db, code); }

void debutTransImmediat(SqliteConnection &db, std::int64_t &code)
{
    execute(QStringLiteral("BEGIN IMMEDIATE TRANSACTION"), db, code);
}

void finTrans(SqliteConnection &db, std::int64_t &code)
{
    // A rollback with no transaction open (its BEGIN failed, or SQLite already undid it) would
    // only fail and replace the message of the failure that callers report.
    if (code != 1) {
        if (db.inTransaction())
            db.execute(QStringLiteral("ROLLBACK"));
        return;
    }
    if (!db.execute(QStringLiteral("END TRANSACTION"))) {
        if (db.inTransaction())
            db.execute(QStringLiteral("ROLLBACK"));
        code = 2;
    }
}

void execute(const QString &sql, SqliteConnection &db, std::int64_t &code)
{
    if (code != 1)
        return;
    if (!db.execute(sql))
        code = 2;
}

void execute(const QString &sql, const std::vector<QVariant> &params, SqliteConnection &db, std::int64_t &code)
{
    if (code != 1)
        return;
    if (!db.execute(sql, params))
        code = 2;
}

namespace {
// Runs a single-row query; the record set when it came back without error.
std::unique_ptr<RecordSet> query(const QString &sql, const std::vector<QVariant> &params, SqliteConnection &db,
                                 std::int64_t &code)
{
    auto rs = db.select(sql, params);
    if (db.error() || !rs) {
        code = 2;
        return nullptr;
    }
    return rs;
}

// Runs a query when the run is still going (code 1) and hands its first row to `read`. No row
// sets code 2 where the caller counts on a value; a failed query has already set it.
template <typename Read>
void firstRow(const QString &sql, const std::vector<QVariant> &params, SqliteConnection &db, std::int64_t &code, bool noRowFails,
              Read read)
{
    if (code != 1)
        return;
    auto rs = query(sql, params, db, code);
    if (!rs)
        return;
    if (rs->rowCount() >= 1)
        read(*rs);
    else if (noRowFails)
        code = 2;
    fermeRS(rs);
}
} // namespace

void recupInteger2(const QString &sql, const std::vector<QVariant> &params, std::int64_t &value, SqliteConnection &db,
                   std::int64_t &code)
{
    firstRow(sql, params, db, code, true, [&value](auto &rs) { value = rs.columnInt64(1); });
}

void recupIntegerDeux2(const QString &sql, const std::vector<QVariant> &params, std::int64_t &first, std::int64_t &second,
                       SqliteConnection &db, std::int64_t &code)
{
    firstRow(sql, params, db, code, true, [&first, &second](auto &rs) {
        first = rs.columnInt64(1);
        second = rs.columnInt64(2);
    });
}

void recupString(const QString &sql, const std::vector<QVariant> &params, QString &value, SqliteConnection &db,
                 std::int64_t &code)
{
    firstRow(sql, params, db, code, false, [&value](auto &rs) { value = rs.columnText(1); });
}

void recupInteger2(const QString &sql, std::int64_t &value, SqliteConnection &db, std::int64_t &code)
{
    recupInteger2(sql, {}, value, db, code);
}

void recupIntegerDeux2(const QString &sql, std::int64_t &first, std::int64_t &second, SqliteConnection &db, std::int64_t &code)
{
    recupIntegerDeux2(sql, {}, first, second, db, code);
}

void recupString(const QString &sql, QString &value, SqliteConnection &db, std::int64_t &code)
{
    recupString(sql, {}, value, db, code);
}

void fermeRS(std::unique_ptr<RecordSet> &rs) { rs.reset(); }

} // namespace tolvan::cData
