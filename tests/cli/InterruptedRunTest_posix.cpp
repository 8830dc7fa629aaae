// A maintenance command that receives a real signal in the middle of its run. POSIX only: the
// signal is sent with kill() and the run is held at its moment by a shell script.
#include "TestPaths.h"
#include "support/CustomerDatabase.h"
#include "support/QtPrinters.h"
#include "support/TempServer.h"
#include "support/Tolvanctl.h"
#include "support/TreeFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>

#include <csignal>

namespace tolvan {
namespace {

QString code(int n) { return QStringLiteral("c%1").arg(n, 4, 10, QLatin1Char('0')); }
QString adm(int n) { return QStringLiteral("tolvanAdm%1").arg(n, 3, 10, QLatin1Char('0')); }
QString web(int n) { return QStringLiteral("tolvanWeb%1").arg(n, 3, 10, QLatin1Char('0')); }

struct SignalledRun {
    const char *name;
    QStringList args;
    const char *tool; // "net" or "sc": the stand-in held on "<tool> stop tolvanAdm002"
    QString outEnd;   // the end of standard output
    // Instance n is whole afterwards (old or new).
    std::function<void(const test::TempServer &server, int n)> whole;
};

void PrintTo(const SignalledRun &c, std::ostream *os) { *os << c.name; }

class InterruptedRun : public ::testing::TestWithParam<SignalledRun> {};

// tolvanctl over instances 1 to 3 with a stand-in first on its PATH that passes every command to
// the usual one, except that "stop tolvanAdm002" first tells the test it has been reached (the
// file "reached") and waits for its word (the file "go"): the test sends SIGTERM while that
// command runs. The run ends in order: exit 143, its last line on standard error, every service
// running, nothing sent for instance 3.
TEST_P(InterruptedRun, GetsSigtermDuringAStopAndEndsInOrder)
{
    const SignalledRun &c = GetParam();
    test::TempServer server;
    QTemporaryDir work;
    QTemporaryDir events;
    test::writeNewVersion(work.path());
    for (const int n : {1, 2, 3}) {
        server.makeInstance(n);
        test::createCustomerSchema(server.databasePath(n), {true, true, true});
        test::execSql(server.databasePath(n), QStringLiteral("INSERT INTO client (idClient, nom) VALUES (1, 'A');"
                                                             "INSERT INTO compte (idCompte, idClient, numCompte, idRacineCompte, "
                                                             "solde) VALUES (10, 1, '411A', 5, 0);"));
        server.createService(adm(n), true);
        server.createService(web(n), true);
    }
    const QString tool = QString::fromUtf8(c.tool);
    const QString bin = events.filePath(QStringLiteral("bin"));
    test::writeTree(bin, {{tool, QByteArrayLiteral("#!/bin/sh\n"
                                                   "if [ \"$*\" = \"stop tolvanAdm002\" ]; then\n"
                                                   "  : > \"$EVENTS/reached\"\n"
                                                   "  while [ ! -e \"$EVENTS/go\" ]; do sleep 0.01; done\n"
                                                   "fi\n"
                                                   "exec \"$STANDIN/$(basename \"$0\")\" \"$@\"\n")}});
    ASSERT_TRUE(QFile::setPermissions(bin + QLatin1Char('/') + tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    const std::unique_ptr<QProcess> started
        = test::Tolvanctl()
              .inFolder(work.path())
              .withEnv(QStringLiteral("PATH"), bin + QLatin1Char(':') + qEnvironmentVariable("PATH"))
              .withEnv(QStringLiteral("EVENTS"), events.path())
              .withEnv(QStringLiteral("STANDIN"), QStringLiteral(TOLVAN_SERVICE_STANDIN_DIR))
              .start(c.args);
    ASSERT_TRUE(started);
    QProcess &p = *started;
    const QString reached = events.filePath(QStringLiteral("reached"));
    for (int i = 0; i < 12000 && !QFileInfo::exists(reached) && p.state() == QProcess::Running; ++i)
        QThread::msleep(5);
    ASSERT_TRUE(QFileInfo::exists(reached)) << "the run never reached instance 2: " << p.readAllStandardOutput().toStdString()
                                            << p.readAllStandardError().toStdString();
    ASSERT_EQ(::kill(static_cast<pid_t>(p.processId()), SIGTERM), 0);
    test::writeTree(events.path(), {{QStringLiteral("go"), QByteArray()}});
    ASSERT_TRUE(p.waitForFinished(60000));

    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 128 + SIGTERM);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const QStringList err = QString::fromUtf8(p.readAllStandardError()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(err.value(err.size() - 1), QStringLiteral("Interrompu après c0001 : c0002 à c0003 non traitées."));
    EXPECT_TRUE(out.endsWith(c.outEnd)) << out.toStdString();
    for (const QString &command : server.commandsReceived())
        EXPECT_FALSE(command.endsWith(QLatin1String("003"))) << command.toStdString();
    for (const int n : {1, 2, 3}) {
        EXPECT_TRUE(server.serviceRunning(adm(n))) << n;
        EXPECT_TRUE(server.serviceRunning(web(n))) << n;
        c.whole(server, n);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cli, InterruptedRun,
    ::testing::Values(
        SignalledRun{"deploy",
                     {QStringLiteral("deploy"), QStringLiteral("1"), QStringLiteral("3")},
                     "net",
                     QStringLiteral(" resultat tolvanAdm001 tolvanWeb001 1\n"
                                    "net stop tolvanAdm002 OK \n"
                                    "net start tolvanAdm002 OK \n"),
                     [](const test::TempServer &server, int n) {
                         const QString app = server.path(QStringLiteral("D:\\apps\\") + code(n));
                         EXPECT_EQ(test::readFile(app + QStringLiteral("/admServer/admServer.exe")),
                                   QByteArray(n == 1 ? "new adm" : "old adm"));
                         // Nothing of the program's beside the instance's folders: no copy, no old folder, no lock.
                         EXPECT_EQ(QDir(app).entryList({QStringLiteral(".tolvan-*")}, QDir::AllEntries | QDir::Hidden),
                                   QStringList());
                     }},
        SignalledRun{"upgrade",
                     {QStringLiteral("upgrade"), QStringLiteral("1-3"), QStringLiteral("2"), QStringLiteral("--no-backup")},
                     "sc",
                     QStringLiteral("---- SPECIAL TERMINE ----- 1\n"
                                    "sc stop tolvanAdm002\n"
                                    "Interruption avant l'étape 2 (MAJnumCompte) ; l'étape n'a pas été exécutée.\n"
                                    "sc start tolvanAdm002 --------\n"
                                    "---- SPECIAL TERMINE ----- 2\n"
                                    "Étape 2 (MAJnumCompte) : 1 instance(s) sur 3 mise(s) à jour (instances 1 à 3).\n"),
                     [](const test::TempServer &server, int n) {
                         EXPECT_EQ(test::queryText(server.databasePath(n),
                                                   QStringLiteral("SELECT numCompte FROM client WHERE idClient=1")),
                                   n == 1 ? QStringLiteral("411A") : QString());
                     }}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace tolvan
