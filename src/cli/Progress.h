#pragma once
#include <QByteArray>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>

namespace tolvan::cli {

// One progress line on standard error, redrawn in place:
//   "12/800 instances, 4392 jours vérifiés (8700/s), reste 31 s"
// The units done out of their total, an optional second counter with its label (and its total
// when known, for a finer estimate of the time left), the rate of the last counter given, and
// the time left. Drawn only when enabled (Progress::wanted), at most 10 times a second, and
// erased at the end: results on standard output and anything piped stay as they are.
class Progress {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using Writer = std::function<void(const QByteArray &bytes)>;

    Progress(bool enabled, QString unitLabel, std::int64_t total, QString secondLabel = {}, std::int64_t secondTotal = 0);
    ~Progress();
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;

    // The counters as they stand; the line is redrawn when 100 ms have passed since it last was
    // (at once the first time, and after printAbove).
    void update(std::int64_t done, std::int64_t second = 0);
    // Writes something else on the terminal without mixing it into the line: the line is erased,
    // `print` runs, and the line comes back at the next update.
    void printAbove(const std::function<void()> &print);
    // Erases the line for good.
    void finish();

    // Standard error is a terminal and the command was not given --no-progress.
    [[nodiscard]] static bool wanted(bool noProgressOption);

    // The line for the counters as they stand, `elapsed` after the start.
    [[nodiscard]] QString text(std::chrono::steady_clock::duration elapsed) const;

    // Seams for tests: the clock, and where the line goes with the terminal's width.
    void setClock(Clock clock);
    void setOutput(Writer write, int columns);

private:
    void draw(std::chrono::steady_clock::time_point now);
    void erase();

    bool m_enabled;
    QString m_unitLabel;
    std::int64_t m_total;
    QString m_secondLabel;
    std::int64_t m_secondTotal;
    std::int64_t m_done = 0;
    std::int64_t m_second = 0;

    Clock m_clock;
    Writer m_write;
    int m_columns = 80;
    std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::time_point m_lastDraw;
    bool m_drawnOnce = false;
    qsizetype m_shown = 0; // characters of the line on the terminal now (0 when erased)
};

} // namespace tolvan::cli
