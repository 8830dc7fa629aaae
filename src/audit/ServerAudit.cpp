#include "audit/ServerAudit.h"

#include "audit/threadVerifArchiveExercice.h"
#include "common/cDiv.h"
#include "instance/InstanceLayout.h"
#include "verify/ManualVerification.h"

#include <QDate>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace tolvan::audit {

QString statusName(Status status)
{
    switch (status) {
    case Status::Valid:
        return QStringLiteral("valid");
    case Status::Invalid:
        return QStringLiteral("invalid");
    case Status::ArchiveMissing:
        return QStringLiteral("archive_missing");
    case Status::SignatureMissing:
        return QStringLiteral("signature_missing");
    case Status::FolderMissing:
        return QStringLiteral("folder_missing");
    case Status::Unreadable:
        return QStringLiteral("unreadable");
    case Status::InvalidDate:
        break;
    }
    return QStringLiteral("invalid_date");
}

namespace {

// Days of an instance handed to a thread at once, and blocks pending per thread: enough to keep
// every thread busy, few enough that memory does not follow the size of the server. The days
// pending in all stay within kWindowDays whatever the number of threads: past 32 threads the
// blocks get shorter (a finding weighs about 1.5 KB, so 256 threads with 32-day blocks held
// 32,768 of them, some 50 MB).
constexpr std::int64_t kBlockDays = 32;
constexpr std::size_t kBlocksPerJob = 4;
constexpr std::int64_t kWindowDays = 4096;

// The audit worker of one instance, its lines taken as they are written instead of going to the
// window's result text: the whole-server audit checks each day exactly as the window's audit does.
class InstanceChecker {
public:
    InstanceChecker(std::int64_t n, const AuditOptions &options)
        : m_worker(n, n, options.firstDay, options.lastDay), m_options(options),
          m_prefix(QStringLiteral("App") + QString::number(n) + QStringLiteral(": "))
    {
        m_worker.setPublicKey(options.publicKey);
        m_worker.setLineSink([this](const QString &line) { m_line = line; });
        m_worker.appEnCours = n;
    }
    InstanceChecker(const InstanceChecker &) = delete;
    InstanceChecker &operator=(const InstanceChecker &) = delete;

    // What the worker checks on coming to the instance: its archive folder, then the period.
    // Nothing when both pass.
    std::optional<Finding> checkInstance(bool datesValid)
    {
        m_worker.definitDossiers(m_worker.appEnCours);
        if (m_worker.resultat != 1)
            return instanceFinding(Status::FolderMissing);
        if (!datesValid) {
            // With a day that is no date the worker's day loop says which one and examines nothing.
            m_worker.verifierArchivesFiscales(m_options.firstDay, m_options.lastDay, m_worker.folderArchives,
                                              m_options.publicKey);
            return instanceFinding(Status::InvalidDate);
        }
        return std::nullopt;
    }

    void setFolder(const QString &code)
    {
        m_worker.folderArchivesStr = code;
        m_worker.folderArchives = layout::archivesFolder(code);
    }

    // One day, through the worker's own per-day check.
    Finding checkDay(const QString &day)
    {
        m_worker.resultat = 1;
        m_worker.derniereAnomalie = threadVerifArchiveExercice::Fault::None;
        m_line.clear();
        m_worker.VerifierArchiveFiscale(day, m_worker.folderArchives, m_options.publicKey);
        const QString name = QStringLiteral("archive-fiscale-") + day;
        Finding f{m_worker.appEnCours,
                  m_worker.folderArchivesStr,
                  day,
                  Status::Valid,
                  m_worker.folderArchives.child(name + QStringLiteral(".csv")).nativePath(),
                  m_worker.folderArchives.child(name + QStringLiteral(".sig")).nativePath(),
                  m_line};
        if (f.line.isEmpty()) {
            // A day always gets a line; should the check ever pass over one, it is not counted as verified.
            f.status = Status::Unreadable;
            f.line = m_prefix + verify::kErrorPrefix + QStringLiteral("l'archive du ") + cDiv::dateJourMoisAn2(day)
                     + QStringLiteral(" n'a pas pu être lue.");
        } else {
            f.status = classify();
        }
        return f;
    }

private:
    Finding instanceFinding(Status status) const
    {
        return Finding{m_worker.appEnCours, m_worker.folderArchivesStr, {}, status, {}, {}, m_line};
    }

