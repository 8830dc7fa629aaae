// Commands through cmd.exe: the line reaches the command as written, quotes and spaces included,
// and a time-out ends the command with everything it started.
#include "platform/ShellRunner.h"

#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {
using tolvan::platform::ShellRunner;

QString cmdExe()
{
    return QDir::toNativeSeparators(qEnvironmentVariable("COMSPEC", QStringLiteral("C:\\windows\\system32\\cmd.exe")));
}

TEST(ShellRunnerWin, LineWithQuotesAndSpacesIsRunAsWritten)
{
    struct Case {
        QString line;
        int exitCode;
        QString output;
    };
    const Case cases[] = {
        {QStringLiteral("echo \"deux mots\" trois"), 0, QStringLiteral("\"deux mots\" trois\r\n")},
        // A line that starts with a quoted program path and holds more quotes after it.
        {QLatin1Char('"') + cmdExe() + QStringLiteral("\" /d /c echo \"un deux\""), 0, QStringLiteral("\"un deux\"\r\n")},
        {QStringLiteral("exit /b 3"), 3, QString()},
        {QStringLiteral("echo sortie& echo erreur>&2& exit /b 2"), 2, QStringLiteral("sortie\r\nerreur\r\n")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        const auto r = ShellRunner().run(c.line, 20000);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.output, c.output);
    }
}

TEST(ShellRunnerWin, TimeOutEndsTheCommandAndWhatItStarted)
{
    QTemporaryDir dir;
    const QString counter = QDir::toNativeSeparators(dir.filePath(QStringLiteral("counter")));
    // A second cmd.exe that counts for ever into a file, started by the command.
    const QString line
        = QStringLiteral("echo debut & \"%1\" /d /c \"for /l %i in (0,1,999999999) do @echo %i> \"%2\"\"").arg(cmdExe(), counter);
    const auto r = ShellRunner().run(line, 1500);
    EXPECT_TRUE(r.timedOut);
    EXPECT_EQ(r.exitCode, tolvan::platform::kTimedOut);
    EXPECT_TRUE(r.output.startsWith(QStringLiteral("debut")));
    // The counter no longer moves: its writer is gone with the command.
    const auto read = [&] {
        QFile f(counter);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray first = read();
    QThread::msleep(500);
    EXPECT_EQ(read(), first);
}

} // namespace
