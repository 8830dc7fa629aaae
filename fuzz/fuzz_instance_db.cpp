// The instance database as a hostile input of the workers. The input's first byte chooses what
// reads the database; the rest is an SQL script that builds it at instance 1's path:
//   byte % 8   0 or 3: upgrade step 3 (balances), 1, 2, 4: that upgrade step; 5: the service
//              worker's web restart, which reads reglageMagasin.servWeb; 6: the read-only check
//              of what each step would change; 7: the upgrade's dry run
//   byte & 8   the upgrade worker copies the database before its step
//   byte & 16  the step runs through the whole upgrade worker, its service commands included
//              (stand-ins that succeed at once); otherwise the worker runs the step alone, five
//              times faster since starting the commands' processes is most of the cost
// Waits cost nothing.
// The script runs on a connection of its own that refuses ATTACH (and so VACUUM, which attaches),
// bounds the length of the SQL, of values and the number of variables, and stops after a fixed
// number of virtual machine steps; random() and randomblob() give the same values on every run.
// Properties checked, beyond what the sanitizers see:
//   - whatever fails, and whatever only reads, leaves the database file byte for byte as it was;
//   - a step that succeeds leaves PRAGMA integrity_check "ok" (when it was before);
//   - after step 3, every customer account holds the balance of its journal lines, summed here
//     in 128 bits from the rows of "WHERE idCompte=" the account (the step's own rule); an
//     account whose debits, credits or balance do not fit in 64 bits must have failed the step.
//     Databases whose triggers or foreign-key actions could change rows behind the step's back,
//     and accounts with amounts stored otherwise than as integers, are not compared.
#include "app/App.h"
#include "common/SqliteConnection.h"
#include "platform/Clock.h"
#include "services/threadService.h"
#include "upgrade/UpgradeCheck.h"
#include "upgrade/UpgradeDryRun.h"
#include "upgrade/threadSpecial.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace {

class InstantClock : public tolvan::platform::Clock {
public:
    void sleepMs(int /*milliseconds*/) override {}
};

[[noreturn]] void finding(const std::string &what)
{
    (void)std::fprintf(stderr, "instance_db: %s\n", what.c_str());
    std::abort();
}

struct Workspace {
    QString root;
    QString database;     // D:\appsDb\c0001\tolvan.rsd
    QString backupFolder; // D:\apps\c0001\backup
};

