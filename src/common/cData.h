#pragma once
#include "common/SqliteConnection.h"
#include "platform/FileRef.h"

#include <QString>
#include <cstdint>
#include <memory>

namespace tolvan::cData {

// The workers' access to an instance database. Every operation but dbConnect takes the caller's
// error code: it runs only when the code is 1 and only ever writes 2, so a sequence of steps can
// be tested once at its end (finTrans then rolls back).
[[nodiscard]] bool dbConnect(SqliteConnection &db, const platform::FileRef &file);
void debutTrans(SqliteConnection &db, std::int64_t &code);
void debutTransImmediat(SqliteConnection &db, std::int64_t &code);
void finTrans(SqliteConnection &db, std::int64_t &code);
void execute(const QString &sql, SqliteConnection &db, std::int64_t &code);
// The same with values bound to the ? parameters of the statement.
void execute(const QString &sql, const std::vector<QVariant> &params, SqliteConnection &db, std::int64_t &code);
void recupInteger2(const QString &sql, std::int64_t &value, SqliteConnection &db, std::int64_t &code);
void recupIntegerDeux2(const QString &sql, std::int64_t &first, std::int64_t &second, SqliteConnection &db, std::int64_t &code);
void recupString(const QString &sql, QString &value, SqliteConnection &db, std::int64_t &code);
// The same queries with values bound to their ? parameters; the connection keeps them
// prepared, so a loop over many rows compiles each query once.
void recupInteger2(const QString &sql, const std::vector<QVariant> &params, std::int64_t &value, SqliteConnection &db,
                   std::int64_t &code);
void recupIntegerDeux2(const QString &sql, const std::vector<QVariant> &params, std::int64_t &first, std::int64_t &second,
                       SqliteConnection &db, std::int64_t &code);
void recupString(const QString &sql, const std::vector<QVariant> &params, QString &value, SqliteConnection &db,
                 std::int64_t &code);
void fermeRS(std::unique_ptr<RecordSet> &rs);

} // namespace tolvan::cData
