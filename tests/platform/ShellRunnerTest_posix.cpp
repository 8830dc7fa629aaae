/*
 * Runs real shell commands under a time limit and checks the exit code, the output and the
 * time-out flag. To learn what became of the processes, the commands write their ids to a file in
 * a temporary folder, which the test reads back. Those ids are then looked up under /proc, so the
 * checks need a system that has it.
 */
#include "platform/ShellRunner.h"

#include "support/QtPrinters.h"
#include "support/TempServer.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>

namespace {
using tolvan::platform::ShellRunner;

// Gone: no such process, or only its exit status left for the parent to collect.
bool processGone(const QByteArray &pid)
{
    // Waits at most 200 × 10 ms, about two seconds.
    for (int attempt = 0; attempt < 200; ++attempt) {
        const QByteArray stat = tolvan::test::readFile(QStringLiteral("/proc/%1/stat").arg(QString::fromLatin1(pid)));
        // The command name stands in parentheses and may itself hold one, hence the last. In "123
        // (sleep) Z" it is at 10 and the state at 12.
        const qsizetype close = stat.lastIndexOf(')');
        if (stat.isEmpty() || (close > 0 && stat.mid(close + 2, 1) == "Z"))
            return true;
        QThread::msleep(10); // the kill is delivered asynchronously
    }
    return false;
}

TEST(ShellRunner, ExitStatusAndMergedOutput)
{
    const auto r = ShellRunner().run(QStringLiteral("echo out; echo err >&2; exit 3"), 10000);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.output, QStringLiteral("out\nerr\n"));
    EXPECT_FALSE(r.timedOut);

    const auto ok = ShellRunner().run(QStringLiteral("true"), 10000);
    EXPECT_EQ(ok.exitCode, 0);
    EXPECT_TRUE(ok.output.isEmpty());
}

TEST(ShellRunner, TimeOutEndsTheCommandAndEverythingItStarted)
{
    QTemporaryDir dir;
    const QString pids = dir.filePath(QStringLiteral("pids"));
    const auto r
        = ShellRunner().run(QStringLiteral("echo debut; sleep 30 & echo \"$$ $!\" > '%1'; sleep 30; echo jamais").arg(pids), 200);
    EXPECT_TRUE(r.timedOut);
    EXPECT_EQ(r.exitCode, tolvan::platform::kTimedOut);
    EXPECT_EQ(r.output, QStringLiteral("debut\n"));

    // The shell's own id ($$) and that of its background sleep ($!).
    const QList<QByteArray> started = tolvan::test::readFile(pids).trimmed().split(' ');
    ASSERT_EQ(started.size(), 2);
    for (const QByteArray &pid : started)
        EXPECT_TRUE(processGone(pid)) << pid.constData();
}

TEST(ShellRunner, CommandThatLeavesAChildRunningIsNotATimeOut)
{
    // The shell has finished; the child it left keeps the output open but is not waited for.
    QTemporaryDir dir;
    const QString pidFile = dir.filePath(QStringLiteral("pid"));
    // The limit is shorter than the child's 30 seconds, so waiting for the child would show as a
    // time-out.
    const auto r = ShellRunner().run(QStringLiteral("sleep 30 & echo $! > '%1'; echo fini; exit 5").arg(pidFile), 20000);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 5);
    EXPECT_EQ(r.output, QStringLiteral("fini\n"));
    const QByteArray pid = tolvan::test::readFile(pidFile).trimmed();
    // An empty id would convert to 0, and kill with 0 signals the test's own process group.
    ASSERT_FALSE(pid.isEmpty());
    ::kill(pid.toInt(), SIGKILL);
}

} // namespace
