/*
 * Supplies the real time and sleeps, and holds the one clock that instance() hands out until
 * setInstance replaces it.
 */
#include "platform/Clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace tolvan::platform {
namespace {
Clock g_realClock;
// Atomic, so threads can fetch the clock during a swap; this guards the pointer only, and a
// replaced clock must outlive calls still using it.
std::atomic<Clock *> g_clock{&g_realClock};
} // namespace

QDateTime Clock::now() const { return QDateTime::currentDateTime(); }

double Clock::microseconds() const
{
    // steady_clock counts from the machine's start on the hosts we build for.
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch());
    return static_cast<double>(us.count());
}

void Clock::sleepMs(int milliseconds)
{
    if (milliseconds > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

Clock &Clock::instance() { return *g_clock.load(); }

void Clock::setInstance(Clock *clock) { g_clock.store(clock ? clock : &g_realClock); }

} // namespace tolvan::platform
