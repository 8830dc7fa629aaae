// Upgrade steps on generated instance databases. The steps run through threadSpecial's step
// methods directly: no service commands and no waits, only the database work.
#include "common/SqliteConnection.h"
#include "common/cData.h"
#include "support/CustomerDatabase.h"
#include "support/TempServer.h"
#include "upgrade/threadSpecial.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace tolvan;

namespace {

const QString kSetBased
    = QStringLiteral("UPDATE compte SET solde = (SELECT coalesce(sum(creditEnt),0) - coalesce(sum(debitEnt),0) FROM ligneJournal "
                     "WHERE ligneJournal.idCompte = compte.idCompte) WHERE idRacineCompte=5");

// The generated databases, made once for the whole run.
struct Databases {
    QTemporaryDir dir;
    QString journal;      // 10,000 customer accounts, 2,000 others, 1,000,000 lines, index on idCompte
    QString journalShell; // a copy of it for the sqlite3 shell
    QString noIndexFew;   // the same lines without the index, only 100 customer accounts
    QString customers;    // 100,000 customers with one account each, no journal

    Databases()
    {
        journal = dir.filePath(QStringLiteral("journal.rsd"));
        test::createCustomerSchema(journal, {true, true, true});
        test::generateCustomers(journal, {10000, 2000, 1000000});
        journalShell = dir.filePath(QStringLiteral("journal-shell.rsd"));
        QFile::copy(journal, journalShell);

        noIndexFew = dir.filePath(QStringLiteral("sans-index.rsd"));
        test::createCustomerSchema(noIndexFew, {true, true, false});
        test::generateCustomers(noIndexFew, {100, 11900, 1000000});

        customers = dir.filePath(QStringLiteral("clients.rsd"));
        test::createCustomerSchema(customers, {true, false, false});
        test::generateCustomers(customers, {100000, 0, 0});
    }
};

Databases &databases()
{
    static Databases d;
    return d;
}

void runStep(benchmark::State &state, const QString &db, void (threadSpecial::*step)())
{
    threadSpecial worker(1, 0);
    worker.fichierDatabase = platform::FileRef(db);
    worker.resultat = 1;
    (worker.*step)();
    if (worker.resultat != 1)
        state.SkipWithError("step failed");
}

void BM_Step3_MAJsoldesClients(benchmark::State &state)
{
    const QString db = databases().journal;
    for (auto _ : state)
        runStep(state, db, &threadSpecial::MAJsoldesClients);
    state.counters["comptes"] = 10000;
}

// The same recomputation as one statement through the library, with the step's connection
// settings (cData::dbConnect), for reference.
void BM_Step3_SetBasedUpdate_Library(benchmark::State &state)
{
    const QString db = databases().journal;
    for (auto _ : state) {
        SqliteConnection c;
        std::int64_t code = 1;
        if (!cData::dbConnect(c, platform::FileRef(db)))
            state.SkipWithError("cannot open");
        cData::debutTransImmediat(c, code);
        cData::execute(kSetBased, c, code);
        cData::finTrans(c, code);
        if (code != 1)
            state.SkipWithError("set-based update failed");
    }
}

// The set-based statement in the sqlite3 shell on a copy of the same file (process start
// included): as it comes (state.range(0) == 0), then with the step's page cache.
void BM_Step3_SetBasedUpdate_Shell(benchmark::State &state)
{
    const QString db = databases().journalShell;
    const QString sql = state.range(0) ? QStringLiteral("PRAGMA cache_size=100000; ") + kSetBased : kSetBased;
    for (auto _ : state) {
        QProcess shell;
        shell.start(QStringLiteral("sqlite3"), {db, sql});
        if (!shell.waitForFinished(600000) || shell.exitCode() != 0)
            state.SkipWithError("sqlite3 shell failed or missing");
    }
}

// Without the index each account's sum reads every journal line: 100 customer accounts among
// 12,000, so the figure per account can be scaled to 10,000.
void BM_Step3_NoIndex_100Accounts(benchmark::State &state)
{
    const QString db = databases().noIndexFew;
    for (auto _ : state)
        runStep(state, db, &threadSpecial::MAJsoldesClients);
    state.counters["comptes"] = 100;
}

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

} // namespace

BENCHMARK(BM_Step3_MAJsoldesClients)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Step3_SetBasedUpdate_Library)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Step3_SetBasedUpdate_Shell)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Step3_NoIndex_100Accounts)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_Step2_MAJnumCompte_100k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Step4_MAJuuid_100k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

BENCHMARK_MAIN();
