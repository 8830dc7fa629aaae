// Copy and deletion of a program tree by div (as the deployment does it) beside cp -r and rm -rf,
// one after the other in one run on the same tree, page cache warm.
//   bench_tree [--tree-dir DIR] [benchmark options]
// The tree (about 2,000 files, 150 MB) is generated under DIR (default: a temporary folder).
#include "common/div.h"
#include "platform/FileRef.h"
#include "platform/SafeFolder.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <random>

namespace {
constexpr qsizetype kKiB = 1024;
QString g_root;

QString sourceTree() { return g_root + QStringLiteral("/source/admServer"); }
QString destFolder() { return g_root + QStringLiteral("/c0001"); }
QString deepSource() { return g_root + QStringLiteral("/source/deep"); }
QString deepDest() { return g_root + QStringLiteral("/c0002"); }
constexpr int kDeepLevels = 1500;

// The baseline is the shell's own cp -r, run on paths this benchmark made.
// NOLINTNEXTLINE(cert-env33-c,concurrency-mt-unsafe)
int shell(const QString &line) { return std::system(line.toLocal8Bit().constData()); }

// 40 folders on three levels; 1,900 small files (script-like, 4 to 36 KB) and 100 large ones
// (libraries, about 1.1 MB): 2,000 files, about 150 MB.
void generateTree()
{
    std::mt19937 random(42);
    QByteArray chunk(qsizetype{2} * 1024 * 1024, Qt::Uninitialized);
    for (char &c : chunk)
        c = static_cast<char>(random());
    QStringList folders{QString()};
    for (int a = 0; a < 4; ++a)
        for (int b = 0; b < 9; ++b)
            folders << QStringLiteral("m%1/s%2").arg(a).arg(b) << QStringLiteral("m%1").arg(a);
    folders.removeDuplicates();
    for (int i = 0; i < 2000; ++i) {
        const QString folder = sourceTree() + QLatin1Char('/') + folders.at(i % folders.size());
        QDir().mkpath(folder);
        const auto draw = static_cast<qsizetype>(random()); // 32 bits
        const qsizetype size = i % 20 == 0 ? 1100 * kKiB + draw % 100000 : 4096 + draw % (32 * kKiB);
        QFile f(folder + QStringLiteral("/f%1.bin").arg(i));
        if (!f.open(QIODevice::WriteOnly))
            std::abort();
        f.write(chunk.constData() + random() % (chunk.size() - size), size);
    }
}

// 1,500 nested folders, a small file in each: deeper than the usual limit of open files.
void generateDeepTree()
{
    QString folder = deepSource();
    for (int level = 0; level < kDeepLevels; ++level) {
        folder += QStringLiteral("/d");
        QDir().mkpath(folder);
        QFile f(folder + QStringLiteral("/f.js"));
        if (!f.open(QIODevice::WriteOnly) || f.write(QByteArray(512, 'x')) != 512)
            std::abort();
    }
}

void prepareEmptyDest() { shell(QStringLiteral("rm -rf '%1' && mkdir -p '%1' && sync").arg(destFolder())); }

// Not synced: once written back, removing 150 MB is bound by the disk's block freeing (seconds
// on a virtual disk, for either tool), which would hide the cost of the walk itself.
void prepareTreeToDelete()
{
    shell(QStringLiteral("rm -rf '%1' && mkdir -p '%1' && cp -r '%2' '%1/'").arg(destFolder(), sourceTree()));
}

void BM_copyFileOrFolder(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        prepareEmptyDest();
        state.ResumeTiming();
        if (!tolvan::div::copyFileOrFolder(tolvan::platform::FileRef(sourceTree()), tolvan::platform::FileRef(destFolder())))
            state.SkipWithError("copy failed");
    }
}

void BM_cp_r(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        prepareEmptyDest();
        state.ResumeTiming();
        if (shell(QStringLiteral("cp -r '%1' '%2/'").arg(sourceTree(), destFolder())) != 0)
            state.SkipWithError("cp failed");
    }
}

void BM_DeleteEntireFolder(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        prepareTreeToDelete();
        state.ResumeTiming();
        if (tolvan::div::DeleteEntireFolder(tolvan::platform::FileRef(destFolder() + QStringLiteral("/admServer")), false) != 0)
            state.SkipWithError("delete failed");
    }
}

void BM_rm_rf(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        prepareTreeToDelete();
        state.ResumeTiming();
        if (shell(QStringLiteral("rm -rf '%1/admServer'").arg(destFolder())) != 0)
            state.SkipWithError("rm failed");
    }
}

