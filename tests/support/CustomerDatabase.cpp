/*
 * Builds and reads small SQLite databases for tests. The schema is put together as one SQL text
 * and executed; generated rows then go in through prepared statements inside a single transaction,
 * and a dump turns query rows into text that can be compared. The schema must exist before rows
 * are generated, with the journal table if journal lines are asked for.
 */
#include "support/CustomerDatabase.h"

#include "support/TempServer.h"

#include <random>
#include <sqlite3.h>
#include <stdexcept>

namespace tolvan::test {

// The first CREATE TABLE is left open, so that the optional columns can be added before the text
// that closes it.
void createCustomerSchema(const QString &databasePath, const CustomerSchema &schema)
{
    QString sql = QStringLiteral(
        "CREATE TABLE client (idClient INTEGER PRIMARY KEY, nom TEXT NOT NULL DEFAULT '', "
        "uuid TEXT NOT NULL DEFAULT '', anonyme INTEGER NOT NULL DEFAULT 0, corbeille INTEGER NOT NULL DEFAULT 0");
    if (schema.withNumCompte)
        sql += QStringLiteral(", echeance INTEGER NOT NULL DEFAULT 30, numCompte TEXT NOT NULL DEFAULT '' COLLATE NOCASE");
    sql += QStringLiteral(");"
                          "CREATE TABLE compte (idCompte INTEGER PRIMARY KEY, idClient INTEGER REFERENCES client(idClient), "
                          "numCompte TEXT NOT NULL DEFAULT '', idRacineCompte INTEGER NOT NULL, "
                          "solde INTEGER NOT NULL DEFAULT 0);"
                          "CREATE INDEX compte_idClient ON compte(idClient);");
    // journalIndex counts only when the journal table is created, since an index cannot exist
    // without its table.
    if (schema.withJournal) {
        sql += QStringLiteral("CREATE TABLE ligneJournal (idLigneJournal INTEGER PRIMARY KEY, "
                              "idCompte INTEGER NOT NULL REFERENCES compte(idCompte), "
                              "debitEnt INTEGER NOT NULL DEFAULT 0, creditEnt INTEGER NOT NULL DEFAULT 0);");
        if (schema.journalIndex)
            sql += QStringLiteral("CREATE INDEX ligneJournal_idCompte ON ligneJournal(idCompte);");
    }
    execSql(databasePath, sql);
}

namespace {
// Accepts SQLITE_DONE as well, which is what a finished INSERT returns from sqlite3_step. The
// message must be read before another call on the same connection replaces it.
void check(int rc, sqlite3 *db)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE)
        throw std::runtime_error(std::string("generating test database: ") + sqlite3_errmsg(db));
}

// Owns one prepared statement and finalizes it at the end of its scope. It cannot be copied,
// because two owners would finalize the same handle twice.
struct Statement {
    Statement(sqlite3 *db, const char *sql) : db(db) { check(sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr), db); }
    ~Statement() { sqlite3_finalize(stmt); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    // Runs with the values bound so far. The reset makes the statement ready for new values but
    // does not clear the old ones, so a parameter that is not bound again keeps its last value.
    void run()
    {
        check(sqlite3_step(stmt), db);
        sqlite3_reset(stmt);
    }
    // Borrowed: the connection must stay open longer than the statement.
    sqlite3 *db;
    sqlite3_stmt *stmt = nullptr;
};
} // namespace

