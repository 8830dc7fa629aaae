#include "app/App.h"
#include "support/CustomerDatabase.h"
#include "support/TempServer.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <random>
#include <thread>

namespace tolvan {
namespace {

struct CommandRun {
    int exitCode = -1;
    QString out;
    QString err;
};

QProcess *startTolvanctl(QProcess &process, const QStringList &args)
{
    // The drive root and the service stand-in on PATH, as TempServer set them here.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TOLVAN_DRIVE_ROOT"), qEnvironmentVariable("TOLVAN_DRIVE_ROOT"));
    env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(TOLVANCTL_PATH), QStringList{QStringLiteral("upgrade")} + args);
    return process.waitForStarted() ? &process : nullptr;
}

CommandRun runTolvanctl(const QStringList &args)
{
    QProcess process;
    CommandRun run;
    if (!startTolvanctl(process, args) || !process.waitForFinished(60000))
        return run;
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// Reads the output of a running process until it holds marker (false when it ended first).
bool waitForOutput(QProcess &process, QString &out, const QString &marker)
{
    while (!out.contains(marker)) {
        if (process.state() == QProcess::NotRunning && !process.bytesAvailable())
            return false;
        process.waitForReadyRead(20);
        out += QString::fromUtf8(process.readAllStandardOutput());
    }
    return true;
}

class UpgradeCommand : public ::testing::Test {
protected:
    void SetUp() override { App().reset(); }
    test::TempServer m_server;
};

TEST_F(UpgradeCommand, WrongUsageExits64AndRunsNothing)
{
    m_server.makeInstance(12);
    const QList<QStringList> cases{{},
                                   {QStringLiteral("12")},
                                   {QStringLiteral("12"), QStringLiteral("2"), QStringLiteral("3")},
                                   {QStringLiteral("douze"), QStringLiteral("2")},
                                   {QStringLiteral("12abc"), QStringLiteral("2")},
                                   {QStringLiteral("0"), QStringLiteral("2")},
                                   {QStringLiteral("-3"), QStringLiteral("2")},
                                   {QStringLiteral("12"), QStringLiteral("0")},
                                   {QStringLiteral("12"), QStringLiteral("5")},
                                   {QStringLiteral("12"), QStringLiteral("x")}};
    for (const QStringList &args : cases) {
        SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
        const CommandRun run = runTolvanctl(args);
        EXPECT_EQ(run.exitCode, 64);
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_TRUE(run.err.contains(QStringLiteral("usage : tolvanctl upgrade INSTANCE ETAPE"))) << run.err.toStdString();
    }
    EXPECT_TRUE(m_server.commandsReceived().isEmpty());
}

TEST_F(UpgradeCommand, FailedStepExits1WithItsLines)
{
    m_server.makeInstance(3);
    test::createCustomerSchema(m_server.databasePath(3)); // no numCompte column yet
    test::execSql(m_server.databasePath(3), QStringLiteral("INSERT INTO client (nom) VALUES ('Alice')"));
    const CommandRun run = runTolvanctl({QStringLiteral("3"), QStringLiteral("2")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, QStringLiteral("sc stop tolvanAdm003\nsc stop tolvanWeb003\n"
                                      "Échec de l'étape 2 (MAJnumCompte) : no such column: numCompte ; transaction annulée, "
                                      "la base n'a pas été modifiée.\n"
                                      "---- SPECIAL TERMINE ----- 3\n"));
}

QByteArray fingerprint(const QString &db)
{
    return QCryptographicHash::hash(
        test::dumpRows(db, QStringLiteral("SELECT idClient, numCompte FROM client ORDER BY idClient")).toUtf8(),
        QCryptographicHash::Sha256);
}

// Runs the real command with its real waits, so it takes some seconds.
TEST_F(UpgradeCommand, KilledInsideTheStepLosesNothing)
{
    const QString db = m_server.databasePath(7);
    m_server.makeInstance(7);
    m_server.createService(QStringLiteral("tolvanAdm007"), true);
    m_server.createService(QStringLiteral("tolvanWeb007"), true);
    test::createCustomerSchema(db, {true, true, true});
    test::generateCustomers(db, {50000, 100, 0});
    const QString pristine = db + QStringLiteral(".avant");
    ASSERT_TRUE(QFile::copy(db, pristine));
    const QByteArray before = fingerprint(db);

    // One whole run: the after state, and how long the step itself lasts.
    QProcess whole;
    ASSERT_TRUE(startTolvanctl(whole, {QStringLiteral("7"), QStringLiteral("2")}));
    QString out;
    ASSERT_TRUE(waitForOutput(whole, out, QStringLiteral("sc stop tolvanWeb007\n")));
    QElapsedTimer step;
    step.start();
    ASSERT_TRUE(waitForOutput(whole, out, QStringLiteral("sc start tolvanAdm007")));
    const qint64 stepMs = std::max<qint64>(step.elapsed() - 1000, 20);
    ASSERT_TRUE(whole.waitForFinished(60000));
    out += QString::fromUtf8(whole.readAllStandardOutput());
    EXPECT_EQ(whole.exitCode(), 0);
    EXPECT_EQ(out, QStringLiteral("sc stop tolvanAdm007\nsc stop tolvanWeb007\nsc start tolvanAdm007 --------\n"
                                  "sc start tolvanWeb007\n---- SPECIAL TERMINE ----- 7\n"));
    const QByteArray after = fingerprint(db);
    ASSERT_NE(after, before);

    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<qint64> delay(0, stepMs);
    for (int kill = 0; kill < 3; ++kill) {
        QFile::remove(db);
        QFile::remove(db + QStringLiteral("-journal"));
        ASSERT_TRUE(QFile::copy(pristine, db));
        QProcess process;
        ASSERT_TRUE(startTolvanctl(process, {QStringLiteral("7"), QStringLiteral("2")}));
        QString lines;
        ASSERT_TRUE(waitForOutput(process, lines, QStringLiteral("sc stop tolvanWeb007\n")));
        const qint64 waitMs = delay(random);
        std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
        ::kill(static_cast<pid_t>(process.processId()), SIGKILL);
        ASSERT_TRUE(process.waitForFinished(10000));
        SCOPED_TRACE("killed " + std::to_string(waitMs) + " ms into a step of " + std::to_string(stepMs) + " ms");

        // The next connection rolls back what the killed one left half done.
        EXPECT_EQ(test::dumpRows(db, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok\n"));
        const QByteArray now = fingerprint(db);
        EXPECT_TRUE(now == before || now == after);
        // Where the kill fell, for whoever reads the test log.
        std::printf("killed %lld ms into a step of %lld ms: %s\n", static_cast<long long>(waitMs), static_cast<long long>(stepMs),
                    now == before  ? "before state"
                    : now == after ? "after state"
                                   : "neither");
    }
}

} // namespace
} // namespace tolvan
