#pragma once
#include "audit/ServerAudit.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace tolvan::audit {

// Where and when the audit ran, with which key, program and command, for the head of the report.
struct RunInfo {
    QDateTime ranAt;
    QString host;
    QString keyFingerprint;
    QString version;         // the program's version
    QStringList commandLine; // the program's name and its arguments as given; empty when the run had none
};

// The findings of a whole-server audit as one self-contained page (inline CSS and SVG, no script,
// nothing fetched) for a compliance officer to open and print: the range, run, key, version and
// command line; the summary; the faulty instances in one table (first and last faulty day, days
// of each kind of fault), each row a link to the instance's section; for each instance with a
// fault a calendar of the period (one square per day, coloured and lettered by status, the day's
// date in its title) and its faults grouped by kind and month; the instances without fault in
// one line. On paper the calendars stand two abreast and none is split. The page is built as the
// findings come, keeping only the faulty instances' day statuses, and stays a few megabytes for
// 800 instances faulty every day. The output is XHTML-compatible, so an XML reader can check it.
class AuditReport {
public:
    AuditReport(const AuditOptions &options, RunInfo run);

    // Every finding of the run, valid days included, in the order of the run.
    void add(const Finding &finding);
    [[nodiscard]] QByteArray html(const Summary &summary);

private:
    struct Instance {
        std::int64_t number = 0;
        QString folderCode;
        std::vector<std::uint8_t> days;                   // a Status per day of the period, or kNotExamined
        std::vector<std::pair<Status, QString>> ownLines; // the instance's own findings (its folder, its period)
        std::int64_t faultDays = 0;
        bool faulty = false;
    };
    void close();
    [[nodiscard]] QString title() const;

    // The writers of the page, in its order: the head and its style sheet; the patterns, labels
    // and dated squares that every calendar draws with; the title, run, key and stop notice; the
    // totals and the legend; the table of the faulty instances; one section per faulty instance
    // (its calendar, its faults); the index of the instances without fault and of those not examined.
    static void writeHead(QString &out, const QString &title);
    void writeGrid(QString &out) const;
    void writeHeader(QString &out, const QString &title, const Summary &summary) const;
    static void writeTotals(QString &out, const Summary &summary);
    void writeFaultTable(QString &out) const;
    void writeInstance(QString &out, const Instance &instance) const;
    void writeCalendar(QString &out, const Instance &instance) const;
    void writeFaults(QString &out, const Instance &instance) const;
    void writeIndex(QString &out, const Summary &summary) const;

    AuditOptions m_options;
    RunInfo m_run;
    std::optional<QDate> m_firstDate; // both ends of the period, when they are dates and in order
    std::int64_t m_periodDays = 0;
    std::vector<int> m_row; // month row and day column of each day of the period
    std::vector<int> m_column;
    int m_rows = 0;

    std::optional<Instance> m_current;
    std::vector<Instance> m_faulty;
};

} // namespace tolvan::audit
