/*
 * Keeps a settable date and a separate microsecond counter behind one mutex, so several threads
 * can use the clock. Sleeping and advancing move both together; each of the two setters moves one
 * and leaves the other.
 */
#include "support/MockClock.h"

namespace tolvan::test {

MockClock::MockClock(QDateTime start) : m_now(std::move(start)) {}

QDateTime MockClock::now() const
{
    std::lock_guard lock(m_mutex);
    return m_now;
}

double MockClock::microseconds() const
{
    std::lock_guard lock(m_mutex);
    return m_us;
}

void MockClock::sleepMs(int milliseconds)
{
    std::lock_guard lock(m_mutex);
    m_sleeps.push_back(milliseconds);
    m_now = m_now.addMSecs(milliseconds);
    // Milliseconds to microseconds: a sleep of 250 adds 250000.0.
    m_us += milliseconds * 1000.0;
}

void MockClock::setNow(const QDateTime &t)
{
    std::lock_guard lock(m_mutex);
    m_now = t;
}

void MockClock::setMicroseconds(double us)
{
    std::lock_guard lock(m_mutex);
    m_us = us;
}

void MockClock::advanceMs(std::int64_t ms)
{
    std::lock_guard lock(m_mutex);
    m_now = m_now.addMSecs(ms);
    m_us += static_cast<double>(ms) * 1000.0;
}

std::vector<int> MockClock::sleeps() const
{
    std::lock_guard lock(m_mutex);
    return m_sleeps;
}

void MockClock::clearSleeps()
{
    std::lock_guard lock(m_mutex);
    m_sleeps.clear();
}

} // namespace tolvan::test
