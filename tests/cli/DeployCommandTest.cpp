/*
 * Runs tolvanctl deploy beside a temporary server and checks the exit status, the printed text and
 * the commands the server received. The fixture writes a new version into a working folder before
 * each test, and deploy() starts the program from that folder, because the command takes its
 * source from the current one. Both tests end by checking that a failed or refused run sent no
 * command.
 */
#include "support/QtPrinters.h"
#include "support/TempServer.h"
#include "support/Tolvanctl.h"
#include "support/TreeFiles.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tolvan {
namespace {

using Outcome = test::TolvanctlRun;

// tolvanctl deploy run from a working directory as the operator would.
Outcome deploy(const QStringList &args, const QString &workingDirectory)
{
    return test::Tolvanctl().inFolder(workingDirectory).run(QStringList{QStringLiteral("deploy")} + args);
}

class DeployCommandTest : public ::testing::Test {
protected:
    void SetUp() override { test::writeNewVersion(m_work.path()); }
    test::TempServer server;
    QTemporaryDir m_work; // the working directory, holding the source tree
};

TEST_F(DeployCommandTest, FailedRunExitsWithOne)
{
    // Instance 1 does not exist: its two lines and nothing else.
    const Outcome o = deploy({QStringLiteral("1"), QStringLiteral("800")}, m_work.path());
    EXPECT_EQ(o.exitCode, 1);
    // The range goes up to 800, yet no line for instance 2 may follow: the run stops at its first
    // failure.
    EXPECT_EQ(o.out, QStringLiteral("c0001 : dossier de l'instance absent\n") + server.databasePath(1)
                         + QStringLiteral(" : base de données absente\n"));
    EXPECT_TRUE(server.commandsReceived().isEmpty());
}

TEST_F(DeployCommandTest, WrongUsage)
{
    for (const QStringList &args :
         {QStringList{}, QStringList{QStringLiteral("1")}, QStringList{QStringLiteral("a"), QStringLiteral("2")},
          QStringList{QStringLiteral("3"), QStringLiteral("1")}, QStringList{QStringLiteral("0"), QStringLiteral("5")},
          QStringList{QStringLiteral("1"), QStringLiteral("1000")}, QStringList{QStringLiteral("-1"), QStringLiteral("5")},
          QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}}) {
        const Outcome o = deploy(args, m_work.path());
        EXPECT_EQ(o.exitCode, 64) << args.join(QLatin1Char(' ')).toStdString();
        // The usage may open the text or follow a reason; the leading line end rules out a match
        // in mid-line.
        EXPECT_TRUE(o.err.contains(QStringLiteral("\nusage : tolvanctl deploy"))
                    || o.err.startsWith(QStringLiteral("usage : tolvanctl deploy")))
            << o.err.toStdString();
        EXPECT_TRUE(o.out.isEmpty());
    }
    EXPECT_TRUE(server.commandsReceived().isEmpty());
}

} // namespace
} // namespace tolvan