const Workspace &workspace()
{
    static const Workspace &ws = *[] {
        QTemporaryDir made(QDir::tempPath() + QStringLiteral("/tolvan-fuzz-db-XXXXXX"));
        if (!made.isValid())
            finding("cannot make a temporary folder: " + made.errorString().toStdString());
        made.setAutoRemove(false);
        auto *w = new Workspace{made.path(), made.path() + QStringLiteral("/root/D/appsDb/c0001/tolvan.rsd"),
                                made.path() + QStringLiteral("/root/D/apps/c0001/backup")};
        // Service commands that succeed at once, found first on PATH.
        const QString bin = made.path() + QStringLiteral("/bin");
        if (!QDir().mkpath(bin) || !QDir().mkpath(made.path() + QStringLiteral("/root/D/apps/c0001"))
            || !QDir().mkpath(made.path() + QStringLiteral("/root/D/appsDb/c0001"))
            || !QFile::link(QStringLiteral("/bin/true"), bin + QStringLiteral("/sc"))
            || !QFile::link(QStringLiteral("/bin/true"), bin + QStringLiteral("/net")))
            finding("cannot prepare the workspace");
        qputenv("PATH", QFile::encodeName(bin) + ':' + qgetenv("PATH"));
        qputenv("TOLVAN_DRIVE_ROOT", QFile::encodeName(made.path() + QStringLiteral("/root")));
        static InstantClock clock;
        tolvan::platform::Clock::setInstance(&clock);
        // Nothing else holds the database: a lock would be a fault of this target, not a wait.
        tolvan::SqliteConnection::setBusyTimeoutMs(50);
        (void)std::atexit([] { QDir(workspace().root).removeRecursively(); });
        return w;
    }();
    return ws;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The script's connection: what it may do and how much.
constexpr int kMaxSteps = 200000; // virtual machine steps for the whole script
constexpr int kProgressPeriod = 1000;

int refuseAttach(void * /*unused*/, int action, const char *arg1, const char * /*arg2*/, const char * /*db*/,
                 const char * /*trigger*/)
{
    if (action == SQLITE_ATTACH || action == SQLITE_DETACH)
        return SQLITE_DENY;
    // Pragmas that point SQLite at other folders.
    if (action == SQLITE_PRAGMA && arg1 != nullptr
        && (sqlite3_stricmp(arg1, "temp_store_directory") == 0 || sqlite3_stricmp(arg1, "data_store_directory") == 0))
        return SQLITE_DENY;
    return SQLITE_OK;
}

int stopAfterBudget(void *counter)
{
    int &calls = *static_cast<int *>(counter);
    return ++calls > kMaxSteps / kProgressPeriod ? 1 : 0;
}

// A fixed sequence in place of SQLite's random(), so that a script builds the same database on
// every run.
std::uint64_t g_random = 0;
std::uint64_t nextRandom()
{
    g_random = g_random * 6364136223846793005ULL + 1442695040888963407ULL;
    return g_random;
}

void fixedRandom(sqlite3_context *context, int /*argc*/, sqlite3_value ** /*argv*/)
{
    sqlite3_result_int64(context, static_cast<sqlite3_int64>(nextRandom()));
}

void fixedRandomBlob(sqlite3_context *context, int argc, sqlite3_value **argv)
{
    const sqlite3_int64 n = argc > 0 ? sqlite3_value_int64(argv[0]) : 0;
    if (n < 1 || n > 4096) {
        sqlite3_result_zeroblob(context, n < 1 ? 1 : 4096);
        return;
    }
    std::vector<unsigned char> bytes(static_cast<std::size_t>(n));
    for (auto &b : bytes)
        b = static_cast<unsigned char>(nextRandom() >> 56);
    sqlite3_result_blob(context, bytes.data(), static_cast<int>(n), SQLITE_TRANSIENT);
}

// Runs the script statement by statement; a statement that fails is skipped. False when the
// database could not be made at all.
bool build(const QString &path, const std::string &script)
{
    QFile::remove(path);
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW, nullptr)
        != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_limit(db, SQLITE_LIMIT_SQL_LENGTH, 8192);
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, 65536);
    sqlite3_limit(db, SQLITE_LIMIT_VARIABLE_NUMBER, 8);
    sqlite3_limit(db, SQLITE_LIMIT_TRIGGER_DEPTH, 8);
    sqlite3_limit(db, SQLITE_LIMIT_EXPR_DEPTH, 100);
    sqlite3_limit(db, SQLITE_LIMIT_COMPOUND_SELECT, 16);
    sqlite3_set_authorizer(db, refuseAttach, nullptr);
    int progress = 0;
    sqlite3_progress_handler(db, kProgressPeriod, stopAfterBudget, &progress);
    g_random = 20240601;
    sqlite3_create_function(db, "random", 0, SQLITE_UTF8, nullptr, fixedRandom, nullptr, nullptr);
    sqlite3_create_function(db, "randomblob", 1, SQLITE_UTF8, nullptr, fixedRandomBlob, nullptr, nullptr);

    const char *sql = script.c_str();
    while (*sql != '\0' && progress <= kMaxSteps / kProgressPeriod) {
        sqlite3_stmt *stmt = nullptr;
        const char *tail = nullptr;
        const int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, &tail);
        if (rc == SQLITE_OK && stmt != nullptr) {
            while (sqlite3_step(stmt) == SQLITE_ROW) {}
        }
        sqlite3_finalize(stmt);
        if (tail == nullptr || tail == sql) {
            // Not even one statement could be told apart: go on after the next semicolon.
            const char *next = std::strchr(sql, ';');
            if (next == nullptr)
                break;
            tail = next + 1;
        }
        sql = tail;
    }
    sqlite3_progress_handler(db, 0, nullptr, nullptr);
    if (sqlite3_get_autocommit(db) == 0)
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    if (sqlite3_get_autocommit(db) == 0)
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return sqlite3_close(db) == SQLITE_OK;
}

