#include "audit/ServerAudit.h"

#include "instance/InstanceLayout.h"
#include "platform/Interrupt.h"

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

namespace {

// Days of an instance handed to a thread at once, and blocks pending per thread: enough to keep
// every thread busy, few enough that memory does not follow the size of the server. The days
// pending in all stay within kWindowDays whatever the number of threads: past 32 threads the
// blocks get shorter (a finding weighs about 1.5 KB, so 256 threads with 32-day blocks held
// 32,768 of them, some 50 MB).
constexpr std::int64_t kBlockDays = 32;
constexpr std::size_t kBlocksPerJob = 4;
constexpr std::int64_t kWindowDays = 4096;

// A finding of instance n from what a check found.
Finding finding(std::int64_t n, const QString &code, const QString &day, Check check)
{
    return Finding{
        n, code, day, check.status, std::move(check.archivePath), std::move(check.signaturePath), std::move(check.line)};
}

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
            // What the audit checks on coming to an instance: its archive folder, then the period.
            ArchiveFolder found = archiveFolder(m_instance);
            // The command line and the report say in a sentence what the window's "c0005 nil." says.
            if (found.fault)
                found.fault->line = std::move(found.faultSentence);
            // Built once rather than assigned: GCC's sanitizer builds misread a move-assigned optional.
            std::optional<Check> own
                = found.fault || m_datesValid
                      ? std::move(found.fault)
                      : DayCheck(m_instance, found.folder, m_options.publicKey).period(m_options.firstDay, m_options.lastDay);
            if (own)
                task.instanceFinding = finding(m_instance, found.code, {}, std::move(*own));
            m_folderCode = std::move(found.code);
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
        const DayCheck check(task.instance, layout::archivesFolder(task.folderCode), m_options.publicKey);
        r.findings.reserve(static_cast<std::size_t>(task.count));
        for (std::int64_t i = task.first; i < task.first + task.count && !m_stopFlag; ++i) {
            const QString day = m_firstDate.addDays(i).toString(Qt::ISODate);
            r.findings.push_back(finding(task.instance, task.folderCode, day, check.day(day)));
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
            // A signal ends the run at once, with what was taken so far (the wait above is short).
            if (platform::interrupt::requested()) {
                summary.interrupted = true;
                return;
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
    m_datesValid = DayCheck::isSqlDate(m_options.firstDay) && DayCheck::isSqlDate(m_options.lastDay);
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
