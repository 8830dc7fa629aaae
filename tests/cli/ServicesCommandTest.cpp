#include "support/PseudoTerminal.h"
#include "support/QtPrinters.h"
#include "support/TempServer.h"

#include <QProcess>
#include <gtest/gtest.h>

using namespace tolvan::test;

namespace {

struct Outcome {
    int exitCode;
    QString out;
    QString err;
};

// Runs tolvanctl services ARGS under the temporary server (it inherits TOLVAN_DRIVE_ROOT and PATH).
Outcome services(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral(TOLVANCTL_PATH), QStringList{QStringLiteral("services")} + args);
    EXPECT_TRUE(p.waitForFinished(30000));
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

TEST(ServicesCommand, PrintsTheLinesAndExitsByTheRunState)
{
    TempServer server;
    server.makeInstance(1);
    server.makeFolder(QStringLiteral("D:\\Apache24\\htdocs\\retour"));
    server.createService(QStringLiteral("tolvanWeb001"), false);

    Outcome o = services({QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("majPageRetour")});
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.out, QStringLiteral("majPageRetour app: 01\n"));

    o = services({QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("LANCEWEB")});
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.out, QStringLiteral("net start tolvanWeb001 OK \n"));
    EXPECT_TRUE(server.serviceRunning(QStringLiteral("tolvanWeb001")));

    o = services({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("remplaceP12")});
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_EQ(o.out, QStringLiteral("c0002 nil.\n") + server.databasePath(2) + QStringLiteral(" nil.\n"));
}

// On a terminal a run of several instances draws its progress line on standard error and erases
// it at the end; the lines on standard output are the same as without it.
TEST(ServicesCommand, ProgressIsDrawnOnATerminalAndErasedAtTheEnd)
{
    TempServer server;
    for (const std::int64_t n : {1, 2, 3})
        server.makeInstance(n);
    server.makeFolder(QStringLiteral("D:\\Apache24\\htdocs\\retour"));
    const tolvan::test::PseudoTerminal terminal;
    if (!terminal.ok())
        GTEST_SKIP() << "no pseudo-terminal on this system";
    for (const bool off : {false, true}) {
        SCOPED_TRACE(off ? "--no-progress" : "progress");
        QProcess p;
        p.setStandardErrorFile(terminal.path());
        p.start(QStringLiteral(TOLVANCTL_PATH),
                QStringList{QStringLiteral("services"), QStringLiteral("1-3"), QStringLiteral("majPageRetour")}
                    + (off ? QStringList{QStringLiteral("--no-progress")} : QStringList{}));
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 0);
        EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()),
                  QStringLiteral("majPageRetour app: 01\nmajPageRetour app: 02\nmajPageRetour app: 03\n"));
        const QByteArray drawn = terminal.drain();
        if (off)
            EXPECT_TRUE(drawn.isEmpty()) << drawn.toStdString();
        else
            EXPECT_EQ(tolvan::test::progressLineFault(drawn, QStringLiteral("0/3 instances")), QString());
    }
}

TEST(ServicesCommand, WrongUsageRunsNothing)
{
    const TempServer server;
    server.makeInstance(1);
    const QStringList cases[] = {
        {},
        {QStringLiteral("1"), QStringLiteral("1")},
        {QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("stop"), QStringLiteral("en-trop")},
        {QStringLiteral("un"), QStringLiteral("1"), QStringLiteral("stop")},
        {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("stop")},
        {QStringLiteral("1"), QStringLiteral("1000"), QStringLiteral("stop")},
        {QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("arreter")},
    };
    for (const QStringList &args : cases) {
        SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
        const Outcome o = services(args);
        EXPECT_EQ(o.exitCode, 64);
        EXPECT_TRUE(o.out.isEmpty());
        EXPECT_TRUE(o.err.contains(QStringLiteral("usage : tolvanctl services PREMIERE DERNIERE ACTION")));
    }
    EXPECT_TRUE(server.commandsReceived().isEmpty());
}

} // namespace
