// A deployment that a real signal finds stuck in a call: the watcher ends the process once the
// call's own bound and the grace period have passed, and the last line names what stays stopped.
// POSIX only: the signal is raised in-process with raise(), which Windows' console events lack.
#include "app/App.h"
#include "common/div.h"
#include "deploy/threadMaint.h"
#include "platform/Interrupt.h"
#include "support/MockClock.h"
#include "support/RecordingRunner.h"
#include "support/ScopedOverride.h"
#include "support/TempServer.h"
#include "support/TreeFiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>

namespace tolvan {
namespace {

TEST(InterruptedDeployment, StuckCallIsEndedAfterItsBoundAndTheLastLineNamesTheStoppedServices)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // the watcher is a thread of its own
    test::TempServer server;
    QTemporaryDir work;
    test::writeNewVersion(work.path());
    const QString oldCurrent = QDir::currentPath();
    QDir::setCurrent(work.path()); // where the run finds its source tree
    test::RecordingRunner services;
    const test::ScopedOverride<platform::CommandRunner *> shell(&platform::setCommandRunner, &services);
    const test::MockClock clock;
    for (const int n : {1, 2}) {
        server.makeInstance(n);
        services.createService(QStringLiteral("tolvanAdm00%1").arg(n), true);
        services.createService(QStringLiteral("tolvanWeb00%1").arg(n), true);
    }
    services.setHook([](const QString &line) {
        if (line == QStringLiteral("net stop tolvanWeb001")) {
            ASSERT_EQ(::raise(SIGTERM), 0);
            while (!platform::interrupt::requested()) // the watcher has it
                std::this_thread::yield();
        }
        if (line == QStringLiteral("net start tolvanAdm001")) // stuck far past its time-out
            for (;;)
                std::this_thread::sleep_for(std::chrono::hours(1));
    });

    EXPECT_EXIT(
        {
            platform::interrupt::install();
            platform::interrupt::setGracePeriod(std::chrono::milliseconds(100));
            div::setCommandTimeoutMs(100);
            threadMaint worker(1, 2);
            const auto lastLine = worker.surCoupure([](const QString &line) {
                const QByteArray bytes = line.toUtf8() + '\n';
                static_cast<void>(std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr));
            });
            worker.runHere();
            std::_Exit(0); // not ended by the watcher: the test fails on this status
        },
        ::testing::ExitedWithCode(128 + SIGTERM),
        "Interrompu pendant c0001 sans avoir pu finir : tolvanAdm001 et tolvanWeb001 restent arrêtés ; c0001 à c0002 non "
        "traitées\\.");
    QDir::setCurrent(oldCurrent);
}

} // namespace
} // namespace tolvan
