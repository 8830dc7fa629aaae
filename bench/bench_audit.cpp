// The audit of one instance over a leap year (archives of ~100 bytes, 20 KB and 500 KB) against the same 366 verifications made
// back to back by the archive verifier alone: the worker's own share is the difference.
#include "app/App.h"
#include "audit/threadVerifArchiveExercice.h"
#include "support/SignedArchives.h"
#include "support/TempServer.h"
#include "support/TestKeys.h"
#include "verify/ArchiveVerifier.h"

#include <benchmark/benchmark.h>
#include <stdexcept>
#include <vector>

using namespace tolvan;

namespace {

const QDate kFirst(2024, 1, 1);
const QDate kLast(2024, 12, 31);

// Instance N holds archives of N KB (instance 0 the small archives of a whole-server run).
int archiveBytes(std::int64_t n) { return n == 0 ? 96 : static_cast<int>(n) * 1024; }

const test::TempServer &server()
{
    static const test::TempServer s;
    static const bool filled = [] {
        for (const int kb : {0, 20, 500})
            test::writeArchives(s, kb, test::signedDays(kFirst, kLast, test::testKey(), archiveBytes(kb)));
        return true;
    }();
    (void)filled;
    return s;
}

void BM_AuditWorker(benchmark::State &state)
{
    const auto n = state.range(0);
    (void)server();
    const QString key = QString::fromLatin1(test::testKey().publicPem);
    for (auto _ : state) {
        threadVerifArchiveExercice worker(n, n, QStringLiteral("2024-01-01"), QStringLiteral("2024-12-31"));
        worker.setPublicKey(key);
        worker.runHere();
        const QString lines = App().takeResultat();
        if (worker.resultat != 1)
            throw std::runtime_error("the audit found a fault");
        benchmark::DoNotOptimize(lines);
    }
    state.SetItemsProcessed(state.iterations() * 366);
}

void BM_VerifierAlone(benchmark::State &state)
{
    const auto n = state.range(0);
    const platform::FileRef folder(server().path(test::archivesFolderPath(n)));
    const QString key = QString::fromLatin1(test::testKey().publicPem);
    for (auto _ : state) {
        for (QDate d = kFirst; d <= kLast; d = d.addDays(1)) {
            const QString day = d.toString(Qt::ISODate);
            const bool valid = verify::VerifierSignatureFichier(folder.child(test::archiveFileName(day, "csv")),
                                                                folder.child(test::archiveFileName(day, "sig")), key);
            if (!valid)
                throw std::runtime_error("a day does not verify");
        }
    }
    state.SetItemsProcessed(state.iterations() * 366);
}

// The signature check alone, archives already in memory: what no file handling can go below.
void BM_VerifyInMemory(benchmark::State &state)
{
    const auto &days = test::signedDays(kFirst, kLast, test::testKey(), archiveBytes(state.range(0)));
    std::vector<QByteArray> signatures;
    signatures.reserve(days.size());
    for (const auto &d : days)
        signatures.push_back(*verify::decodeBase64Url(d.sig));
    const QByteArray key = test::testKey().publicPem;
    for (auto _ : state) {
        for (std::size_t i = 0; i < days.size(); ++i)
            if (!verify::verifyRsaPss(days[i].csv, signatures[i], key))
                throw std::runtime_error("a day does not verify");
    }
    state.SetItemsProcessed(state.iterations() * 366);
}

} // namespace

BENCHMARK(BM_AuditWorker)->ArgName("KB")->Arg(0)->Arg(20)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VerifierAlone)->ArgName("KB")->Arg(0)->Arg(20)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VerifyInMemory)->ArgName("KB")->Arg(0)->Arg(20)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
