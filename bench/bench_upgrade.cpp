// Upgrade steps on generated instance databases, beside the sqlite3 shell and cp on the same
// files. The steps run through threadSpecial's step methods directly: no service commands and
// no waits, only the database work. Arguments "index" (an index on ligneJournal(idCompte) or
// none) and "busy" (a busy loop on every core during the measurement, or an idle machine).
//
// The BM_Guard_* benchmarks measure what the guard of instance databases costs
// (platform/SqliteGuard.h): each round runs the same work without the guard (every connection on
// the system's own file layer, as before it) and with it, one right after the other in an order
// that alternates, and the medians of the rounds are reported side by side ("without_ms",
// "with_ms", "ratio"): a change of the machine's load touches both alike.
#include "common/SqliteConnection.h"
#include "common/cData.h"
#include "platform/SqliteGuard.h"
#include "support/CustomerDatabase.h"
#include "support/TempServer.h"
#include "upgrade/DatabaseBackup.h"
#include "upgrade/threadSpecial.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using namespace tolvan;

namespace {

// Every customer account's balance in one UPDATE, each sum a correlated subquery: the best
// set-based form with an index on ligneJournal(idCompte) (without one, every account reads the
// whole journal).
const QString kSubquery = QStringLiteral(
    "PRAGMA cache_size=100000; BEGIN; UPDATE compte SET solde = (SELECT coalesce(sum(creditEnt),0) - coalesce(sum(debitEnt),0) "
    "FROM ligneJournal WHERE ligneJournal.idCompte = compte.idCompte) WHERE idRacineCompte=5; COMMIT;");
// The sums of all accounts from one GROUP BY over the journal: the best form without the index.
const QString kGroupBy
    = QStringLiteral("PRAGMA cache_size=100000; BEGIN; UPDATE compte SET solde = 0 WHERE idRacineCompte=5; "
                     "UPDATE compte SET solde = s.credit - s.debit FROM (SELECT idCompte, coalesce(sum(debitEnt),0) AS debit, "
                     "coalesce(sum(creditEnt),0) AS credit FROM ligneJournal GROUP BY idCompte) AS s "
                     "WHERE compte.idCompte = s.idCompte AND compte.idRacineCompte=5; COMMIT;");

// The generated databases, made once for the whole run.
struct Databases {
    QTemporaryDir dir;
    QString journal[2]; // 10,000 customer accounts, 2,000 others, 1,000,000 lines; [1] with the index
    QString customers;  // 100,000 customers with one account each, no journal
    QString large;      // the indexed journal grown to 200 MB

