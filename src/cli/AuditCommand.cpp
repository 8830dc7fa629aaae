#include "cli/Commands.h"

#include "audit/AuditReport.h"
#include "audit/KeyFingerprint.h"
#include "audit/ServerAudit.h"
#include "cli/Arguments.h"
#include "cli/Progress.h"
#include "common/NameEscape.h"
#include "platform/Clock.h"
#include "platform/Interrupt.h"
#include "platform/OutputFile.h"
#include "verify/ArchiveVerifier.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSysInfo>
#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

namespace tolvan::cli {
namespace {

const char kUsage[] = "usage : tolvanctl audit PREMIERE_INSTANCE DERNIERE_INSTANCE PREMIER_JOUR DERNIER_JOUR [--all [--verbose]] "
                      "[--jobs N] [--format text|json] [--report FICHIER.html] [--no-progress]";

constexpr int kMaxJobs = 256;
// Lines are handed to standard output in batches, at the pace of the progress line.
constexpr auto kFlushInterval = std::chrono::milliseconds(100);
constexpr qsizetype kFlushSize = qsizetype(64) * 1024;

int usageError(const QString &reason)
{
    printError(reason);
    printError(QString::fromUtf8(kUsage));
    return kExitUsage;
}

// --jobs N: digits only, 1 to kMaxJobs; the number of cores when absent.
std::optional<int> parseJobs(const Arguments &args, QString &error)
{
    const auto value = args.value(QStringLiteral("jobs"));
    if (!value)
        return static_cast<int>(std::clamp<unsigned>(std::thread::hardware_concurrency(), 1, kMaxJobs));
    bool digits = !value->isEmpty() && value->size() <= 3;
    for (const QChar c : *value)
        digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    const int n = digits ? value->toInt() : 0;
    if (n < 1 || n > kMaxJobs) {
        error = QStringLiteral("nombre de tâches invalide : « %1 » (un nombre entier de 1 à %2 est attendu)")
                    .arg(*value)
                    .arg(kMaxJobs);
        return std::nullopt;
    }
    return n;
}

QJsonValue orNull(const QString &text) { return text.isEmpty() ? QJsonValue() : QJsonValue(jsonName(text)); }

QByteArray findingJson(const audit::Finding &f)
{
    // Inserted in the order of the keys, so that each insertion appends: a verbose run writes
    // one object per day of the server.
    QJsonObject o;
    o.insert(QLatin1String("archive"), orNull(f.archivePath));
    o.insert(QLatin1String("day"), orNull(f.day));
    o.insert(QLatin1String("folder"), f.folderCode);
    o.insert(QLatin1String("instance"), static_cast<qint64>(f.instance));
    o.insert(QLatin1String("line"), f.line);
    o.insert(QLatin1String("signature"), orNull(f.signaturePath));
    o.insert(QLatin1String("status"), audit::statusName(f.status));
    o.insert(QLatin1String("type"), QLatin1String("finding"));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QByteArray summaryJson(const audit::Summary &s)
{
    QJsonObject o{
        {QStringLiteral("type"), QStringLiteral("summary")},
        {QStringLiteral("instances"), static_cast<qint64>(s.instances)},
        {QStringLiteral("instances_with_fault"), static_cast<qint64>(s.instancesWithFault)},
        {QStringLiteral("days"), static_cast<qint64>(s.days)},
        {QStringLiteral("complete"), !s.stoppedAtFault},
    };
    for (std::size_t i = 0; i < audit::kStatusCount; ++i) {
        const auto status = static_cast<audit::Status>(i);
        o.insert(audit::statusName(status), static_cast<qint64>(s.count(status)));
    }
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QString summaryLine(const audit::Summary &s)
{
    using audit::Status;
    return QStringLiteral("Bilan : instances examinées %1, en défaut %2 ; jours examinés %3, valides %4, archives absentes %5, "
                          "signatures absentes %6, invalides %7, illisibles %8.")
        .arg(s.instances)
        .arg(s.instancesWithFault)
        .arg(s.days)
        .arg(s.count(Status::Valid))
        .arg(s.count(Status::ArchiveMissing))
        .arg(s.count(Status::SignatureMissing))
        .arg(s.count(Status::Invalid))
        .arg(s.count(Status::Unreadable));
}

int runAudit(const QStringList &arguments)
{
    const Arguments args(arguments, {QStringLiteral("all"), QStringLiteral("verbose"), QStringLiteral("no-progress")},
                         {QStringLiteral("jobs"), QStringLiteral("format"), QStringLiteral("report")});
    if (!args.ok())
        return usageError(args.error());
    if (args.positional().size() != 4)
        return usageError(QStringLiteral("quatre arguments attendus, %1 donnés").arg(args.positional().size()));
    QString error;
    const auto range = parseRange(args.positional().at(0), args.positional().at(1), error);
    const auto jobs = range ? parseJobs(args, error) : std::nullopt;
    const auto format = jobs ? parseFormat(args, error) : std::nullopt;
    if (!format)
        return usageError(error);
    const auto reportPath = args.value(QStringLiteral("report"));
    if (reportPath && reportPath->isEmpty())
        return usageError(QStringLiteral("--report attend un nom de fichier"));

    audit::AuditOptions options;
    options.first = range->first;
    options.last = range->last;
    // The days go to the audit as typed: a day that is no date is a finding of each instance.
    options.firstDay = args.positional().at(2);
    options.lastDay = args.positional().at(3);
    options.all = args.has(QStringLiteral("all"));
    options.jobs = *jobs;
    options.publicKey = verify::defaultPublicKey();

    // The report file is opened before the run, so that a place it cannot go is said at once and
    // nothing is run; what stands at its name and is not a file of one name is left alone.
    platform::OutputFile reportFile;
    std::unique_ptr<audit::AuditReport> report;
    const auto reportFailed = [&] {
        printError(
            verify::kErrorPrefix
            + QStringLiteral("impossible d'écrire le rapport %1 : %2.").arg(escapedPath(*reportPath), reportFile.reason()));
        return kExitError;
    };
    std::optional<platform::interrupt::Cleanup> removeUnfinished;
    if (reportPath) {
        reportFile = platform::OutputFile::open(*reportPath);
        if (!reportFile.isOpen())
            return reportFailed();
        // A run cut short by a signal leaves no report it created.
        removeUnfinished.emplace([&reportFile] { reportFile.discard(); });
        report = std::make_unique<audit::AuditReport>(options, audit::RunInfo{platform::Clock::instance().now(),
                                                                              QSysInfo::machineHostName(),
                                                                              audit::keyFingerprint(options.publicKey)});
    }

    audit::ServerAudit audit(options);
    const std::int64_t instances = options.last - options.first + 1;
    Progress progress(Progress::wanted(args.has(QStringLiteral("no-progress"))), QStringLiteral("instances"), instances,
                      QStringLiteral("jours vérifiés"), instances * audit.periodDays());
    const bool json = *format == Format::Json;
    const bool verbose = args.has(QStringLiteral("verbose"));
    QByteArray pending; // UTF-8, LF line ends
    auto lastFlush = std::chrono::steady_clock::now();
    const auto flush = [&] {
        if (!pending.isEmpty())
            progress.printAbove([&pending] { printUtf8(pending); });
        pending.clear();
        lastFlush = std::chrono::steady_clock::now();
    };
    progress.update(0, 0);
    const audit::Summary summary = audit.run(
        [&](const audit::Finding &f) {
            if (report)
                report->add(f);
            // Without --all every line is shown as the audit writes it; with it, the faults (and
            // the valid days with --verbose).
            if (options.all && !f.isFault() && !verbose)
                return;
            pending += json ? findingJson(f) : f.line.toUtf8();
            pending += '\n';
            if (pending.size() >= kFlushSize)
                flush();
        },
        [&](const audit::Advance &a) {
            if (std::chrono::steady_clock::now() - lastFlush >= kFlushInterval)
                flush();
            progress.update(a.instancesDone, a.daysChecked);
        });
    progress.finish();
    if (json)
        pending += summaryJson(summary) + '\n';
    else if (options.all)
        pending += summaryLine(summary).toUtf8() + '\n';
    flush();

    int status = summary.anyFault() ? kExitFailed : kExitOk;
    if (report && !reportFile.write(report->html(summary)))
        status = reportFailed();
    return status;
}

const CommandRegistration registration{
    30, "audit",
    "audit PREMIERE_INSTANCE DERNIERE_INSTANCE PREMIER_JOUR DERNIER_JOUR [--all [--verbose]] [--jobs N] [--format text|json] "
    "[--report FICHIER.html] [--no-progress]  vérifie les archives d'un exercice",
    runAudit};

} // namespace
} // namespace tolvan::cli
