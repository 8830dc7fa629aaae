#pragma once
#include "audit/DayCheck.h"

#include <QString>
#include <array>
#include <cstdint>
#include <functional>

namespace tolvan::audit {

struct Finding {
    std::int64_t instance = 0;
    QString folderCode; // c0005
    QString day;        // YYYY-MM-DD; empty for a finding of the instance itself
    Status status = Status::Valid;
    QString archivePath; // the day's two files (empty for a finding of the instance)
    QString signaturePath;
    QString line; // the audit's own line, without line end
    [[nodiscard]] bool isFault() const { return status != Status::Valid; }
};

struct Summary {
    std::int64_t instances = 0; // examined
    std::int64_t instancesWithFault = 0;
    std::int64_t days = 0; // examined
    // Findings by status: days, and instances for a missing folder or a period that is no date.
    std::array<std::int64_t, kStatusCount> byStatus{};
    bool stoppedAtFault = false; // without `all`, the run ended at its first fault
    bool interrupted = false;    // a signal ended the run early: the counts are those of the part done
    [[nodiscard]] std::int64_t count(Status s) const { return byStatus.at(static_cast<std::size_t>(s)); }
    [[nodiscard]] bool anyFault() const { return instancesWithFault > 0; }
};

struct AuditOptions {
    std::int64_t first = 1; // instances, both included
    std::int64_t last = 1;
    QString firstDay; // as typed: a day that is no YYYY-MM-DD date is a finding of each instance
    QString lastDay;
    bool all = false; // every fault; otherwise the run ends at the first one, as the audit window's does
    int jobs = 1;     // threads that run the checks
    QString publicKey;
};

// Where the run has got to, for a progress line.
struct Advance {
    std::int64_t instancesDone = 0;
    std::int64_t daysChecked = 0;
};

// The audit of a range of instances over a period, its checks spread over a pool of threads.
// Each day is checked by DayCheck, the check of the audit window's run. The findings reach the
// caller on the calling thread in the order of a one-thread run (instance, then day, ascending),
// valid days included; a window of pending results bounds the memory, never the size of the
// server. Without `all` the first fault in that order ends the run, and the work done past it is
// dropped.
class ServerAudit {
public:
    explicit ServerAudit(AuditOptions options);

    // `onAdvance` is called after each batch of findings and at least every 100 ms.
    Summary run(const std::function<void(const Finding &)> &onFinding,
                const std::function<void(const Advance &)> &onAdvance = {});

    // Days of the period when both ends are dates (0 when the first is after the last), else 0.
    [[nodiscard]] std::int64_t periodDays() const { return m_periodDays; }

private:
    AuditOptions m_options;
    bool m_datesValid = false;
    std::int64_t m_periodDays = 0;
};

} // namespace tolvan::audit
