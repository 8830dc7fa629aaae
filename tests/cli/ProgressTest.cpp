#include "cli/Progress.h"

#include "support/QtPrinters.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace tolvan::cli {
namespace {
using namespace std::chrono_literals;
using Time = std::chrono::steady_clock::time_point;

// A fake terminal of `columns` columns with a clock the test moves. It must outlive the progress
// line attached to it, which erases itself when it goes.
struct Terminal {
    void attach(Progress &p, int columns = 100)
    {
        p.setClock([this] { return now; });
        p.setOutput([this](const QByteArray &bytes) { writes.append(QString::fromUtf8(bytes)); }, columns);
    }
    Time now{};
    QStringList writes;
};

TEST(ProgressTest, TextGivesCountersRateAndTimeLeft)
{
    const struct {
        std::int64_t done, second;
        std::chrono::milliseconds elapsed;
        const char *text;
    } cases[] = {
        {0, 0, 0ms, "0/800 instances, 0 jours vérifiés, reste ?"},
        {0, 0, 5s, "0/800 instances, 0 jours vérifiés (0,0/s), reste ?"},
        // The day counter is the finer share: 36,600 of 292,800 days is 1/8 of the work.
        {100, 36600, 10s, "100/800 instances, 36600 jours vérifiés (3660/s), reste 1 min 10 s"},
        {1, 732, 2s, "1/800 instances, 732 jours vérifiés (366/s), reste 13 min 18 s"},
        {10, 1000, 400s, "10/800 instances, 1000 jours vérifiés (2,5/s), reste 8 h 46 min"},
        {800, 292800, 60s, "800/800 instances, 292800 jours vérifiés (4880/s), reste 0 s"},
    };
    for (const auto &c : cases) {
        Progress p(false, QStringLiteral("instances"), 800, QStringLiteral("jours vérifiés"), 292800);
        p.update(c.done, c.second);
        EXPECT_EQ(p.text(c.elapsed).toStdString(), c.text);
    }
    // Without a second counter the rate and the time left follow the units.
    Progress single(false, QStringLiteral("instances"), 10);
    single.update(4);
    EXPECT_EQ(single.text(8s), QStringLiteral("4/10 instances (0,5/s), reste 12 s"));
}

TEST(ProgressTest, DrawnAtMostTenTimesASecondAndErasedAtTheEnd)
{
    Terminal t;
    Progress p(true, QStringLiteral("instances"), 10);
    t.attach(p);
    // Updates every 30 ms for 0.3 s: drawn at once, then at 120 and 240 ms.
    for (int i = 0; i <= 10; ++i) {
        p.update(i / 2);
        t.now += 30ms;
    }
    ASSERT_EQ(t.writes.size(), 3);
    EXPECT_EQ(t.writes[0], QStringLiteral("\r0/10 instances, reste ?"));
    for (const QString &w : t.writes)
        EXPECT_TRUE(w.startsWith(QLatin1Char('\r')) && !w.contains(QLatin1Char('\n')));

    // A shorter line blanks what the longer one left behind.
    t.now = Time{} + 10s;
    p.update(10);
    EXPECT_EQ(t.writes.last(), QStringLiteral("\r10/10 instances (1,0/s), reste 0 s"));
    t.now += 100ms;
    p.update(0);
    EXPECT_EQ(t.writes.last(), QStringLiteral("\r0/10 instances (0,0/s), reste ?") + QString(3, QLatin1Char(' ')));
    p.finish();
    EXPECT_EQ(t.writes.last(), QLatin1Char('\r') + QString(31, QLatin1Char(' ')) + QLatin1Char('\r'));
    // Once finished, nothing more.
    const auto count = t.writes.size();
    t.now += 1s;
    p.update(10);
    p.finish();
    EXPECT_EQ(t.writes.size(), count);
}

TEST(ProgressTest, OtherOutputGoesAboveTheLineAndALongLineIsCut)
{
    Terminal t;
    Progress p(true, QStringLiteral("instances du serveur en cours d'audit"), 800, QStringLiteral("jours vérifiés"), 292800);
    t.attach(p, 40);
    p.update(1, 366);
    EXPECT_EQ(t.writes.last(), QStringLiteral("\r1/800 instances du serveur en cours d'a"));
    QStringList printed;
    p.printAbove([&] { printed.append(QStringLiteral("ligne")); });
    EXPECT_EQ(t.writes.last(), QLatin1Char('\r') + QString(39, QLatin1Char(' ')) + QLatin1Char('\r'));
    EXPECT_EQ(printed.size(), 1);
    // The erased line comes back with the next update, however soon it follows.
    t.now += 10ms;
    p.update(2, 732);
    EXPECT_TRUE(t.writes.last().startsWith(QStringLiteral("\r2/800")));
    const auto drawn = t.writes.size();
    t.now += 10ms;
    p.update(3, 1098);
    EXPECT_EQ(t.writes.size(), drawn); // shown, so the usual pace again
    t.now += 100ms;
    p.update(3, 1098);
    EXPECT_TRUE(t.writes.last().startsWith(QStringLiteral("\r3/800")));

    // Disabled (standard error not a terminal, or --no-progress): not a byte.
    Terminal quiet;
    Progress off(false, QStringLiteral("instances"), 3);
    quiet.attach(off);
    off.update(1);
    off.printAbove([] {});
    off.finish();
    EXPECT_TRUE(quiet.writes.isEmpty());
}

} // namespace
} // namespace tolvan::cli
