/*
 * Runs tolvanctl services against a temporary server and compares its exit code, standard output
 * and standard error with the expected French text. Each test creates its TempServer first, since
 * services() passes no server along and the command finds it through the environment it inherits.
 * Where the printed text does not prove enough, the server itself is asked: whether a service now
 * runs, or whether its command log stayed empty.
 */
#include "support/PseudoTerminal.h"
#include "support/QtPrinters.h"
#include "support/TempServer.h"
#include "support/Tolvanctl.h"

#include <gtest/gtest.h>

using namespace tolvan::test;

namespace {

using Outcome = TolvanctlRun;

// Runs tolvanctl services ARGS under the temporary server (it inherits TOLVAN_DRIVE_ROOT and PATH).
Outcome services(const QStringList &args) { return tolvanctl(QStringList{QStringLiteral("services")} + args); }

// The runs share one server and their order counts: the LANCEWEB run that succeeds leaves
// tolvanWeb001 running, and this is what makes the last run fail for instance 1.
TEST(ServicesCommand, PrintsTheLinesAndExitsByTheRunState)
{
    TempServer server;
    server.makeInstance(1);
    server.makeFolder(QStringLiteral("D:\\Apache24\\htdocs\\retour"));
    server.createService(QStringLiteral("tolvanWeb001"), false);

    Outcome o = services({QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("majPageRetour")});
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.out, QStringLiteral("majPageRetour app: 01\n"));
    EXPECT_EQ(o.err, QStringLiteral("Bilan : 1 instances, 1 réussies, 0 en échec, 0 laissées (verrou)\n"));

    o = services({QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("LANCEWEB")});
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.out, QStringLiteral("net start tolvanWeb001 OK \n"));
    EXPECT_TRUE(server.serviceRunning(QStringLiteral("tolvanWeb001")));

    // Instance 2 does not exist yet, so the range ends with one success and one failure, exit 1.
    // Instance 1 succeeds without a line of its own: both expected lines are about instance 2.
    o = services({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("remplaceP12")});
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_EQ(o.out, QStringLiteral("c0002 : dossier de l'instance absent\n") + server.databasePath(2)
                         + QStringLiteral(" : base de données absente\n"));
    EXPECT_EQ(o.err, QStringLiteral("Bilan : 2 instances, 1 réussies, 1 en échec, 0 laissées (verrou)\n"));

    // A command that fails twice (instance 1's web service already runs) does not stop the run,
    // but its instance counts as failed.
    server.makeInstance(2);
    // Created stopped, so this one can start while instance 1's is refused. A refused service
    // command gives exit 3, not the 1 of an absent instance.
    server.createService(QStringLiteral("tolvanWeb002"), false);
    o = services({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("LANCEWEB")});
    EXPECT_EQ(o.exitCode, 3);
    EXPECT_TRUE(o.err.endsWith(QStringLiteral("\nBilan : 2 instances, 1 réussies, 1 en échec, 0 laissées (verrou)\n")))
        << o.out.toStdString() << o.err.toStdString();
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
        const Outcome o = Tolvanctl()
                              .errorsTo(terminal.path())
                              .run(QStringList{QStringLiteral("services"), QStringLiteral("1-3"), QStringLiteral("majPageRetour")}
                                   + (off ? QStringList{QStringLiteral("--no-progress")} : QStringList{}));
        EXPECT_EQ(o.exitCode, 0);
        EXPECT_EQ(o.out, QStringLiteral("majPageRetour app: 01\nmajPageRetour app: 02\nmajPageRetour app: 03\n"));
        // The recap comes after the progress line is erased.
        const QByteArray recap = "Bilan : 3 instances, 3 réussies, 0 en échec, 0 laissées (verrou)\n";
        // A terminal can turn "\n" into "\r\n" on output; undoing that lets the recap be compared
        // as the command wrote it.
        QByteArray drawn = terminal.drain().replace("\r\n", "\n");
        EXPECT_TRUE(drawn.endsWith(recap)) << drawn.toStdString();
        // With the recap cut off, what remains is the progress drawing alone: not a byte with
        // --no-progress, otherwise a drawing in which progressLineFault finds nothing to report.
        drawn.chop(recap.size());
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
    // In order: no argument, no action, one argument too many, a first instance that is not a
    // number, instance 0, instance 1000, an unknown action.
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
    // Read once after the loop, so a command sent by any of the rows would show here.
    EXPECT_TRUE(server.commandsReceived().isEmpty());
}

} // namespace
