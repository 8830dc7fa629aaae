// A maintenance command that receives a real signal in the middle of its run. POSIX only: the
// signal is sent with kill() and the run is held at its moment by a shell script.
#include "support/QtPrinters.h"
#include "support/TempServer.h"
#include "support/TreeFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>

namespace tolvan {
namespace {

QString code(int n) { return QStringLiteral("c%1").arg(n, 4, 10, QLatin1Char('0')); }
QString adm(int n) { return QStringLiteral("tolvanAdm%1").arg(n, 3, 10, QLatin1Char('0')); }
QString web(int n) { return QStringLiteral("tolvanWeb%1").arg(n, 3, 10, QLatin1Char('0')); }

// tolvanctl deploy 1 3 with a "net" first on its PATH that stands for the stand-in's, except that
// "net stop tolvanAdm002" first tells the test it has been reached (the file "reached") and
// waits for its word (the file "go"): the test sends the signal while that command runs.
TEST(InterruptedRun, DeploymentGetsSigtermDuringAStopAndEndsInOrder)
{
    test::TempServer server;
    QTemporaryDir work;
    QTemporaryDir events;
    test::writeTree(work.path() + QStringLiteral("/source"), {{QStringLiteral("admServer/admServer.exe"), "new adm"},
                                                              {QStringLiteral("admClient/js/app.js"), "new js"},
                                                              {QStringLiteral("shared/shared.txt"), "new shared"},
                                                              {QStringLiteral("custServer/admServer.exe"), "new cust"}});
    for (const int n : {1, 2, 3}) {
        server.makeInstance(n);
        server.createService(adm(n), true);
        server.createService(web(n), true);
    }
    const QString bin = events.filePath(QStringLiteral("bin"));
    test::writeTree(bin, {{QStringLiteral("net"), QByteArrayLiteral("#!/bin/sh\n"
                                                                    "if [ \"$*\" = \"stop tolvanAdm002\" ]; then\n"
                                                                    "  : > \"$EVENTS/reached\"\n"
                                                                    "  while [ ! -e \"$EVENTS/go\" ]; do sleep 0.01; done\n"
                                                                    "fi\n"
                                                                    "exec \"$STANDIN/net\" \"$@\"\n")}});
    ASSERT_TRUE(QFile::setPermissions(bin + QStringLiteral("/net"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"), bin + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
    env.insert(QStringLiteral("EVENTS"), events.path());
    env.insert(QStringLiteral("STANDIN"), QStringLiteral(TOLVAN_SERVICE_STANDIN_DIR));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(work.path());
    p.start(QStringLiteral(TOLVANCTL_PATH), {QStringLiteral("deploy"), QStringLiteral("1"), QStringLiteral("3")});
    ASSERT_TRUE(p.waitForStarted());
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
        EXPECT_EQ(test::readFile(app + QStringLiteral("/admServer/admServer.exe")), QByteArray(n == 1 ? "new adm" : "old adm"));
        // Nothing beside the instance's folders but the lock of the instances the run took.
        EXPECT_EQ(QDir(app).entryList({QStringLiteral(".tolvan-*")}, QDir::AllEntries | QDir::Hidden),
                  n == 3 ? QStringList() : QStringList{QStringLiteral(".tolvan-maintenance.lock")});
    }
}

} // namespace
} // namespace tolvan
