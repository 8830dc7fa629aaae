#include "app/App.h"
#include "app/LineEnd.h"
#include "common/CommandTimeoutCases.h"
#include "common/div.h"
#include "support/QtPrinters.h"
#include "support/ScopedOverride.h"
#include "support/TempServer.h"

#include <gtest/gtest.h>

using tolvan::App;

namespace tolvan {
namespace {

// The last entry gets its kLineEnd too, so the expected text matches only a result that itself
// finishes with a line end.
QString lines(std::initializer_list<QString> list)
{
    QString text;
    for (const QString &l : list)
        text += l + tolvan::kLineEnd;
    return text;
}

class CommandRunTest : public ::testing::Test {
protected:
    // App's state outlives a test: without the reset, result lines left by an earlier test in the
    // same process would come before the expected ones.
    void SetUp() override { App().reset(); }
    tolvan::test::TempServer server;
};

TEST_F(CommandRunTest, SuccessGivesOneOkLine)
{
    server.createService(QStringLiteral("tolvanAdm001"), false);
    // The service name comes first here, but the line that is run and reported puts it last: "net
    // start" and "tolvanAdm001" give "net start tolvanAdm001".
    div::executeCommande(QStringLiteral("tolvanAdm001"), QStringLiteral("net start"));
    EXPECT_EQ(App().resultatStr(), lines({QStringLiteral("net start tolvanAdm001 OK ")}));
    EXPECT_TRUE(server.serviceRunning(QStringLiteral("tolvanAdm001")));
}

TEST_F(CommandRunTest, FailureThenSuccessOnTheImmediateRetry)
{
    server.createService(QStringLiteral("tolvanWeb001"), true);
    // false asks for a single failure, so the first stop gets error 1053 and the retry finds the
    // service still running and stops it.
    server.failService(QStringLiteral("tolvanWeb001"), false);
    div::executeCommande(QStringLiteral("tolvanWeb001"), QStringLiteral("net stop"));
    EXPECT_EQ(App().resultatStr(),
              lines({QStringLiteral("net stop tolvanWeb001 ERREUR 2 System error 1053 has occurred. The service did not "
                                    "respond to the start or control request in a timely fashion.\n"),
                     QStringLiteral("net stop tolvanWeb001 2EME ESSAI OK ")}));
    EXPECT_FALSE(server.serviceRunning(QStringLiteral("tolvanWeb001")));
    // The retry is a second real command that reaches the server, not a second report of the
    // first.
    EXPECT_EQ(server.commandsReceived().size(), 2);
}

TEST_F(CommandRunTest, TwoFailuresEachWithTheirOwnCodeAndOutput)
{
    // The first run fails on the injected fault, the second on the missing service.
    server.failService(QStringLiteral("tolvanAdm009"), false);
    div::executeCommande(QStringLiteral("tolvanAdm009"), QStringLiteral("sc delete"));
    // The two codes differ because each line carries its own run's result. 36 is what one byte of
    // exit status keeps of error 1060: 1060 - 4 * 256 = 36.
    EXPECT_EQ(App().resultatStr(),
              lines({QStringLiteral("sc delete tolvanAdm009 ERREUR 2 System error 1053 has occurred. The service did not "
                                    "respond to the start or control request in a timely fashion.\n"),
                     QStringLiteral("sc delete tolvanAdm009 2EME ESSAI FAIL 36 [SC] OpenService FAILED 1060: The specified "
                                    "service does not exist as an installed service.\n")}));
}

TEST_F(CommandRunTest, CompleteLineRunsUnchanged)
{
    const QString line = QStringLiteral(
        "sc create tolvanAdm001 binPath=\"D:\\apps\\c0001\\admServer\\admServer.exe --port=8001\" start= delayed-auto");
    // executeCommande2 takes a finished line, so the inner quotes, backslashes and the space
    // before --port must reach the server as written.
    div::executeCommande2(line);
    EXPECT_EQ(App().resultatStr(), lines({line + QStringLiteral(" OK ")}));
    EXPECT_EQ(server.serviceBinPath(QStringLiteral("tolvanAdm001")),
              QStringLiteral("D:\\apps\\c0001\\admServer\\admServer.exe --port=8001"));
    EXPECT_EQ(server.serviceStartMode(QStringLiteral("tolvanAdm001")), QStringLiteral("delayed-auto"));
}

class CommandTimeoutTest : public CommandRunTest, public ::testing::WithParamInterface<TimeoutCase> {};

TEST_P(CommandTimeoutTest, EndedAndReportedAsAFailureTwice)
{
    const test::ScopedOverride timeout(&div::setCommandTimeoutMs, timeoutCasesTimeOutMs());
    const QString line = QString::fromUtf8(GetParam().line);
    const QString output = QString::fromUtf8(GetParam().outputSoFar);
    div::executeCommande2(line);
    EXPECT_EQ(App().resultatStr(),
              lines({line + QStringLiteral(" ERREUR 124 ") + output, line + QStringLiteral(" 2EME ESSAI FAIL 124 ") + output}));
}

INSTANTIATE_TEST_SUITE_P(CommandRun, CommandTimeoutTest, ::testing::ValuesIn(timeoutCases()));

} // namespace
} // namespace tolvan
