// Memory of an upgrade step over a million customers, measured on the real command in a child
// process: the kernel's count of its peak resident memory, against that of the same command on
// a database of a few rows (what the process needs to start and run at all).
#include "support/CustomerDatabase.h"
#include "support/TempServer.h"
#include "support/Tolvanctl.h"

#include <QByteArrayList>
#include <QFile>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char **environ;

namespace tolvan {
namespace {

constexpr long kBoundKiB = 64L * 1024;

// Runs tolvanctl upgrade ARGS and returns its peak resident memory in KiB (-1 when it did not
// run to a normal end).
long peakKiB(const QStringList &args)
{
    // Spawned by hand rather than through test::Tolvanctl: wait4 gives the child's own peak memory.
    QByteArrayList storage{QFile::encodeName(test::Tolvanctl::path()), QByteArray("upgrade")};
    for (const QString &a : args)
        storage << a.toUtf8();
    std::vector<char *> argv;
    for (QByteArray &a : storage)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return usage.ru_maxrss;
}

TEST(UpgradeMemory, AStepOverAMillionCustomersStaysWithinItsBound)
{
    test::TempServer server;
    for (const std::int64_t n : {1, 2}) {
        server.makeInstance(n);
        server.createService(QStringLiteral("tolvanAdm00") + QString::number(n), true);
        server.createService(QStringLiteral("tolvanWeb00") + QString::number(n), true);
        test::createCustomerSchema(server.databasePath(n), {true, true, false});
    }
    test::generateCustomers(server.databasePath(1), {10, 0, 10});
    test::generateCustomers(server.databasePath(2), {1000000, 0, 1000000});

    // Step 3 with the copy made first (it reads the whole database through the step's
    // connection), then the steps that go through every customer.
    for (const char *step : {"3", "2", "4"}) {
        SCOPED_TRACE(std::string("step ") + step);
        const QStringList options = std::string(step) == "3" ? QStringList() : QStringList{QStringLiteral("--no-backup")};
        const long start = peakKiB(QStringList{QStringLiteral("1"), QString::fromLatin1(step)} + options);
        const long peak = peakKiB(QStringList{QStringLiteral("2"), QString::fromLatin1(step)} + options);
        ASSERT_GT(start, 0);
        ASSERT_GT(peak, 0);
        std::printf("step %s: %ld KiB at most on a few rows, %ld KiB over a million customers (%ld KiB more)\n", step, start,
                    peak, peak - start);
        EXPECT_LT(peak - start, kBoundKiB);
    }
}

} // namespace
} // namespace tolvan
