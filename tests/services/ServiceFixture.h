#pragma once
#include "app/App.h"
#include "app/LineEnd.h"
#include "services/threadService.h"
#include "support/MockClock.h"
#include "support/RecordingRunner.h"
#include "support/ScopedOverride.h"
#include "support/TempServer.h"

#include <gtest/gtest.h>

namespace tolvan::test {

// A small server whose service commands go to a recorder, a clock whose waits cost nothing, and
// an empty result text.
class ServiceFixture : public ::testing::Test {
protected:
    void SetUp() override { App().reset(); }

    // Runs the worker in the foreground; its final run state.
    static std::int64_t run(std::int64_t first, std::int64_t last, const QString &action)
    {
        threadService worker(first, last, action);
        worker.runHere();
        return worker.resultat;
    }

    static QStringList lines()
    {
        QStringList l = App().resultatStr().split(kLineEnd);
        EXPECT_TRUE(l.last().isEmpty()) << "the result text ends with CR LF";
        l.removeLast();
        return l;
    }

    // Host path of a path of instance 1 (D:\apps\c0001\...).
    [[nodiscard]] QString hostPath(const QString &windowsPath) const { return server.path(windowsPath); }

    TempServer server;
    RecordingRunner services;
    ScopedOverride<platform::CommandRunner *> shell{&platform::setCommandRunner, &services};
    MockClock clock;
};

} // namespace tolvan::test
