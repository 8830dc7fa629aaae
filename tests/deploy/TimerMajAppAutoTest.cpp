/*
 * Drives the trigger by setting a mock clock and calling Action() directly, so no test waits for a
 * real tick. In the fixture tests a launch hook catches the worker and records its range in
 * launched, which the assertions read together with fait and isActive(). The last test installs no
 * hook and lets a real worker run against an empty directory, then checks the shared registry and
 * report.
 */
#include "deploy/timerMajAppAuto.h"
#include "app/App.h"
#include "platform/WorkerThread.h"
#include "support/CaughtWorkers.h"
#include "support/MockClock.h"
#include "support/ScopedOverride.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tolvan {
namespace {

// The timer needs an event dispatcher to be switched on; the test program has no other.
void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so these
    // must be static like app itself.
    static int argc = 1;
    static char name[] = "test_deploy";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

class TimerMajAppAutoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        trigger.start();
    }

    void fireAt(int h, int m, int s, int dayOffset = 0)
    {
        clock.setNow(QDateTime(QDate(2024, 6, 1).addDays(dayOffset), QTime(h, m, s)));
        trigger.Action();
    }

    test::MockClock clock;
    std::vector<std::pair<std::int64_t, std::int64_t>> launched; // ranges of the workers handed over
    // Declared after launched, which its callback appends to: members are destroyed in reverse
    // order, so the vector outlives the hook.
    test::ScopedOverride<platform::WorkerRegistry::LaunchHook> hook{
        &platform::WorkerRegistry::setLaunchHook,
        test::catchWorkers<threadMaint>([this](threadMaint &w) { launched.emplace_back(w.appDebut, w.appFin); })};
    timerMajAppAuto trigger;
};

struct HourCase {
    int h, m, s;
    bool launches;
};
// Names the case in test output (ctest names stay the same from one build to the next).
void PrintTo(const HourCase &c, std::ostream *os) { *os << c.h << ":" << c.m << ":" << c.s; }

class TriggerHourTest : public TimerMajAppAutoTest, public ::testing::WithParamInterface<HourCase> {};

TEST_P(TriggerHourTest, LaunchesOnlyWithinTheHourOfFive)
{
    const HourCase &c = GetParam();
    fireAt(c.h, c.m, c.s);
    EXPECT_EQ(launched.size(), c.launches ? 1U : 0U);
    EXPECT_EQ(trigger.fait, c.launches);
    EXPECT_EQ(trigger.isActive(), !c.launches); // switched off once it has launched
    if (c.launches) {
        EXPECT_EQ(launched.front(), std::make_pair(std::int64_t{1}, std::int64_t{800}));
    }
}

// Both edges of the hour are covered: 5:00:00 and 5:59:59 launch, 4:59:59 and 6:00:00 do not.
// 17:00 rules out a 12-hour reading.
INSTANTIATE_TEST_SUITE_P(TimerMajAppAuto, TriggerHourTest,
                         ::testing::Values(HourCase{4, 59, 59, false}, HourCase{5, 0, 0, true}, HourCase{5, 59, 59, true},
                                           HourCase{6, 0, 0, false}, HourCase{17, 0, 0, false}));

TEST_F(TimerMajAppAutoTest, LaunchesOnceInItsLife)
{
    fireAt(14, 0, 0);
    fireAt(23, 59, 0);
    EXPECT_TRUE(launched.empty());
    // An offset of 1 means 2 June: 5:01 launches, and 5:02 that day must add nothing.
    fireAt(5, 1, 0, 1);
    fireAt(5, 2, 0, 1);
    trigger.start(); // turned on again: still done
    fireAt(5, 0, 0, 2);
    fireAt(5, 30, 0, 3);
    EXPECT_EQ(launched.size(), 1U);
    EXPECT_TRUE(trigger.fait);
}

TEST_F(TimerMajAppAutoTest, AlreadyDoneDoesNothing)
{
    trigger.fait = true;
    fireAt(5, 0, 0);
    EXPECT_TRUE(launched.empty());
    // Setting fait by hand blocks the launch but leaves the timer running, since switching off
    // goes with launching.
    EXPECT_TRUE(trigger.isActive());
}

TEST(TimerMajAppAutoLaunch, StartsTheDeploymentWorkerByDefault)
{
    ensureApplication();
    App().reset();
    test::MockClock clock(QDateTime(QDate(2024, 6, 1), QTime(5, 0)));
    QTemporaryDir empty; // no source tree here: the worker stops before touching any instance
    const QString oldCurrent = QDir::currentPath();
    QDir::setCurrent(empty.path());
    auto &registry = platform::WorkerRegistry::instance();
    // The registry is shared by the whole process, so the test compares counts instead of
    // expecting 1.
    const std::size_t before = registry.launchedCount();

    timerMajAppAuto trigger;
    trigger.Action();
    // The worker must end before the current directory is put back and its report is read.
    registry.joinAll();
    QDir::setCurrent(oldCurrent);

    EXPECT_EQ(registry.launchedCount(), before + 1);
    EXPECT_TRUE(App().resultatStr().startsWith(QStringLiteral("AdmServer source nil.\r\n")));
}

} // namespace
} // namespace tolvan
