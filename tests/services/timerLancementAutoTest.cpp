/*
 * Drives the automatic restart timer by hand: each tick sets the mock clock, calls Action() and
 * tells whether a worker was launched. The launch hook catches that worker and notes its range and
 * action, so no restart is carried out. One Trigger keeps its timer across ticks, which is how the
 * once-a-day rule can be seen.
 */
#include "services/timerLancementAuto.h"
#include "services/threadService.h"
#include "support/CaughtWorkers.h"
#include "support/MockClock.h"
#include "support/ScopedOverride.h"

#include <gtest/gtest.h>

using namespace tolvan;
using namespace tolvan::test;

namespace {

// What a started restart run was asked to do.
struct Started {
    std::int64_t appDebut, appFin;
    QString action;
};

// A trigger whose runs are collected instead of started.
struct Trigger {
    // Ticks at the given day and time; whether that tick started a run.
    bool tickAt(QDate day, QTime time)
    {
        clock.setNow(QDateTime(day, time));
        // The hook adds to runs during Action(), so a larger size afterwards means that this tick
        // launched a worker.
        const std::size_t before = runs.size();
        timer.Action();
        return runs.size() > before;
    }
    MockClock clock;
    // Declared before hook, whose callback writes into it, so it is destroyed after the hook.
    std::vector<Started> runs;
    ScopedOverride<platform::WorkerRegistry::LaunchHook> hook{&platform::WorkerRegistry::setLaunchHook,
                                                              catchWorkers<threadService>([this](threadService &w) {
                                                                  // Copies the values out, because the worker is
                                                                  // dropped once the callback returns. The captured
                                                                  // this ties the hook to the Trigger's address, so a
                                                                  // Trigger must stay where it was built.
                                                                  runs.push_back({w.appDebut, w.appFin, w.action});
                                                              })};
    // Last member: built once the clock and hook are in place, and destroyed before them.
    timerLancementAuto timer;
};

const QDate kDay(2024, 3, 3);

// The ticks share one timer and their order matters: 5:01 is refused only because 5:00 has already
// started a run.
TEST(timerLancementAuto, OneRunWithinTheHourOfFive)
{
    Trigger t;
    const struct {
        QDate day;
        QTime time;
        bool starts;
    } ticks[] = {
        {kDay, QTime(4, 59), false},
        {kDay, QTime(5, 0), true},
        {kDay, QTime(5, 1), false},
        {kDay, QTime(5, 59), false},
        {kDay, QTime(6, 0), false},
        {kDay.addDays(1), QTime(4, 59, 59), false},
        {kDay.addDays(1), QTime(5, 30), true},   // a new day
        {kDay.addMonths(1), QTime(5, 10), true}, // the same day of the next month
        {kDay.addMonths(1), QTime(6, 0), false},
    };
    for (const auto &tick : ticks)
        EXPECT_EQ(t.tickAt(tick.day, tick.time), tick.starts)
            << tick.day.toString(Qt::ISODate).toStdString() << ' ' << tick.time.toString().toStdString();

    // Three runs for nine ticks; the assertion also guards the indexing below.
    ASSERT_EQ(t.runs.size(), 3U);
    EXPECT_EQ(t.runs[0].appDebut, 1);
    EXPECT_EQ(t.runs[0].appFin, 800);
    EXPECT_EQ(t.runs[0].action, QStringLiteral("redemAdmWeb"));
    // Only the day of the month, so it is 3 again one month later; dateDernierFait holds the full
    // date.
    EXPECT_EQ(t.timer.dernierJourFait, 3);
    EXPECT_EQ(t.timer.dateDernierFait, kDay.addMonths(1));
}

// A new timer has no run behind it, so its first tick within the hour starts one although the hour
// is half over; a minute later that run blocks the next.
TEST(timerLancementAuto, CreatedAtHalfPastFiveStartsOnItsFirstTick)
{
    Trigger t;
    EXPECT_TRUE(t.tickAt(kDay, QTime(5, 30)));
    EXPECT_FALSE(t.tickAt(kDay, QTime(5, 31)));
}

} // namespace
