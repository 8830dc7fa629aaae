#pragma once
#include <chrono>
#include <functional>
#include <utility>

namespace tolvan::upgrade {

// A place in a loop over many rows where the worker may give way to the other threads. Giving
// way after every row hands the core to whatever else runs thousands of times a second, and on a
// busy server each of those costs a whole time slice; the workers are preemptive threads, so
// the scheduler shares the cores anyway. This gives way at most once per interval.
class YieldPoint {
public:
    static constexpr std::chrono::milliseconds kInterval{10};

    explicit YieldPoint(std::function<void()> giveWay) : m_giveWay(std::move(giveWay)) {}

    void operator()()
    {
        const auto now = std::chrono::steady_clock::now();
        if (now - m_last < kInterval)
            return;
        m_last = now;
        m_giveWay();
    }

private:
    std::function<void()> m_giveWay;
    std::chrono::steady_clock::time_point m_last = std::chrono::steady_clock::now();
};

} // namespace tolvan::upgrade
