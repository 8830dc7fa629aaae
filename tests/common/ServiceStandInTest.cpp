#include "platform/ShellRunner.h"
#include "support/QtPrinters.h"
#include "support/RecordingRunner.h"
#include "support/TempServer.h"

#include <gtest/gtest.h>

using tolvan::platform::ShellRunner;
using tolvan::test::RecordingRunner;

namespace {

// A running service also exists, so three values cover the states that a command can meet.
enum class Before { Missing, Stopped, Running };

struct StandInCase {
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters, digits and underscores, as GoogleTest requires.
    const char *name;
    Before before;
    const char *line; // run on the service "svc"
    // In the table net answers 2 for each failure, while sc gives its error number reduced to the
    // one byte that an exit status holds: 1056 gives 32, 1060 gives 36, 1062 gives 38 and 1073
    // gives 49.
    int exitCode;
    const char *output;
    bool existsAfter;
    bool runningAfter;
};
// Names the case in test output (ctest names stay the same from one build to the next).
void PrintTo(const StandInCase &c, std::ostream *os) { *os << c.name; }

// Missing needs no step, because a new server knows no service called svc.
void prepare(const tolvan::test::TempServer &server, Before before)
{
    if (before != Before::Missing)
        server.createService(QStringLiteral("svc"), before == Before::Running);
}

class ServiceStandInTest : public ::testing::TestWithParam<StandInCase> {
protected:
    tolvan::test::TempServer server;
};

TEST_P(ServiceStandInTest, AnswersLikeTheServiceManager)
{
    const StandInCase &c = GetParam();
    prepare(server, c.before);
    // The runner is not told about the server: the fixture's TempServer has to be in place already
    // for the line to reach it.
    const auto result = ShellRunner().run(QString::fromUtf8(c.line), 10000);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.output, QString::fromUtf8(c.output));
    EXPECT_EQ(server.serviceExists(QStringLiteral("svc")), c.existsAfter);
    EXPECT_EQ(server.serviceRunning(QStringLiteral("svc")), c.runningAfter);
    // One run sends one command, even when it fails. The second attempt that the command tests see
    // is made above the runner, in div.
    EXPECT_EQ(server.commandsReceived().size(), 1);
}

// The workers' tests answer service commands with the recorder: it must answer as the stand-in.
TEST_P(ServiceStandInTest, RecorderAnswersTheSame)
{
    const StandInCase &c = GetParam();
    // The recorder holds services of its own. The fixture's server exists here too but is not
    // asked anything.
    RecordingRunner recorder;
    if (c.before != Before::Missing)
        recorder.createService(QStringLiteral("svc"), c.before == Before::Running);
    const auto result = recorder.run(QString::fromUtf8(c.line), 10000);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.output, QString::fromUtf8(c.output));
    EXPECT_EQ(recorder.serviceExists(QStringLiteral("svc")), c.existsAfter);
    EXPECT_EQ(recorder.serviceRunning(QStringLiteral("svc")), c.runningAfter);
    // The line is kept word for word, and the createService call that set up the state leaves no
    // entry in the record.
    EXPECT_EQ(recorder.commandsReceived(), QStringList{QString::fromUtf8(c.line)});
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(ServiceStandIn, ServiceStandInTest, ::testing::Values(
    StandInCase{"netStart", Before::Stopped, "net start svc", 0, "The svc service was started successfully.\n", true, true},
    StandInCase{"netStartStarted", Before::Running, "net start svc", 2, "The requested service has already been started.\n", true, true},
    StandInCase{"netStartMissing", Before::Missing, "net start svc", 2, "The service name is invalid.\n", false, false},
    StandInCase{"netStop", Before::Running, "net stop svc", 0, "The svc service was stopped successfully.\n", true, false},
    StandInCase{"netStopStopped", Before::Stopped, "net stop svc", 2, "The svc service is not started.\n", true, false},
    StandInCase{"netStopMissing", Before::Missing, "net stop svc", 2, "The service name is invalid.\n", false, false},
    StandInCase{"scStart", Before::Stopped, "sc start svc", 0, "SERVICE_NAME: svc STATE: 4 RUNNING\n", true, true},
    StandInCase{"scStartStarted", Before::Running, "sc start svc", 32, "[SC] StartService FAILED 1056: An instance of the service is already running.\n", true, true},
    StandInCase{"scStopStopped", Before::Stopped, "sc stop svc", 38, "[SC] ControlService FAILED 1062: The service has not been started.\n", true, false},
    StandInCase{"scCreate", Before::Missing, "sc create svc binPath=\"D:\\apps\\c0001\\custServer\\admServer.exe --port=8501\" start= delayed-auto", 0, "[SC] CreateService SUCCESS\n", true, false},
    StandInCase{"scCreateExisting", Before::Stopped, "sc create svc binPath=\"x\" start= delayed-auto", 49, "[SC] CreateService FAILED 1073: The specified service already exists.\n", true, false},
    StandInCase{"scDelete", Before::Running, "sc delete svc", 0, "[SC] DeleteService SUCCESS\n", false, false},
    StandInCase{"scDeleteMissing", Before::Missing, "sc delete svc", 36, "[SC] OpenService FAILED 1060: The specified service does not exist as an installed service.\n", false, false}),
    [](const auto &info) { return std::string(info.param.name); });
// clang-format on

