// The first and last day typed for the fiscal-year audit, run over one instance whose archive
// folder holds the signed sample days. The input is the two texts, separated by the first LF.
#include "app/App.h"
#include "audit/DayCheck.h"
#include "audit/threadVerifArchiveExercice.h"
#include "instance/InstanceLayout.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Longer periods only repeat the same per-day check; they would slow the fuzzer down.
constexpr qint64 kMaxDays = 400;

QString makeDriveRoot()
{
    QTemporaryDir made(QDir::tempPath() + QStringLiteral("/tolvan-fuzz-audit-XXXXXX"));
    if (!made.isValid()) {
        (void)std::fprintf(stderr, "cannot make a temporary folder: %s\n", qPrintable(made.errorString()));
        std::abort();
    }
    made.setAutoRemove(false);
    qputenv("TOLVAN_DRIVE_ROOT", QFile::encodeName(made.path()));
    const QString archives = tolvan::layout::archivesFolder(tolvan::layout::folderCode(1)).nativePath();
    const QDir samples(QStringLiteral(TOLVAN_SAMPLES_DIR));
    const QStringList days
        = samples.entryList({QStringLiteral("archive-fiscale-*.csv"), QStringLiteral("archive-fiscale-*.sig")});
    if (!QDir().mkpath(archives) || days.isEmpty()) {
        (void)std::fprintf(stderr, "cannot prepare %s from %s\n", qPrintable(archives), TOLVAN_SAMPLES_DIR);
        std::abort();
    }
    for (const QString &name : days)
        if (!QFile::copy(samples.filePath(name), archives + QLatin1Char('/') + name))
            std::abort();
    return made.path();
}

// Made once per process (never destroyed, so the clean-up at exit can still read it).
const QString &driveRoot()
{
    static const QString &root = *new QString(makeDriveRoot());
    static const bool cleanUp = [] { return std::atexit([] { QDir(driveRoot()).removeRecursively(); }) == 0; }();
    (void)cleanUp;
    return root;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    (void)driveRoot();
    const QByteArray input(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const qsizetype cut = input.indexOf('\n');
    const QString first = QString::fromUtf8(cut < 0 ? input : input.left(cut));
    const QString last = cut < 0 ? QString() : QString::fromUtf8(input.mid(cut + 1));
    if (tolvan::audit::DayCheck::isSqlDate(first) && tolvan::audit::DayCheck::isSqlDate(last)
        && QDate::fromString(first, Qt::ISODate).daysTo(QDate::fromString(last, Qt::ISODate)) > kMaxDays)
        return 0;
    tolvan::threadVerifArchiveExercice worker(1, 1, first, last);
    worker.runHere();
    if (worker.resultat != 1 && worker.resultat != 2)
        std::abort();
    if (tolvan::App().takeResultat().isEmpty() && worker.resultat == 2)
        std::abort(); // a fault always leaves its line
    return 0;
}