    Databases()
    {
        journal[0] = dir.filePath(QStringLiteral("journal.rsd"));
        test::createCustomerSchema(journal[0], {true, true, false});
        test::generateCustomers(journal[0], {10000, 2000, 1000000});
        journal[1] = dir.filePath(QStringLiteral("journal-index.rsd"));
        QFile::copy(journal[0], journal[1]);
        test::execSql(journal[1], QStringLiteral("CREATE INDEX ligneJournal_idCompte ON ligneJournal(idCompte)"));

        customers = dir.filePath(QStringLiteral("clients.rsd"));
        test::createCustomerSchema(customers, {true, false, false});
        test::generateCustomers(customers, {100000, 0, 0});

        large = dir.filePath(QStringLiteral("grande.rsd"));
        QFile::copy(journal[1], large);
        const qint64 missing = 200LL * 1024 * 1024 - QFileInfo(large).size();
        test::execSql(large,
                      QStringLiteral("CREATE TABLE remplissage (b BLOB); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
                                     "SELECT i + 1 FROM n WHERE i < %1) INSERT INTO remplissage SELECT randomblob(65536) FROM n")
                          .arg(std::max<qint64>(missing / 66000, 1)));
    }
};

Databases &databases()
{
    static Databases d;
    return d;
}

// A busy loop on every core for the life of the object (when asked), as a build would keep a
// server's cores busy.
class BusyCores {
public:
    explicit BusyCores(bool busy)
    {
        if (!busy)
            return;
        for (unsigned i = 0; i < std::max(1U, std::thread::hardware_concurrency()); ++i) {
            auto p = std::make_unique<QProcess>();
            p->start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
            p->waitForStarted();
            m_loops.push_back(std::move(p));
        }
    }
    ~BusyCores()
    {
        for (auto &p : m_loops) {
            p->kill();
            p->waitForFinished();
        }
    }
    BusyCores(const BusyCores &) = delete;
    BusyCores &operator=(const BusyCores &) = delete;

private:
    std::vector<std::unique_ptr<QProcess>> m_loops;
};

void runStep(benchmark::State &state, const QString &db, void (threadSpecial::*step)())
{
    threadSpecial worker(1, 0);
    worker.fichierDatabase = platform::FileRef(db);
    worker.sauvegarde = false;
    worker.resultat = 1;
    (worker.*step)();
    if (worker.resultat != 1)
        state.SkipWithError("step failed");
}

void BM_Step3_MAJsoldesClients(benchmark::State &state)
{
    const QString db = databases().journal[state.range(0)];
    const BusyCores load(state.range(1) != 0);
    for (auto _ : state)
        runStep(state, db, &threadSpecial::MAJsoldesClients);
}

// The set-based statements in the sqlite3 shell on the same file (process start included), with
// the page cache of the workers' connections, which makes them faster than the shell's default.
void shell(benchmark::State &state, const QString &sql)
{
    const QString db = databases().journal[state.range(0)];
    const BusyCores load(state.range(1) != 0);
    for (auto _ : state) {
        QProcess shell;
        shell.start(QStringLiteral("sqlite3"), {db, sql});
        if (!shell.waitForFinished(600000) || shell.exitCode() != 0)
            state.SkipWithError("sqlite3 shell failed or missing");
    }
}

void BM_Step3_Shell_GroupBy(benchmark::State &state) { shell(state, kGroupBy); }
void BM_Step3_Shell_Subquery(benchmark::State &state) { shell(state, kSubquery); }

void BM_Step2_MAJnumCompte_100k(benchmark::State &state)
{
    const QString db = databases().customers;
    for (auto _ : state)
        runStep(state, db, &threadSpecial::MAJnumCompte);
}

void BM_Step4_MAJuuid_100k(benchmark::State &state)
{
    const QString db = databases().customers;
    for (auto _ : state) {
        state.PauseTiming();
        test::execSql(db, QStringLiteral("UPDATE client SET uuid=''"));
        state.ResumeTiming();
        runStep(state, db, &threadSpecial::MAJuuid);
    }
}

// The copy made before a step against cp of the same 200 MB file; both with the file in the
// page cache, each copy removed untimed.
void BM_Backup_200MB(benchmark::State &state)
{
    const QString db = databases().large;
    const QString folder = databases().dir.filePath(QStringLiteral("copies"));
    for (auto _ : state) {
        const auto copy = upgrade::backupDatabase(db, platform::FileRef(folder), QStringLiteral("copie.rsd"));
        state.PauseTiming();
        if (!copy.ok)
            state.SkipWithError("backup failed");
        QFile::remove(copy.path);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * QFileInfo(db).size());
}

void BM_Backup_cp_200MB(benchmark::State &state)
{
    const QString db = databases().large;
    const QString target = databases().dir.filePath(QStringLiteral("copie-cp.rsd"));
    for (auto _ : state) {
        QProcess cp;
        cp.start(QStringLiteral("cp"), {db, target});
        if (!cp.waitForFinished(600000) || cp.exitCode() != 0)
            state.SkipWithError("cp failed");
        state.PauseTiming();
        QFile::remove(target);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * QFileInfo(db).size());
}

// The median of some durations, in milliseconds.
double median(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    const std::size_t n = ms.size();
    return n % 2 == 1 ? ms[n / 2] : (ms[n / 2 - 1] + ms[n / 2]) / 2;
}

// Rounds of the work without and with the guard, side by side; the time of the run with the
// guard is the benchmark's own. untimed runs before each measured run (a reset).
void sideBySide(benchmark::State &state, const std::function<bool()> &work, const std::function<void()> &untimed = {})
{
    const int rounds = static_cast<int>(state.range(0));
    std::vector<double> without;
    std::vector<double> with;
    const auto once = [&](bool guard) {
        if (untimed)
            untimed();
        platform::bypassSqliteGuardForBenchmark(!guard);
        const auto start = std::chrono::steady_clock::now();
        const bool ok = work();
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        platform::bypassSqliteGuardForBenchmark(false);
        if (!ok)
            state.SkipWithError("the work failed");
        (guard ? with : without).push_back(took.count());
    };
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            // Alternating which goes first, so that neither always finds the caches warmer.
            once(round % 2 == 1);
            once(round % 2 == 0);
        }
        state.SetIterationTime(median(with) / 1000);
    }
    state.counters["without_ms"] = median(without);
    state.counters["with_ms"] = median(with);
    state.counters["ratio"] = median(with) / median(without);
}