    // The kind of a day's finding, as the worker's check found it.
    [[nodiscard]] Status classify() const
    {
        using Fault = threadVerifArchiveExercice::Fault;
        if (m_worker.resultat == 1)
            return Status::Valid;
        switch (m_worker.derniereAnomalie) {
        case Fault::ArchiveMissing:
            return Status::ArchiveMissing;
        case Fault::SignatureMissing:
            return Status::SignatureMissing;
        case Fault::FolderMissing:
            return Status::FolderMissing;
        case Fault::Unreadable:
            return Status::Unreadable;
        case Fault::None: // a day's check sets neither of these
        case Fault::OutOfRange:
        case Fault::InvalidDate:
        case Fault::Invalid:
            break;
        }
        return Status::Invalid;
    }

    threadVerifArchiveExercice m_worker;
    const AuditOptions &m_options;
    QString m_prefix;
    QString m_line;
};

// Days [first, first + count) of one instance, or the instance's own finding when it has no days to check.
struct Task {
    std::int64_t instance = 0;
    QString folderCode;
    std::optional<Finding> instanceFinding;
    std::int64_t first = 0;
    std::int64_t count = 0;
    bool lastOfInstance = false;
};

struct Result {
    std::vector<Finding> findings;
    bool lastOfInstance = false;
    bool ready = false;
};

class Engine {
public:
    Engine(const AuditOptions &options, bool datesValid, std::int64_t periodDays)
        : m_options(options), m_datesValid(datesValid), m_periodDays(periodDays),
          m_firstDate(QDate::fromString(options.firstDay, Qt::ISODate)),
          m_window(kBlocksPerJob * static_cast<std::size_t>(std::max(1, options.jobs))),
          m_blockDays(std::clamp<std::int64_t>(kWindowDays / static_cast<std::int64_t>(m_window), 1, kBlockDays)),
          m_results(m_window), m_instance(options.first)
    {
    }

    Summary run(const std::function<void(const Finding &)> &onFinding, const std::function<void(const Advance &)> &onAdvance)
    {
        std::vector<std::thread> threads;
        threads.reserve(static_cast<std::size_t>(std::max(1, m_options.jobs)));
        for (int i = 0; i < std::max(1, m_options.jobs); ++i)
            threads.emplace_back([this] { work(); });
        Summary summary;
        consume(summary, onFinding, onAdvance);
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_stopFlag = true;
        m_roomCv.notify_all();
        for (auto &t : threads)
            t.join();
        return summary;
    }

private:
    // The next block in the order of a one-thread run; nothing once the range is done. Called
    // under the lock: the instance's own check (one status call for its folder) happens here, so
    // that a missing folder is known before any of its days is handed out.
    std::optional<Task> nextTask()
    {
        if (m_instance > m_options.last)
            return std::nullopt;
        Task task;
        task.instance = m_instance;
        if (!m_instanceOpen) {
            InstanceChecker checker(m_instance, m_options);
            task.instanceFinding = checker.checkInstance(m_datesValid);
            m_folderCode = layout::folderCode(m_instance);
            if (task.instanceFinding || m_periodDays == 0) {
                task.lastOfInstance = true;
                ++m_instance;
                return task;
            }
            m_instanceOpen = true;
            m_dayOffset = 0;
        }
        task.folderCode = m_folderCode;
        task.first = m_dayOffset;
        task.count = std::min(m_blockDays, m_periodDays - m_dayOffset);
        m_dayOffset += task.count;
        if (m_dayOffset == m_periodDays) {
            task.lastOfInstance = true;
            m_instanceOpen = false;
            ++m_instance;
        }
        return task;
    }

    Result perform(const Task &task)
    {
        Result r;
        r.lastOfInstance = task.lastOfInstance;
        if (task.instanceFinding) {
            r.findings.push_back(*task.instanceFinding);
            return r;
        }
        if (task.count == 0)
            return r;
        InstanceChecker checker(task.instance, m_options);
        checker.setFolder(task.folderCode);
        r.findings.reserve(static_cast<std::size_t>(task.count));
        for (std::int64_t i = task.first; i < task.first + task.count && !m_stopFlag; ++i) {
            r.findings.push_back(checker.checkDay(m_firstDate.addDays(i).toString(Qt::ISODate)));
            // Without `all` nothing after the first fault is ever shown.
            if (!m_options.all && r.findings.back().isFault())
                break;
        }
        return r;
    }

