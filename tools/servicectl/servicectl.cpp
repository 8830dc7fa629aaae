// Stand-in for the Windows service control manager, built as net.exe and sc.exe for the tests of
// the Windows build (the tests put its folder first on PATH). It answers like the shell stand-in
// beside it (servicectl), with the same state folder and the same texts:
//   $TOLVAN_SERVICE_STATE (default $TOLVAN_DRIVE_ROOT/services)
//   NAME/binpath, NAME/start   the service exists (command line and start mode)
//   NAME/running               the service runs
//   NAME/fail                  "once" or "always": the next (or every) command on NAME fails
//   NAME/hold                  "TOOL VERB" (say "net stop"): such a command on NAME makes
//                              NAME/held (holding its process id), waits until NAME/hold is
//                              removed, then answers as usual and removes NAME/held once it has
//                              answered
//   commands.log               every command line received, one per line
#include "platform/Terminal.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <cstdio>

namespace {

QString g_state;

int answer(const QString &text, int status)
{
    const QByteArray line = text.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    return status;
}

bool exists(const QString &path) { return QFileInfo::exists(path); }

bool touch(const QString &path, const QByteArray &bytes = {})
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A command held by NAME/hold: its NAME/held goes once it has answered.
struct Held {
    QString path;
    Held() = default;
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;
    ~Held()
    {
        if (!path.isEmpty())
            QFile::remove(path);
    }
};

// Waits while NAME/hold names this command, saying so with NAME/held.
void holdIfAsked(const QString &dir, const QString &command, Held &held)
{
    QFile hold(dir + QStringLiteral("/hold"));
    if (!hold.open(QIODevice::ReadOnly) || hold.readAll().trimmed() != command.toUtf8())
        return;
    hold.close();
    held.path = dir + QStringLiteral("/held");
    touch(held.path, QByteArray::number(QCoreApplication::applicationPid()));
    while (exists(hold.fileName()))
        QThread::msleep(10);
}

int run(const QString &tool, QStringList args)
{
    QDir().mkpath(g_state);
    QFile log(g_state + QStringLiteral("/commands.log"));
    if (log.open(QIODevice::Append))
        log.write((tool + QLatin1Char(' ') + args.join(QLatin1Char(' ')) + QLatin1Char('\n')).toUtf8());
    const QString verb = args.value(0);
    const QString name = args.value(1);
    if (verb.isEmpty() || name.isEmpty())
        return answer(QStringLiteral("usage: ") + tool + QStringLiteral(" VERB NAME"), 1);
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name == QStringLiteral(".")
        || name == QStringLiteral(".."))
        return answer(QStringLiteral("The service name is invalid."), 2); // never outside the state folder
    const QString dir = g_state + QLatin1Char('/') + name;
    Held held;
    holdIfAsked(dir, tool + QLatin1Char(' ') + verb, held);
    if (QFile fail(dir + QStringLiteral("/fail")); fail.open(QIODevice::ReadOnly)) {
        const QByteArray mode = fail.readAll().trimmed();
        fail.close();
        if (mode == "once")
            QFile::remove(dir + QStringLiteral("/fail"));
        return answer(QStringLiteral("System error 1053 has occurred. The service did not respond to the start or "
                                     "control request in a timely fashion."),
                      2);
    }
    const bool installed = exists(dir + QStringLiteral("/binpath"));
    const bool running = exists(dir + QStringLiteral("/running"));
    const QString command = tool + QLatin1Char(' ') + verb;
    const QString notInstalled = QStringLiteral("FAILED 1060: The specified service does not exist as an installed service.");
    if (command == QStringLiteral("net start")) {
        if (!installed)
            return answer(QStringLiteral("The service name is invalid."), 2);
        if (running)
            return answer(QStringLiteral("The requested service has already been started."), 2);
        touch(dir + QStringLiteral("/running"));
        return answer(QStringLiteral("The ") + name + QStringLiteral(" service was started successfully."), 0);
    }
    if (command == QStringLiteral("net stop")) {
        if (!installed)
            return answer(QStringLiteral("The service name is invalid."), 2);
        if (!running)
            return answer(QStringLiteral("The ") + name + QStringLiteral(" service is not started."), 2);
        QFile::remove(dir + QStringLiteral("/running"));
        return answer(QStringLiteral("The ") + name + QStringLiteral(" service was stopped successfully."), 0);
    }
    if (command == QStringLiteral("sc start")) {
        if (!installed)
            return answer(QStringLiteral("[SC] StartService: OpenService ") + notInstalled, 36);
        if (running)
            return answer(QStringLiteral("[SC] StartService FAILED 1056: An instance of the service is already running."), 32);
        touch(dir + QStringLiteral("/running"));
        return answer(QStringLiteral("SERVICE_NAME: ") + name + QStringLiteral(" STATE: 4 RUNNING"), 0);
    }
    if (command == QStringLiteral("sc stop")) {
        if (!installed)
            return answer(QStringLiteral("[SC] OpenService ") + notInstalled, 36);
        if (!running)
            return answer(QStringLiteral("[SC] ControlService FAILED 1062: The service has not been started."), 38);
        QFile::remove(dir + QStringLiteral("/running"));
        return answer(QStringLiteral("SERVICE_NAME: ") + name + QStringLiteral(" STATE: 1 STOPPED"), 0);
    }
    if (command == QStringLiteral("sc create")) {
        if (installed)
            return answer(QStringLiteral("[SC] CreateService FAILED 1073: The specified service already exists."), 49);
        QString binpath;
        QString start = QStringLiteral("demand");
        for (qsizetype i = 2; i < args.size(); ++i) {
            const QString &a = args.at(i);
            if (a == QStringLiteral("binPath="))
                binpath = args.value(++i);
            else if (a.startsWith(QStringLiteral("binPath=")))
                binpath = a.mid(8);
            else if (a == QStringLiteral("start="))
                start = args.value(++i);
            else if (a.startsWith(QStringLiteral("start=")))
                start = a.mid(6);
        }
        if (binpath.isEmpty())
            return answer(QStringLiteral("[SC] CreateService FAILED 87: The parameter is incorrect."), 87);
        QDir().mkpath(dir);
        touch(dir + QStringLiteral("/binpath"), binpath.toUtf8() + '\n');
        touch(dir + QStringLiteral("/start"), start.toUtf8() + '\n');
        return answer(QStringLiteral("[SC] CreateService SUCCESS"), 0);
    }
    if (command == QStringLiteral("sc delete")) {
        if (!installed)
            return answer(QStringLiteral("[SC] OpenService ") + notInstalled, 36);
        for (const char *file : {"binpath", "start", "running"})
            QFile::remove(dir + QLatin1Char('/') + QLatin1String(file));
        QDir().rmdir(dir);
        return answer(QStringLiteral("[SC] DeleteService SUCCESS"), 0);
    }
    return answer(tool + QStringLiteral(": unknown command ") + verb, 1);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    tolvan::platform::useUtf8StandardStreams(); // LF line ends, as the shell stand-in writes them
    g_state = qEnvironmentVariable("TOLVAN_SERVICE_STATE");
    if (g_state.isEmpty()) {
        const QString root = qEnvironmentVariable("TOLVAN_DRIVE_ROOT");
        g_state = (root.isEmpty() ? QStringLiteral("/srv/tolvan") : root) + QStringLiteral("/services");
    }
    // net.exe or sc.exe: the program's own name says which tool it stands for.
    const QString tool = QFileInfo(QCoreApplication::applicationFilePath()).baseName().toLower();
    return run(tool, QCoreApplication::arguments().mid(1));
}
