#include "cli/Commands.h"

#include "BuildConfig.h"
#include "app/NameEscape.h"
#include "audit/AuditReport.h"
#include "audit/DayCheck.h"
#include "audit/KeyFingerprint.h"
#include "audit/ServerAudit.h"
#include "cli/Arguments.h"
#include "cli/Progress.h"
#include "platform/Clock.h"
#include "platform/Interrupt.h"
#include "platform/OutputFile.h"
#include "verify/ArchiveVerifier.h"

#include <QCoreApplication>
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

constexpr int kMaxJobs = 256;
// Lines are handed to standard output in batches, at the pace of the progress line.
constexpr auto kFlushInterval = std::chrono::milliseconds(100);
constexpr qsizetype kFlushSize = qsizetype(64) * 1024;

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
    o.insert(QLatin1String("format"), kJsonFormat);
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
        {QStringLiteral("format"), kJsonFormat},
        {QStringLiteral("instances"), static_cast<qint64>(s.instances)},
        {QStringLiteral("instancesWithFault"), static_cast<qint64>(s.instancesWithFault)},
        {QStringLiteral("days"), static_cast<qint64>(s.days)},
        {QStringLiteral("complete"), !s.stoppedAtFault && !s.interrupted},
        {QStringLiteral("interrupted"), s.interrupted},
    };
    for (std::size_t i = 0; i < audit::kStatusCount; ++i) {
        const auto status = static_cast<audit::Status>(i);
        o.insert(jsonKey(audit::statusName(status)), static_cast<qint64>(s.count(status)));
    }
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QString summaryLine(const audit::Summary &s)
{
    using audit::Status;
    // A run cut short by a signal says that its counts are those of the part done.
    return QStringLiteral("Bilan%9 : instances examinées %1, en défaut %2 ; jours examinés %3, valides %4, archives absentes "
                          "%5, signatures absentes %6, invalides %7, illisibles %8.")
        .arg(s.instances)
        .arg(s.instancesWithFault)
        .arg(s.days)
        .arg(s.count(Status::Valid))
        .arg(s.count(Status::ArchiveMissing))
        .arg(s.count(Status::SignatureMissing))
        .arg(s.count(Status::Invalid))
        .arg(s.count(Status::Unreadable))
        .arg(s.interrupted ? QStringLiteral(" (interrompu)") : QString());
}

// Said last when a run without --all ended at its first fault: the instances it never examined.
// They follow the faulty one, the runs' findings coming in instance order.
QString stopLine(const audit::AuditOptions &options, const audit::Summary &summary)
{
    const std::int64_t next = options.first + summary.instances;
    const QString head = QStringLiteral("Audit arrêté au premier défaut");
    const QString tail = QStringLiteral("(--all pour tout examiner).");
    if (next > options.last)
        return head + QLatin1Char(' ') + tail;
    if (next == options.last)
        return head + QStringLiteral(" : instance %1 non examinée ").arg(next) + tail;
    return head + QStringLiteral(" : instances %1 à %2 non examinées ").arg(next).arg(options.last) + tail;
}

// What the arguments of audit ask for.
struct AuditRequest {
    audit::AuditOptions options;
    Format format = Format::Text;
    bool verbose = false;
    bool noProgress = false;
    std::optional<QString> reportPath;
};

// The period is checked before anything runs: a day that is no date, or a first day after the
// last, would otherwise examine nothing or report the same fault for every instance.
bool checkPeriod(const QString &firstDay, const QString &lastDay, QString &error)
{
    for (const QString &day : {firstDay, lastDay}) {
        if (!audit::DayCheck::isSqlDate(day)) {
            const QString quoted = day.isEmpty() ? QStringLiteral("« »") : QStringLiteral("« %1 »").arg(escapedName(day));
            error = QStringLiteral("jour invalide : %1 (AAAA-MM-JJ attendu)").arg(quoted);
            return false;
        }
    }
    if (firstDay > lastDay) {
        error = QStringLiteral("période vide : %1 est après %2").arg(firstDay, lastDay);
        return false;
    }
    return true;
}

// Nothing, and the reason in error, on a wrong usage.
std::optional<AuditRequest> readAudit(const Arguments &args, QString &error)
{
    const auto range = parseRange(args.positional().at(0), args.positional().at(1), error);
    const auto jobs = range ? parseJobs(args, error) : std::nullopt;
    const auto format = jobs ? parseFormat(args, error) : std::nullopt;
    if (!format)
        return std::nullopt;
    AuditRequest request;
    request.reportPath = args.value(QStringLiteral("report"));
    request.options.first = range->first;
    request.options.last = range->last;
    request.options.firstDay = args.positional().at(2);
    request.options.lastDay = args.positional().at(3);
    if (!checkPeriod(request.options.firstDay, request.options.lastDay, error))
        return std::nullopt;
    request.options.all = args.has(QStringLiteral("all"));
    request.options.jobs = *jobs;
    request.options.publicKey = verify::defaultPublicKey();
    request.format = *format;
    request.verbose = args.has(QStringLiteral("verbose"));
    request.noProgress = args.has(QStringLiteral("no-progress"));
    return request;
}

