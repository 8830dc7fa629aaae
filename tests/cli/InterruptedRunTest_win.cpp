// A deployment that receives a console event in the middle of its run, as an operator sends it:
// Ctrl-C, Ctrl-Break, or its console window closed. The run is held at its moment by the service
// stand-in; the handler itself, called in-process, is in tests/platform/InterruptTest_win.cpp.
#include "platform/Interrupt.h"
#include "support/QtPrinters.h"
#include "support/TempServer.h"
#include "support/Tolvanctl.h"
#include "support/TreeFiles.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <windows.h>

namespace tolvan {
namespace {

QString code(int n) { return QStringLiteral("c%1").arg(n, 4, 10, QLatin1Char('0')); }
QString adm(int n) { return QStringLiteral("tolvanAdm%1").arg(n, 3, 10, QLatin1Char('0')); }
QString web(int n) { return QStringLiteral("tolvanWeb%1").arg(n, 3, 10, QLatin1Char('0')); }

enum class Delivery { CtrlC, CtrlBreak, ConsoleClosed };

struct ConsoleRun {
    const char *name;
    Delivery delivery;
    int status;
};

void PrintTo(const ConsoleRun &c, std::ostream *os) { *os << c.name; }

// The events of a console reach the processes attached to it: the test takes a console of its
// own (a process started by Wine from a shell has none that events can be sent on), keeps its
// standard streams where they were, and lets its own handler take the Ctrl-C and Ctrl-Break it
// sends to its console's processes.
BOOL WINAPI takeEvent(DWORD event) { return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? TRUE : FALSE; }

class ConsoleEventRun : public ::testing::TestWithParam<ConsoleRun> {
public:
    static void SetUpTestSuite()
    {
        if (!GetConsoleWindow()) {
            const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
            const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
            const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
            FreeConsole();
            ASSERT_TRUE(AllocConsole()) << GetLastError();
            SetStdHandle(STD_INPUT_HANDLE, in);
            SetStdHandle(STD_OUTPUT_HANDLE, out);
            SetStdHandle(STD_ERROR_HANDLE, err);
        }
        SetConsoleCtrlHandler(nullptr, FALSE); // Ctrl-C handled, and so in the children started from here
        SetConsoleCtrlHandler(takeEvent, TRUE);
    }
};

// tolvanctl deploys instances 1 to 3; the stand-in holds "net stop tolvanAdm002" while the test
// sends the event. The run ends in order: exit 128 + N, its last line on standard error, every
// service running, nothing sent for instance 3, instance 2 still on its old version.
TEST_P(ConsoleEventRun, ArrivesDuringAStopAndTheRunEndsInOrder)
{
    const ConsoleRun &c = GetParam();
    test::TempServer server;
    QTemporaryDir work;
    test::writeNewVersion(work.path());
    for (const int n : {1, 2, 3}) {
        server.makeInstance(n);
        server.createService(adm(n), true);
        server.createService(web(n), true);
    }
    server.holdService(adm(2), QStringLiteral("net stop"));

    // Ctrl-C goes to every process of the test's console; Ctrl-Break to tolvanctl's own group; a
    // closing console to the processes of that console, so tolvanctl gets one of its own, found
    // again by its title.
    std::wstring title = QStringLiteral("tolvanctl %1 %2").arg(GetCurrentProcessId()).arg(QLatin1String(c.name)).toStdWString();
    const std::unique_ptr<QProcess> started
        = test::Tolvanctl()
              .inFolder(work.path())
              .withProcess([&](QProcess &p) {
                  p.setCreateProcessArgumentsModifier([&](QProcess::CreateProcessArguments *args) {
                      args->flags &= ~static_cast<DWORD>(CREATE_NO_WINDOW);
                      if (c.delivery == Delivery::CtrlBreak)
                          args->flags |= CREATE_NEW_PROCESS_GROUP;
                      if (c.delivery == Delivery::ConsoleClosed) {
                          args->flags |= CREATE_NEW_CONSOLE;
                          args->startupInfo->lpTitle = title.data();
                      }
                  });
              })
              .start({QStringLiteral("deploy"), QStringLiteral("1"), QStringLiteral("3")});
    ASSERT_TRUE(started);
    QProcess &p = *started;
    ASSERT_TRUE(server.waitUntilHeld(adm(2), p))
        << "the run never reached instance 2: " << p.readAllStandardOutput().toStdString()
        << p.readAllStandardError().toStdString();
    switch (c.delivery) {
    case Delivery::CtrlC:
        ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) << "GenerateConsoleCtrlEvent: error " << GetLastError();
        break;
    case Delivery::CtrlBreak:
        ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, static_cast<DWORD>(p.processId())))
            << "GenerateConsoleCtrlEvent: error " << GetLastError();
        break;
    case Delivery::ConsoleClosed: {
        const HWND window = FindWindowW(nullptr, title.c_str());
        ASSERT_TRUE(window) << "no console window titled as tolvanctl's";
        ASSERT_TRUE(SendMessageTimeoutW(window, WM_CLOSE, 0, 0, SMTO_ABORTIFHUNG, 10000, nullptr))
            << "WM_CLOSE: error " << GetLastError();
        break;
    }
    }
    ASSERT_TRUE(server.release(adm(2)));
    ASSERT_TRUE(p.waitForFinished(60000));

    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), c.status);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const QStringList err = QString::fromUtf8(p.readAllStandardError()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(err.value(err.size() - 1), QStringLiteral("Interrompu après c0001 : c0002 à c0003 non traitées."));
    EXPECT_TRUE(out.endsWith(QStringLiteral(" resultat tolvanAdm001 tolvanWeb001 1\n"
                                            "net stop tolvanAdm002 OK \n"
                                            "net start tolvanAdm002 OK \n")))
        << out.toStdString();
    for (const QString &command : server.commandsReceived())
        EXPECT_FALSE(command.endsWith(QLatin1String("003"))) << command.toStdString();
    for (const int n : {1, 2, 3}) {
        EXPECT_TRUE(server.serviceRunning(adm(n))) << n;
        EXPECT_TRUE(server.serviceRunning(web(n))) << n;
        const QString app = server.path(QStringLiteral("D:\\apps\\") + code(n));
        EXPECT_EQ(test::readFile(app + QStringLiteral("/admServer/admServer.exe")), QByteArray(n == 1 ? "new adm" : "old adm"))
            << n;
        EXPECT_EQ(QDir(app).entryList({QStringLiteral(".tolvan-*")}, QDir::AllEntries | QDir::Hidden), QStringList()) << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Cli, ConsoleEventRun,
                         ::testing::Values(ConsoleRun{"ctrlC", Delivery::CtrlC, 128 + SIGINT},
                                           ConsoleRun{"ctrlBreak", Delivery::CtrlBreak, 128 + SIGINT},
                                           ConsoleRun{"consoleClosed", Delivery::ConsoleClosed,
                                                      128 + platform::interrupt::kHangUp}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace tolvan
