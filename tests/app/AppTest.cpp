/*
 * Checks which domain name open() settles on from what stands at the marker path, then the
 * starting values and the concurrent line buffer of an Application. The AppOpen tests share the
 * object App() returns, so each lays out its temporary server before calling open(). The other two
 * build their own Application and need no server.
 */
#include "app/App.h"
#include "app/LineEnd.h"

#include "BuildConfig.h"
#include "support/QtPrinters.h"
#include "support/TempServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {
using tolvan::App;

const QString kMarker = QStringLiteral("D:\\apps\\a_serveur2.txt");
const QString kPrimary = QString::fromUtf8(tolvan::build::kPrimaryDomain);
const QString kSecondary = QString::fromUtf8(tolvan::build::kSecondaryDomain);

class AppOpen : public ::testing::Test {
protected:
    // The shared object outlives each test: without the reset, a domain set by an earlier one
    // could satisfy the expectation.
    void SetUp() override { App().reset(); }
    tolvan::test::TempServer server;
};

TEST_F(AppOpen, NoMarkerMeansPrimaryServer)
{
    server.makeFolder(QStringLiteral("D:\\apps"));
    App().open();
    EXPECT_EQ(App().nomDomaine(), kPrimary);
}

TEST_F(AppOpen, EmptyMarkerFileMeansSecondaryServer)
{
    server.writeFile(kMarker, {});
    App().open();
    EXPECT_EQ(App().nomDomaine(), kSecondary);
}

TEST_F(AppOpen, MarkerFolderMeansSecondaryServer)
{
    // A folder at the marker's path counts just as a file does.
    server.makeFolder(kMarker);
    App().open();
    EXPECT_EQ(App().nomDomaine(), kSecondary);
}

TEST_F(AppOpen, UnresolvableMarkerPathMeansPrimaryServer)
{
    // D:\apps is a file, so nothing can stand under it.
    server.writeFile(QStringLiteral("D:\\apps"), "pas un dossier");
    App().open();
    EXPECT_EQ(App().nomDomaine(), kPrimary);
}

TEST(Application, StartsWithZeroValues)
{
    tolvan::Application app;
    EXPECT_TRUE(app.resultatStr().isEmpty());
    EXPECT_FALSE(app.ecritLog);
    EXPECT_TRUE(app.codeApp().isEmpty());
    EXPECT_TRUE(app.nomDomaine().isEmpty());
    EXPECT_EQ(app.withLogEtape([](double &v) { return v; }), 0.0);
}

TEST(Application, ConcurrentAppendsAndTakesLoseAndDoubleNoLine)
{
    tolvan::Application app;
    constexpr int kWriters = 4;
    constexpr int kLines = 3000;
    std::atomic<int> writing{kWriters};
    QString taken;
    std::thread taker([&] {
        while (writing.load() > 0)
            taken += app.takeResultat();
    });
    std::vector<std::thread> writers;
    writers.reserve(kWriters);
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&app, &writing, w] {
            for (int i = 0; i < kLines; ++i)
                app.appendLine(QStringLiteral("w%1 ligne %2").arg(w).arg(i));
            --writing;
        });
    for (auto &t : writers)
        t.join();
    taker.join();
    // The taker can see the count reach zero just after a writer's last append, leaving lines
    // behind. Once it is joined, this thread may touch `taken` and collect them.
    taken += app.takeResultat();

    ASSERT_TRUE(taken.endsWith(tolvan::kLineEnd));
    // Without the cut, the final line end would make split add an empty item: 12001 instead of 4 ×
    // 3000.
    const QStringList lines = taken.chopped(2).split(tolvan::kLineEnd);
    ASSERT_EQ(lines.size(), kWriters * kLines);
    // Each writer's lines arrive whole, once, in its own order.
    std::vector<int> next(kWriters, 0);
    for (const QString &line : lines) {
        const QStringList parts = line.split(QLatin1Char(' '));
        ASSERT_EQ(parts.size(), 3) << qPrintable(line);
        const int w = parts.at(0).mid(1).toInt();
        ASSERT_TRUE(w >= 0 && w < kWriters) << qPrintable(line);
        // After "w2 ligne 5", next[2] is 6: a lost line shows a higher number, a doubled one a
        // lower.
        ASSERT_EQ(parts.at(2).toInt(), next[w]++) << qPrintable(line);
    }
    EXPECT_TRUE(app.resultatStr().isEmpty());
}

} // namespace