// A read-only connection of this target's own.
class Reader {
public:
    explicit Reader(const QString &path)
    {
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            sqlite3_close(m_db);
            m_db = nullptr;
        }
    }
    ~Reader() { sqlite3_close(m_db); }
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

    // Every row of a query (with an integer bound to ?1 when given), as sqlite3_values copied.
    template <typename F> bool rows(const char *sql, F &&row, std::optional<std::int64_t> param = std::nullopt)
    {
        sqlite3_stmt *stmt = nullptr;
        if (m_db == nullptr || sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
            sqlite3_finalize(stmt);
            return false;
        }
        if (param)
            sqlite3_bind_int64(stmt, 1, *param);
        int rc = SQLITE_OK;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
            row(stmt);
        sqlite3_finalize(stmt);
        return rc == SQLITE_DONE;
    }

    [[nodiscard]] bool integrityOk()
    {
        std::string result;
        const bool read = rows("PRAGMA integrity_check", [&](sqlite3_stmt *s) {
            if (const auto *text = sqlite3_column_text(s, 0))
                result += reinterpret_cast<const char *>(text);
        });
        return read && result == "ok";
    }

private:
    sqlite3 *m_db = nullptr;
};

// What step 3 must leave in an account, from the database before the step.
struct Expected {
    bool comparable = true; // amounts all integers (or NULL)
    __int128 debit = 0;
    __int128 credit = 0;
    [[nodiscard]] bool fits() const
    {
        const auto inRange = [](__int128 v) { return v >= INT64_MIN && v <= INT64_MAX; };
        return inRange(debit) && inRange(credit) && inRange(credit - debit);
    }
};

// Rows that the step does not write could change while it runs: skip the comparison then.
bool changesBehindTheStep(Reader &db)
{
    bool found = false;
    const bool read
        = db.rows("SELECT 1 FROM sqlite_master WHERE type='trigger' OR (type='table' AND "
                  "(sql LIKE '%ON UPDATE%' OR sql LIKE '%ON DELETE%' OR sql LIKE '%GENERATED%' OR sql LIKE '% AS (%')) "
                  "OR (lower(name) IN ('compte', 'lignejournal') AND type<>'table')",
                  [&](sqlite3_stmt *) { found = true; });
    return found || !read;
}

std::map<std::int64_t, Expected> expectedBalances(Reader &db)
{
    std::map<std::int64_t, Expected> accounts;
    db.rows("SELECT idCompte FROM compte WHERE idRacineCompte=5", [&](sqlite3_stmt *s) {
        if (sqlite3_column_type(s, 0) == SQLITE_INTEGER)
            accounts[sqlite3_column_int64(s, 0)];
    });
    for (auto &[id, expected] : accounts) {
        Expected &e = expected;
        const auto add = [&](sqlite3_stmt *s, int column, __int128 &sum) {
            switch (sqlite3_column_type(s, column)) {
            case SQLITE_NULL:
                break;
            case SQLITE_INTEGER:
                sum += sqlite3_column_int64(s, column);
                break;
            default:
                e.comparable = false;
            }
        };
        if (!db.rows(
                "SELECT debitEnt, creditEnt FROM ligneJournal WHERE idCompte=?1",
                [&](sqlite3_stmt *s) {
                    add(s, 0, e.debit);
                    add(s, 1, e.credit);
                },
                id))
            e.comparable = false;
    }
    return accounts;
}

std::string text(__int128 v)
{
    const bool negative = v < 0;
    unsigned __int128 u = negative ? -static_cast<unsigned __int128>(v) : static_cast<unsigned __int128>(v);
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(u % 10)));
        u /= 10;
    } while (u != 0);
    return negative ? "-" + digits : digits;
}

// The upgrade worker over instance 1.
struct StepOutcome {
    std::int64_t resultat = 0;
    bool notRun = false;
    QString lines;
};