void generateCustomers(const QString &databasePath, const GeneratedCustomers &content)
{
    sqlite3 *db = nullptr;
    check(sqlite3_open(databasePath.toUtf8().constData(), &db), db);
    // Without an open transaction SQLite would commit each INSERT on its own, which is very slow
    // for many rows.
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
    {
        // The enclosing block finalizes the statements before the connection is closed;
        // sqlite3_close refuses while one is left. ?1 appears twice and is bound once: id 7 gives
        // 'Client 7'.
        Statement client(db, "INSERT INTO client (idClient, nom) VALUES (?1, 'Client ' || ?1)");
        Statement compte(db, "INSERT INTO compte (idCompte, idClient, numCompte, idRacineCompte) VALUES (?1, ?2, ?3, ?4)");
        for (std::int64_t i = 1; i <= content.customers; ++i) {
            sqlite3_bind_int64(client.stmt, 1, i);
            client.run();
            const QByteArray number = "411" + QByteArray::number(static_cast<qlonglong>(i));
            sqlite3_bind_int64(compte.stmt, 1, i);
            sqlite3_bind_int64(compte.stmt, 2, i);
            // SQLITE_TRANSIENT makes SQLite take its own copy, as number is gone at the end of the
            // iteration while the binding remains.
            sqlite3_bind_text(compte.stmt, 3, number.constData(), static_cast<int>(number.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int64(compte.stmt, 4, 5);
            compte.run();
        }
        for (std::int64_t i = 1; i <= content.otherAccounts; ++i) {
            // Ids go on after the customer accounts: with 10 customers the first other account is
            // 11, with number "611".
            const std::int64_t idCompte = content.customers + i;
            const QByteArray number = "6" + QByteArray::number(static_cast<qlonglong>(idCompte));
            sqlite3_bind_int64(compte.stmt, 1, idCompte);
            // Must be bound explicitly, or the id of the last customer would still be in place.
            sqlite3_bind_null(compte.stmt, 2);
            sqlite3_bind_text(compte.stmt, 3, number.constData(), static_cast<int>(number.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int64(compte.stmt, 4, 1 + i % 4); // roots 1 to 4, never 5
            compte.run();
        }
        const std::int64_t accounts = content.customers + content.otherAccounts;
        // An empty range 1 to 0 is not allowed for the distribution below. Skipping the block also
        // lets a schema without the journal table work when no lines are wanted.
        if (content.journalLines > 0 && accounts > 0) {
            Statement line(db, "INSERT INTO ligneJournal (idCompte, debitEnt, creditEnt) VALUES (?, ?, ?)");
            std::mt19937_64 random(20240601);
            // Account ids run from 1 to accounts without a gap, so each number drawn is an
            // existing account.
            std::uniform_int_distribution<std::int64_t> account(1, accounts);
            std::uniform_int_distribution<std::int64_t> amount(0, 9999);
            for (std::int64_t i = 0; i < content.journalLines; ++i) {
                sqlite3_bind_int64(line.stmt, 1, account(random));
                // Lines alternate: even i puts the amount in debitEnt, odd i in creditEnt, and the
                // other column gets 0.
                const bool debit = (i % 2) == 0;
                sqlite3_bind_int64(line.stmt, 2, debit ? amount(random) : 0);
                sqlite3_bind_int64(line.stmt, 3, debit ? 0 : amount(random));
                line.run();
            }
        }
    }
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    sqlite3_close(db);
}

QString dumpRows(const QString &databasePath, const QString &sql)
{
    sqlite3 *db = nullptr;
    // There is no create flag, so a missing file is an error rather than a new empty database.
    if (sqlite3_open_v2(databasePath.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails, and it has to be closed too.
        sqlite3_close(db);
        throw std::runtime_error("cannot open test database");
    }
    sqlite3_stmt *stmt = nullptr;
    QString out;
    // Only the first statement of sql is prepared and run.
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK) {
        // Copied before the close, since the text belongs to the connection.
        const std::string message = sqlite3_errmsg(db);
        sqlite3_close(db);
        throw std::runtime_error("SQL error in test dump: " + message);
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
            if (c > 0)
                out += QLatin1Char('|');
            // A NULL column gives a null pointer, which fromUtf8 turns into an empty string: 1,
            // NULL, 'a' becomes "1||a", the same as for an empty text.
            out += QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, c)));
        }
        out += QLatin1Char('\n');
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return out;
}

} // namespace tolvan::test