// The same side by side on the deep tree. Its copy to delete is made by div: cp -r walks it by
// paths, which takes seconds at this depth.
void prepareDeepTreeToDelete()
{
    shell(QStringLiteral("rm -rf '%1' && mkdir -p '%1'").arg(deepDest()));
    if (!tolvan::div::copyFileOrFolder(tolvan::platform::FileRef(deepSource()), tolvan::platform::FileRef(deepDest())))
        std::abort();
}

void BM_deep_copyFileOrFolder(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        shell(QStringLiteral("rm -rf '%1' && mkdir -p '%1'").arg(deepDest()));
        state.ResumeTiming();
        if (!tolvan::div::copyFileOrFolder(tolvan::platform::FileRef(deepSource()), tolvan::platform::FileRef(deepDest())))
            state.SkipWithError("copy failed");
    }
}

void BM_deep_cp_r(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        shell(QStringLiteral("rm -rf '%1' && mkdir -p '%1'").arg(deepDest()));
        state.ResumeTiming();
        if (shell(QStringLiteral("cp -r '%1' '%2/'").arg(deepSource(), deepDest())) != 0)
            state.SkipWithError("cp failed");
    }
}

void BM_deep_DeleteEntireFolder(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        prepareDeepTreeToDelete();
        state.ResumeTiming();
        if (tolvan::div::DeleteEntireFolder(tolvan::platform::FileRef(deepDest() + QStringLiteral("/deep")), false) != 0)
            state.SkipWithError("delete failed");
    }
}

void BM_deep_rm_rf(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        prepareDeepTreeToDelete();
        state.ResumeTiming();
        if (shell(QStringLiteral("rm -rf '%1/deep'").arg(deepDest())) != 0)
            state.SkipWithError("rm failed");
    }
}

// What the services wait for, per instance and per program folder (the fixed step waits aside):
// before, the deletion of the old folder and the copy of the new one; now, two renames, the new
// version having been copied beside the instance while the services still ran.
void BM_stopped_deleteAndCopy(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        prepareTreeToDelete();
        state.ResumeTiming();
        const tolvan::platform::FileRef dest(destFolder());
        if (tolvan::div::DeleteEntireFolder(dest.child(QStringLiteral("admServer")), false) != 0
            || !tolvan::div::copyFileOrFolder(tolvan::platform::FileRef(sourceTree()), dest))
            state.SkipWithError("delete or copy failed");
    }
}

void BM_stopped_exchange(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        prepareTreeToDelete();
        shell(QStringLiteral("mkdir -p '%1/.tolvan-maj' '%1/.tolvan-ancien' && cp -r '%2' '%1/.tolvan-maj/'")
                  .arg(destFolder(), sourceTree()));
        const auto instance = tolvan::platform::SafeFolder::open(destFolder());
        const auto old = instance.child(QStringLiteral(".tolvan-ancien"));
        const auto staged = instance.child(QStringLiteral(".tolvan-maj"));
        state.ResumeTiming();
        if (instance.moveTo(QStringLiteral("admServer"), old, QStringLiteral("admServer")) != 0
            || staged.moveTo(QStringLiteral("admServer"), instance, QStringLiteral("admServer")) != 0)
            state.SkipWithError("exchange failed");
    }
}

BENCHMARK(BM_copyFileOrFolder)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
BENCHMARK(BM_cp_r)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
BENCHMARK(BM_DeleteEntireFolder)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
BENCHMARK(BM_rm_rf)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
BENCHMARK(BM_deep_copyFileOrFolder)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_deep_cp_r)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_deep_DeleteEntireFolder)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_deep_rm_rf)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_stopped_deleteAndCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
BENCHMARK(BM_stopped_exchange)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
} // namespace

int main(int argc, char **argv)
{
    QString dir;
    std::vector<char *> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--tree-dir" && i + 1 < argc)
            dir = QString::fromLocal8Bit(argv[++i]);
        else
            rest.push_back(argv[i]);
    }
    QTemporaryDir temp(dir.isEmpty() ? QDir::tempPath() + QStringLiteral("/bench_tree-XXXXXX")
                                     : dir + QStringLiteral("/bench_tree-XXXXXX"));
    g_root = temp.path();
    generateTree();
    generateDeepTree();
    shell(QStringLiteral("cat $(find '%1' -type f) > /dev/null; sync").arg(sourceTree())); // warm the page cache
    int restCount = static_cast<int>(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