    void work()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_roomCv.wait(lock, [this] { return m_stop || m_exhausted || m_handedOut < m_consumed + m_window; });
            if (m_stop || m_exhausted)
                return;
            std::optional<Task> task = nextTask();
            if (!task) {
                m_exhausted = true;
                m_roomCv.notify_all();
                m_resultCv.notify_all();
                return;
            }
            const std::size_t index = m_handedOut++;
            lock.unlock();
            Result r = perform(*task);
            r.ready = true;
            lock.lock();
            m_results[index % m_window] = std::move(r);
            m_resultCv.notify_all();
        }
    }

    // Takes the results in order on the calling thread and hands their findings on.
    void consume(Summary &summary, const std::function<void(const Finding &)> &onFinding,
                 const std::function<void(const Advance &)> &onAdvance)
    {
        Advance advance;
        bool instanceFaulty = false;
        bool instanceCounted = false;
        std::vector<Result> batch;
        for (;;) {
            bool done = false;
            {
                std::unique_lock lock(m_mutex);
                m_resultCv.wait_for(lock, std::chrono::milliseconds(100), [this] {
                    return m_results[m_consumed % m_window].ready || (m_exhausted && m_consumed == m_handedOut);
                });
                while (m_results[m_consumed % m_window].ready) {
                    batch.push_back(std::move(m_results[m_consumed % m_window]));
                    m_results[m_consumed % m_window] = Result{};
                    ++m_consumed;
                }
                done = m_exhausted && m_consumed == m_handedOut;
            }
            if (!batch.empty())
                m_roomCv.notify_all();
            for (Result &r : batch) {
                for (const Finding &f : r.findings) {
                    if (!f.day.isEmpty())
                        ++summary.days;
                    ++summary.byStatus.at(static_cast<std::size_t>(f.status));
                    if (f.isFault() && !instanceFaulty) {
                        instanceFaulty = true;
                        ++summary.instancesWithFault;
                    }
                    if (!instanceCounted) {
                        instanceCounted = true;
                        ++summary.instances;
                    }
                    onFinding(f);
                    if (!m_options.all && f.isFault()) {
                        summary.stoppedAtFault = true;
                        advance.daysChecked = summary.days;
                        if (onAdvance)
                            onAdvance(advance);
                        return;
                    }
                }
                if (r.lastOfInstance) {
                    if (!instanceCounted)
                        ++summary.instances;
                    instanceFaulty = false;
                    instanceCounted = false;
                    ++advance.instancesDone;
                }
            }
            batch.clear();
            advance.daysChecked = summary.days;
            if (onAdvance)
                onAdvance(advance);
            if (done)
                return;
        }
    }

    const AuditOptions &m_options;
    const bool m_datesValid;
    const std::int64_t m_periodDays;
    const QDate m_firstDate;
    const std::size_t m_window;
    const std::int64_t m_blockDays;

    std::mutex m_mutex;
    std::condition_variable m_roomCv;   // a worker waits for room in the window
    std::condition_variable m_resultCv; // the caller waits for the next result in order
    std::vector<Result> m_results;      // slot i % window holds result i until taken
    std::size_t m_handedOut = 0;
    std::size_t m_consumed = 0;
    bool m_exhausted = false;
    bool m_stop = false;
    std::atomic<bool> m_stopFlag{false}; // read between days without the lock

    // Where the order of a one-thread run has got to.
    std::int64_t m_instance;
    bool m_instanceOpen = false;
    QString m_folderCode;
    std::int64_t m_dayOffset = 0;
};

} // namespace

ServerAudit::ServerAudit(AuditOptions options) : m_options(std::move(options))
{
    m_datesValid
        = threadVerifArchiveExercice::isSqlDate(m_options.firstDay) && threadVerifArchiveExercice::isSqlDate(m_options.lastDay);
    if (m_datesValid) {
        const qint64 span
            = QDate::fromString(m_options.firstDay, Qt::ISODate).daysTo(QDate::fromString(m_options.lastDay, Qt::ISODate));
        m_periodDays = std::max<std::int64_t>(0, span + 1);
    }
}

Summary ServerAudit::run(const std::function<void(const Finding &)> &onFinding,
                         const std::function<void(const Advance &)> &onAdvance)
{
    Engine engine(m_options, m_datesValid, m_periodDays);
    return engine.run(onFinding, onAdvance);
}

} // namespace tolvan::audit
