/*
 * Checks the lines that cDiv::log and cDiv::logEtape send to the system log, and the step clock
 * that App keeps between steps: the time of the last step in whole milliseconds. A mock clock
 * supplies the time and a sink gathers the lines. Step lines are written by worker threads, so the
 * tests join the workers before they read the list, and a mutex guards it. App and the worker
 * registry are shared by the whole process, hence the reset around each test.
 */
#include "common/cDiv.h"

#include "app/App.h"
#include "platform/SystemLog.h"
#include "platform/WorkerThread.h"
#include "support/MockClock.h"
#include "support/QtPrinters.h"
#include "support/ScopedOverride.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

namespace {
using tolvan::App;
using tolvan::platform::WorkerRegistry;
namespace cDiv = tolvan::cDiv;

class Logging : public ::testing::Test {
protected:
    tolvan::test::MockClock clock;
    // mutex and lines stand before sink so that they are destroyed after it: as long as the sink
    // is installed, what its lambda uses still exists.
    std::mutex mutex;
    QStringList lines;
    tolvan::test::ScopedOverride<tolvan::platform::SystemLogSink> sink{&tolvan::platform::setSystemLogSink,
                                                                       [this](const QString &line) {
                                                                           std::lock_guard lock(mutex);
                                                                           lines.append(line);
                                                                       }};

    void SetUp() override { App().reset(); }
    // The step lines are written by threads of their own: they end before the sink goes.
    void TearDown() override
    {
        WorkerRegistry::instance().joinAll();
        App().reset();
    }
    // One step line, written by its own thread: wait for it.
    QString stepAt(double microseconds, const QString &message = QStringLiteral("etape"))
    {
        clock.setMicroseconds(microseconds);
        const qsizetype before = written().size();
        cDiv::logEtape(message);
        WorkerRegistry::instance().joinAll();
        const QStringList now = written();
        // Any count other than one gives a text such as "<0 lines>" or "<2 lines>", which equals
        // no expected line, so the comparison fails and shows the count.
        return now.size() == before + 1 ? now.last() : QStringLiteral("<%1 lines>").arg(now.size() - before);
    }
    // Returns a copy made under the lock, which the caller can then read while workers append.
    QStringList written()
    {
        std::lock_guard lock(mutex);
        return lines;
    }
    static double logEtape()
    {
        return App().withLogEtape([](double &v) { return v; });
    }
};

TEST_F(Logging, SwitchedOffWritesNothingAndStartsNoThread)
{
    // A step taken at 9 s would leave 9000 here, so an unwanted update of the step clock cannot go
    // unnoticed.
    App().withLogEtape([](double &v) { v = 1234.0; });
    clock.setMicroseconds(9'000'000.0);
    // The registry is shared by the process, so the count is compared with its value before the
    // calls and not with 0.
    const std::size_t launched = WorkerRegistry::instance().launchedCount();

    cDiv::log(QStringLiteral("fichier db nil"));
    cDiv::logEtape(QStringLiteral("updateSolde resultat: 2"));
    WorkerRegistry::instance().joinAll();

    EXPECT_TRUE(written().isEmpty());
    EXPECT_EQ(WorkerRegistry::instance().launchedCount(), launched);
    EXPECT_EQ(logEtape(), 1234.0);
}

TEST_F(Logging, LineFormatsWithAndWithoutCode)
{
    App().ecritLog = true;
    // log() must have written its line by the time it returns: stepAt counts the lines right
    // after, and a late one would make it see two.
    cDiv::log(QStringLiteral("connect: false"));
    // 2,400,000 on the clock is 2400 whole milliseconds after a step clock of 0, and 2.4 s rounds
    // to 2.
    EXPECT_EQ(stepAt(2'400'000.0), QStringLiteral(": App etape 2400 microseconds, 2 secondes"));

    App().setCodeApp(QStringLiteral("TV7"));
    cDiv::log(QStringLiteral("fichier db nil"));
    // Once set, the code stands before the colon as well as after App. The clock has not moved
    // since the last step, so both figures are 0.
    EXPECT_EQ(stepAt(2'400'000.0, QStringLiteral("fin")), QStringLiteral("TV7: AppTV7 fin 0 microseconds, 0 secondes"));

    EXPECT_EQ(
        written(),
        (QStringList{QStringLiteral("App connect: false"), QStringLiteral(": App etape 2400 microseconds, 2 secondes"),
                     QStringLiteral("AppTV7 fichier db nil"), QStringLiteral("TV7: AppTV7 fin 0 microseconds, 0 secondes")}));
}

TEST_F(Logging, StepFiguresAndTheStepClock)
{
    App().ecritLog = true;
    // The first line reports the whole millisecond count since the machine started.
    EXPECT_EQ(stepAt(86'400'123'999.7), QStringLiteral(": App etape 86400123 microseconds, 86400 secondes"));
    EXPECT_EQ(logEtape(), 86'400'123.0);

    struct Step {
        double microseconds;
        const char *line;
    };
    // Each figure is the difference of two truncated times, not a truncated difference. From
    // 86'403'123'999 to 86'403'622'000 only 498.001 ms pass, yet 86403622 - 86403123 gives 499.
    // Seconds are rounded: 1400 gives 1, 1600 gives 2, 499 gives 0.
    const Step steps[] = {
        {86'400'123'000.0, ": App etape 0 microseconds, 0 secondes"},    // same millisecond
        {86'400'123'999.9, ": App etape 0 microseconds, 0 secondes"},    // still the same, truncated
        {86'401'523'500.0, ": App etape 1400 microseconds, 1 secondes"}, // 1400 ms
        {86'403'123'999.0, ": App etape 1600 microseconds, 2 secondes"}, // 1600 ms
        {86'403'622'000.0, ": App etape 499 microseconds, 0 secondes"},
        {86'403'622'000.5, ": App etape 0 microseconds, 0 secondes"},
    };
    for (const Step &s : steps) {
        EXPECT_EQ(stepAt(s.microseconds), QString::fromUtf8(s.line)) << s.line;
        EXPECT_EQ(logEtape(), std::trunc(s.microseconds / 1000.0)) << s.line;
    }
}

TEST_F(Logging, ConcurrentStepsUpdateTheStepClockOnce)
{
    // Every caller reads and rewrites the step clock in one critical section: with the clock
    // standing still, exactly one line can report the elapsed time, all others report 0.
    App().ecritLog = true;
    clock.setMicroseconds(5'000'000.0);
    std::vector<std::thread> callers;
    callers.reserve(4);
    for (int t = 0; t < 4; ++t)
        callers.emplace_back([] {
            for (int i = 0; i < 25; ++i)
                cDiv::logEtape(QStringLiteral("pas"));
        });
    // Callers are joined before workers: a caller still running could start another worker after
    // joinAll had returned.
    for (auto &c : callers)
        c.join();
    WorkerRegistry::instance().joinAll();
    const QStringList all = written();
    // 4 callers of 25 steps each. Whichever reaches the clock first moves it from 0 to 5000 and
    // reports 5000; the other 99 find it already there.
    ASSERT_EQ(all.size(), 100);
    EXPECT_EQ(all.count(QStringLiteral(": App pas 5000 microseconds, 5 secondes")), 1);
    EXPECT_EQ(all.count(QStringLiteral(": App pas 0 microseconds, 0 secondes")), 99);
}

} // namespace