StepOutcome runStep(std::int64_t step, bool backup, bool wholeWorker)
{
    tolvan::threadSpecial worker(1, step);
    worker.sauvegarde = backup;
    if (wholeWorker) {
        worker.runHere();
    } else {
        worker.definitDossiers(1);
        using Step = void (tolvan::threadSpecial::*)();
        constexpr std::array<Step, 4> kSteps{&tolvan::threadSpecial::MAJ, &tolvan::threadSpecial::MAJnumCompte,
                                             &tolvan::threadSpecial::MAJsoldesClients, &tolvan::threadSpecial::MAJuuid};
        (worker.*kSteps.at(static_cast<std::size_t>(step - 1)))();
    }
    return {worker.resultat, worker.etapeNonExecutee, tolvan::App().takeResultat()};
}

void expectUntouched(const QByteArray &before, const Workspace &ws, const std::string &what)
{
    if (readAll(ws.database) != before)
        finding("the database file changed: " + what);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const Workspace &ws = workspace();
    QDir(ws.backupFolder).removeRecursively();
    (void)tolvan::App().takeResultat();
    const std::uint8_t choice = data[0];
    if (!build(ws.database, std::string(reinterpret_cast<const char *>(data) + 1, size - 1)))
        return 0;

    std::int64_t step = 0;
    switch (choice % 8) {
    case 5: {
        const QByteArray before = readAll(ws.database);
        tolvan::threadService worker(1, 1, QStringLiteral("redemWeb"));
        worker.runHere();
        (void)tolvan::App().takeResultat();
        expectUntouched(before, ws, "the web restart only reads it");
        return 0;
    }
    case 6: {
        const QByteArray before = readAll(ws.database);
        (void)tolvan::upgrade::checkDatabase(ws.database);
        expectUntouched(before, ws, "the check only reads it");
        return 0;
    }
    case 7: {
        const QByteArray before = readAll(ws.database);
        (void)tolvan::upgrade::describeUpgrade(1, 3, (choice & 8) != 0);
        (void)tolvan::App().takeResultat();
        expectUntouched(before, ws, "the dry run only reads it");
        return 0;
    }
    case 0:
        step = 3;
        break;
    default:
        step = choice % 8;
        break;
    }

    bool integrityBefore = false;
    bool compareBalances = false;
    std::map<std::int64_t, Expected> expected;
    {
        Reader db(ws.database);
        integrityBefore = db.integrityOk();
        if (step == 3 && !changesBehindTheStep(db)) {
            compareBalances = true;
            expected = expectedBalances(db);
        }
    }
    const QByteArray before = readAll(ws.database);
    const StepOutcome outcome = runStep(step, (choice & 8) != 0, (choice & 16) != 0);
    const std::string report = outcome.lines.toStdString();

    if (outcome.resultat != 1 || outcome.notRun) {
        expectUntouched(before, ws, "step " + std::to_string(step) + " failed or did not run: " + report);
        return 0;
    }
    Reader db(ws.database);
    if (integrityBefore && !db.integrityOk())
        finding("integrity_check fails after step " + std::to_string(step) + ": " + report);
    if (!compareBalances)
        return 0;
    for (const auto &[account, e] : expected) {
        const std::int64_t id = account; // a lambda below cannot capture a structured binding
        if (!e.comparable)
            continue;
        if (!e.fits())
            finding("step 3 succeeded although account " + std::to_string(id) + " sums to debit " + text(e.debit) + ", credit "
                    + text(e.credit) + ": " + report);
        const __int128 balance = e.credit - e.debit;
        db.rows(
            "SELECT solde FROM compte WHERE idRacineCompte=5 AND idCompte=?1",
            [&](sqlite3_stmt *s) {
                // A column of another affinity keeps the balance as text or real: not compared.
                if (sqlite3_column_type(s, 0) == SQLITE_INTEGER && sqlite3_column_int64(s, 0) != balance)
                    finding("account " + std::to_string(id) + " holds " + std::to_string(sqlite3_column_int64(s, 0))
                            + " instead of " + text(balance) + ": " + report);
            },
            id);
    }
    return 0;
}
