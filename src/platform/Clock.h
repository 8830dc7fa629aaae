#pragma once
#include <QDateTime>
#include <cstdint>

namespace tolvan::platform {

// Time as the program sees it: local date and time, the microsecond counter since the machine
// started, and the sleeps of worker threads. Tests install their own clock.
class Clock {
public:
    virtual ~Clock() = default;
    [[nodiscard]] virtual QDateTime now() const;
    [[nodiscard]] virtual double microseconds() const;
    virtual void sleepMs(int milliseconds);

    static Clock &instance();
    // Installs a clock (nullptr restores the real one). The caller keeps ownership.
    static void setInstance(Clock *clock);
};

} // namespace tolvan::platform