// The HTML report of --report. Its file is opened before the run, so that a place it cannot go is
// said at once and nothing is run; what stands at its name and is not a file of one name is left
// alone. A run cut short by a signal leaves no report it created.
class ReportTarget {
public:
    ReportTarget() = default;
    ReportTarget(const ReportTarget &) = delete;
    ReportTarget &operator=(const ReportTarget &) = delete;

    // False after saying why on standard error.
    [[nodiscard]] bool open(const QString &path, const audit::AuditOptions &options)
    {
        m_path = path;
        m_file = platform::OutputFile::open(path);
        if (!m_file.isOpen())
            return failed();
        m_removeUnfinished.emplace([this] { m_file.discard(); });
        // The command line as given, the program named without the folder it was started from.
        const QStringList commandLine = QStringList{QCoreApplication::applicationName()} + QCoreApplication::arguments().mid(1);
        m_report = std::make_unique<audit::AuditReport>(
            options, audit::RunInfo{platform::Clock::instance().now(), QSysInfo::machineHostName(),
                                    audit::keyFingerprint(options.publicKey), QString::fromLatin1(build::kVersion), commandLine});
        return true;
    }
    void add(const audit::Finding &f)
    {
        if (m_report)
            m_report->add(f);
    }
    // A run cut short: the report it created goes, one that stood there stays as it was.
    void discard()
    {
        if (m_report)
            m_file.discard();
    }
    // True when there is no report to write or it was written; false after saying why.
    [[nodiscard]] bool write(const audit::Summary &summary)
    {
        if (!m_report || m_file.write(m_report->html(summary)))
            return true;
        return failed();
    }

private:
    bool failed() const
    {
        printError(verify::kErrorPrefix
                   + QStringLiteral("impossible d'écrire le rapport %1 : %2.").arg(escapedPath(m_path), m_file.reason()));
        return false;
    }

    QString m_path;
    platform::OutputFile m_file;
    std::unique_ptr<audit::AuditReport> m_report;
    std::optional<platform::interrupt::Cleanup> m_removeUnfinished;
};

// The audit's lines on standard output as the audit gives them, handed over in batches at the
// pace of the progress line drawn on standard error; then the summary.
class AuditPrinter {
public:
    AuditPrinter(const AuditRequest &request, std::int64_t instances, std::int64_t days)
        : m_json(request.format == Format::Json), m_all(request.options.all), m_verbose(request.verbose),
          m_progress(Progress::wanted(request.noProgress), QStringLiteral("instances"), instances,
                     QStringLiteral("jours vérifiés"), days)
    {
        m_progress.update(0, 0);
    }

    void finding(const audit::Finding &f)
    {
        // Without --all every line is shown as the audit writes it; with it, the faults (and the
        // valid days with --verbose).
        if (m_all && !f.isFault() && !m_verbose)
            return;
        m_pending += m_json ? findingJson(f) : f.line.toUtf8();
        m_pending += '\n';
        if (m_pending.size() >= kFlushSize)
            flush();
    }

    void advance(const audit::Advance &a)
    {
        if (std::chrono::steady_clock::now() - m_lastFlush >= kFlushInterval)
            flush();
        m_progress.update(a.instancesDone, a.daysChecked);
    }

    void finish(const audit::Summary &summary)
    {
        m_progress.finish();
        if (m_json)
            m_pending += summaryJson(summary) + '\n';
        else if (m_all || summary.interrupted)
            m_pending += summaryLine(summary).toUtf8() + '\n';
        flush();
    }

private:
    void flush()
    {
        if (!m_pending.isEmpty())
            m_progress.printAbove([this] { printUtf8(m_pending); });
        m_pending.clear();
        m_lastFlush = std::chrono::steady_clock::now();
    }

    bool m_json;
    bool m_all;
    bool m_verbose;
    Progress m_progress;
    QByteArray m_pending; // UTF-8, LF line ends
    std::chrono::steady_clock::time_point m_lastFlush = std::chrono::steady_clock::now();
};

} // namespace

int runAudit(const Invocation &call)
{
    QString error;
    const auto request = readAudit(call.args(), error);
    if (!request)
        return call.wrongUsage(error);
    ReportTarget report;
    if (request->reportPath && !report.open(*request->reportPath, request->options))
        return kExitError;

    audit::ServerAudit audit(request->options);
    const std::int64_t instances = request->options.last - request->options.first + 1;
    AuditPrinter printer(*request, instances, instances * audit.periodDays());
    const audit::Summary summary = audit.run(
        [&](const audit::Finding &f) {
            report.add(f);
            printer.finding(f);
        },
        [&printer](const audit::Advance &a) { printer.advance(a); });
    printer.finish(summary);
    if (summary.interrupted) {
        report.discard();
        return kExitFailed; // main exits with 128 + the signal's number
    }
    if (summary.stoppedAtFault)
        printError(stopLine(request->options, summary));
    const int status = summary.anyFault() ? kExitFailed : kExitOk;
    return report.write(summary) ? status : kExitError;
}

} // namespace tolvan::cli
