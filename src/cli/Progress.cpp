#include "cli/Progress.h"

#include "platform/Terminal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tolvan::cli {
namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

QString decimal(double value)
{
    if (value >= 10)
        return QString::number(std::llround(value));
    return QString::number(value, 'f', 1).replace(QLatin1Char('.'), QLatin1Char(','));
}

QString duration(std::int64_t seconds)
{
    if (seconds < 60)
        return QString::number(seconds) + QStringLiteral(" s");
    if (seconds < 3600)
        return QStringLiteral("%1 min %2 s").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1 h %2 min").arg(seconds / 3600).arg(seconds % 3600 / 60, 2, 10, QLatin1Char('0'));
}

} // namespace

Progress::Progress(bool enabled, QString unitLabel, std::int64_t total, QString secondLabel, std::int64_t secondTotal)
    : m_enabled(enabled), m_unitLabel(std::move(unitLabel)), m_total(total), m_secondLabel(std::move(secondLabel)),
      m_secondTotal(secondTotal), m_clock([] { return std::chrono::steady_clock::now(); }), m_write([](const QByteArray &bytes) {
          // The line is a courtesy: a standard error that cannot take it has nowhere to say so.
          static_cast<void>(std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr));
          static_cast<void>(std::fflush(stderr));
      }),
      m_columns(enabled ? platform::terminalColumns(stderr) : 80), m_start(m_clock())
{
}

Progress::~Progress() { finish(); }

bool Progress::wanted(bool noProgressOption) { return !noProgressOption && platform::isTerminal(stderr); }

void Progress::setClock(Clock clock)
{
    m_clock = std::move(clock);
    m_start = m_clock();
}

void Progress::setOutput(Writer write, int columns)
{
    m_write = std::move(write);
    m_columns = columns;
}

QString Progress::text(std::chrono::steady_clock::duration elapsed) const
{
    const double seconds = std::chrono::duration<double>(elapsed).count();
    QString line = QStringLiteral("%1/%2 %3").arg(m_done).arg(m_total).arg(m_unitLabel);
    std::int64_t rated = m_done;
    if (!m_secondLabel.isEmpty()) {
        line += QStringLiteral(", %1 %2").arg(m_second).arg(m_secondLabel);
        rated = m_second;
    }
    if (seconds >= 1)
        line += QStringLiteral(" (") + decimal(static_cast<double>(rated) / seconds) + QStringLiteral("/s)");
    // The share of the work done: the finer of the two counters when the second has a total.
    double share = m_total > 0 ? static_cast<double>(m_done) / static_cast<double>(m_total) : 0;
    if (m_secondTotal > 0)
        share = std::max(share, static_cast<double>(m_second) / static_cast<double>(m_secondTotal));
    share = std::min(share, 1.0);
    if (seconds >= 1 && share > 0)
        line += QStringLiteral(", reste ") + duration(std::llround(seconds * (1 - share) / share));
    else
        line += QStringLiteral(", reste ?");
    return line;
}

void Progress::update(std::int64_t done, std::int64_t second)
{
    m_done = done;
    m_second = second;
    if (!m_enabled)
        return;
    // A line erased by printAbove comes back at once, not a redraw interval later: otherwise
    // output printed at the pace of the redraws would keep it off the terminal.
    const auto now = m_clock();
    if (!m_drawnOnce || m_shown == 0 || now - m_lastDraw >= kRedrawInterval)
        draw(now);
}

void Progress::printAbove(const std::function<void()> &print)
{
    erase();
    print();
}

void Progress::finish()
{
    erase();
    m_enabled = false;
}

void Progress::draw(std::chrono::steady_clock::time_point now)
{
    // A line longer than the terminal would wrap and could no longer be redrawn in place.
    QString line = text(now - m_start).left(std::max(1, m_columns - 1));
    const qsizetype length = line.size();
    if (length < m_shown)
        line += QString(m_shown - length, QLatin1Char(' '));
    m_write(QByteArrayLiteral("\r") + line.toUtf8());
    m_shown = length;
    m_lastDraw = now;
    m_drawnOnce = true;
}

void Progress::erase()
{
    if (!m_enabled || m_shown == 0)
        return;
    m_write(QByteArrayLiteral("\r") + QByteArray(m_shown, ' ') + QByteArrayLiteral("\r"));
    m_shown = 0;
}

} // namespace tolvan::cli