TEST(ServiceStandIn, CreateKeepsCommandLineAndStartMode)
{
    tolvan::test::TempServer server;
    // The path holds backslashes and a space before --port. The surrounding quotes are taken off
    // and the text between them has to come back unchanged, as one value.
    const auto result = ShellRunner().run(
        QStringLiteral(
            "sc create tolvanWeb001 binPath=\"D:\\apps\\c0001\\custServer\\admServer.exe --port=8501\" start= delayed-auto"),
        10000);
    // Stops the test here on failure, as the checks below mean nothing if no service was created.
    ASSERT_EQ(result.exitCode, 0);
    EXPECT_EQ(server.serviceBinPath(QStringLiteral("tolvanWeb001")),
              QStringLiteral("D:\\apps\\c0001\\custServer\\admServer.exe --port=8501"));
    EXPECT_EQ(server.serviceStartMode(QStringLiteral("tolvanWeb001")), QStringLiteral("delayed-auto"));
}

TEST(ServiceStandIn, FailsOnceOrAlwaysOnRequest)
{
    tolvan::test::TempServer server;
    server.createService(QStringLiteral("once"), false);
    server.createService(QStringLiteral("always"), false);
    // The flag chooses between one failure (false) and failure at each start tried here (true).
    server.failService(QStringLiteral("once"), false);
    server.failService(QStringLiteral("always"), true);
    const ShellRunner runner;
    EXPECT_EQ(runner.run(QStringLiteral("net start once"), 10000).exitCode, 2);
    EXPECT_EQ(runner.run(QStringLiteral("net start once"), 10000).exitCode, 0);
    EXPECT_TRUE(server.serviceRunning(QStringLiteral("once")));
    // Two runs are needed: after a single failure, "always" could not be told from "once".
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(runner.run(QStringLiteral("net start always"), 10000).exitCode, 2);
    EXPECT_FALSE(server.serviceRunning(QStringLiteral("always")));
}

// The recorder takes the same requests as TempServer, and this test follows one recorder through
// all of them. The order of the calls matters, since the record is compared at the end.
TEST(RecordingRunner, KeepsWhatCreateGivesFailsOnRequestAndRecordsInOrder)
{
    RecordingRunner recorder;
    EXPECT_EQ(
        recorder
            .run(QStringLiteral("sc create web binPath=\"D:\\apps\\c0001\\admServer.exe --port=8501\" start= delayed-auto"), 0)
            .exitCode,
        0);
    EXPECT_EQ(recorder.serviceBinPath(QStringLiteral("web")), QStringLiteral("D:\\apps\\c0001\\admServer.exe --port=8501"));
    EXPECT_EQ(recorder.serviceStartMode(QStringLiteral("web")), QStringLiteral("delayed-auto"));
    EXPECT_EQ(recorder.run(QStringLiteral("sc create bare binPath=x"), 0).exitCode, 0);
    // Without start= in the line, the service is given the mode "demand".
    EXPECT_EQ(recorder.serviceStartMode(QStringLiteral("bare")), QStringLiteral("demand"));
    // binPath= is required: without it the create fails and leaves no service behind.
    EXPECT_EQ(recorder.run(QStringLiteral("sc create nopath start= auto"), 0).exitCode, 87);
    EXPECT_FALSE(recorder.serviceExists(QStringLiteral("nopath")));

    // web fails once and then starts; bare fails both times and stays stopped. An injected failure
    // gives 2 for sc as well, unlike the sc errors in the table.
    recorder.failService(QStringLiteral("web"), false);
    recorder.failService(QStringLiteral("bare"), true);
    EXPECT_EQ(recorder.run(QStringLiteral("net start web"), 0).exitCode, 2);
    EXPECT_EQ(recorder.run(QStringLiteral("net start web"), 0).exitCode, 0);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(recorder.run(QStringLiteral("sc start bare"), 0).exitCode, 2);
    EXPECT_FALSE(recorder.serviceRunning(QStringLiteral("bare")));
    EXPECT_EQ(recorder.run(QStringLiteral("sc create ../evil binPath=x"), 0).exitCode, 2);
    // ping is not a service command: the answer is 127, the status a POSIX shell gives for a
    // command it cannot find.
    EXPECT_EQ(recorder.run(QStringLiteral("ping web"), 0).exitCode, 127);

    // mid(3) leaves out the three create lines at the top, the refused one among them. What
    // remains shows that failed, refused and unknown commands are recorded too, in the order they
    // came.
    EXPECT_EQ(recorder.commandsReceived().mid(3),
              QStringList({QStringLiteral("net start web"), QStringLiteral("net start web"), QStringLiteral("sc start bare"),
                           QStringLiteral("sc start bare"), QStringLiteral("sc create ../evil binPath=x"),
                           QStringLiteral("ping web")}));
}

TEST(ServiceStandIn, RefusesNamesOutsideItsStateFolder)
{
    tolvan::test::TempServer server;
    const auto result = ShellRunner().run(QStringLiteral("sc create ../evil binPath=\"x\""), 10000);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.output, QStringLiteral("The service name is invalid.\n"));
    // From a folder directly under root(), ../evil would land at this path, so a file or folder
    // here would mean that the name had been used as a path.
    EXPECT_FALSE(QFileInfo::exists(server.root() + QStringLiteral("/evil")));
}

} // namespace