bool stepSucceeds(const QString &db, void (threadSpecial::*step)())
{
    threadSpecial worker(1, 0);
    worker.fichierDatabase = platform::FileRef(db);
    worker.sauvegarde = false;
    worker.resultat = 1;
    (worker.*step)();
    return worker.resultat == 1;
}

void BM_Guard_Step3_MAJsoldesClients(benchmark::State &state)
{
    const QString db = databases().journal[1];
    sideBySide(state, [&db] { return stepSucceeds(db, &threadSpecial::MAJsoldesClients); });
}

void BM_Guard_Step2_MAJnumCompte_100k(benchmark::State &state)
{
    const QString db = databases().customers;
    sideBySide(state, [&db] { return stepSucceeds(db, &threadSpecial::MAJnumCompte); });
}

void BM_Guard_Step4_MAJuuid_100k(benchmark::State &state)
{
    const QString db = databases().customers;
    sideBySide(
        state, [&db] { return stepSucceeds(db, &threadSpecial::MAJuuid); },
        [&db] { test::execSql(db, QStringLiteral("UPDATE client SET uuid=''")); });
}

// The copy before a step, flush to the disk included, into the disk's file system ("disk:1") or
// into memory (/dev/shm, "disk:0": the flush costs nothing there, so only the copy's own work
// is compared).
void BM_Guard_Backup_200MB(benchmark::State &state)
{
    const QString db = databases().large;
    const QString folder = state.range(1) != 0 ? databases().dir.filePath(QStringLiteral("copies-garde"))
                                               : QStringLiteral("/dev/shm/tolvan-bench-copies");
    QString last;
    sideBySide(
        state,
        [&] {
            const auto copy = upgrade::backupDatabase(db, platform::FileRef(folder), QStringLiteral("copie.rsd"));
            last = copy.path;
            return copy.ok;
        },
        [&] {
            if (!last.isEmpty())
                QFile::remove(last);
        });
    QFile::remove(last);
    QDir(folder).removeRecursively();
}

void indexAndLoad(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"index", "busy"});
    for (const int busy : {0, 1})
        for (const int index : {0, 1})
            b->Args({index, busy});
}

void indexOnlyAndLoad(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"index", "busy"});
    for (const int busy : {0, 1})
        b->Args({1, busy});
}

} // namespace

BENCHMARK(BM_Step3_MAJsoldesClients)->Apply(indexAndLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Step3_Shell_GroupBy)->Apply(indexAndLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
// Without the index every account's subquery reads the whole journal (minutes): not measured.
BENCHMARK(BM_Step3_Shell_Subquery)->Apply(indexOnlyAndLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Step2_MAJnumCompte_100k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Step4_MAJuuid_100k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Backup_200MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Backup_cp_200MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Guard_Step3_MAJsoldesClients)
    ->ArgNames({"rounds"})
    ->Arg(7)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK(BM_Guard_Step2_MAJnumCompte_100k)
    ->ArgNames({"rounds"})
    ->Arg(7)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK(BM_Guard_Step4_MAJuuid_100k)
    ->ArgNames({"rounds"})
    ->Arg(7)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK(BM_Guard_Backup_200MB)
    ->ArgNames({"rounds", "disk"})
    ->Args({9, 0})
    ->Args({9, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

BENCHMARK_MAIN();
