#pragma once
#include "platform/Clock.h"
#include "support/ScopedOverride.h"

#include <mutex>
#include <vector>

namespace tolvan::test {

// A clock that tests set: sleeps return at once, are recorded in order and move the clock on.
// Installed for its lifetime.
class MockClock : public platform::Clock {
public:
    explicit MockClock(QDateTime start = QDateTime(QDate(2024, 6, 1), QTime(12, 0)));

    [[nodiscard]] QDateTime now() const override;
    [[nodiscard]] double microseconds() const override;
    void sleepMs(int milliseconds) override;

    void setNow(const QDateTime &t);
    void setMicroseconds(double us);
    void advanceMs(std::int64_t ms);
    [[nodiscard]] std::vector<int> sleeps() const;
    void clearSleeps();

private:
    mutable std::mutex m_mutex;
    QDateTime m_now;
    double m_us = 0;
    std::vector<int> m_sleeps;
    ScopedOverride<platform::Clock *> m_installed{&platform::Clock::setInstance, this}; // last: the clock is whole
};

} // namespace tolvan::test
