/*
 * Answers service commands from memory. run() records the line, splits it into words and passes
 * them to answer(), which checks them in turn, changes the service map and builds the reply. One
 * mutex covers commands, services, failures and the hook; answer() and create() take no lock
 * themselves because run() already holds it.
 */
#include "support/RecordingRunner.h"

#include <QProcess>

namespace tolvan::test {
namespace {

platform::ShellResult answered(int exitCode, const QString &line)
{
    platform::ShellResult result;
    result.exitCode = exitCode;
    result.output = line + QLatin1Char('\n');
    return result;
}

platform::ShellResult done(const QString &line) { return answered(0, line); }

const QString kInvalidName = QStringLiteral("The service name is invalid.");
const QString kScMissing = QStringLiteral("FAILED 1060: The specified service does not exist as an installed service.");

} // namespace

// The hook is called after the lock is released, since it may call the service queries or
// setHook(), which take the same non-recursive mutex. The result is settled by then, so whatever
// the hook changes shows only from the next command on.
platform::ShellResult RecordingRunner::run(const QString &commandLine, int /*timeoutMs*/)
{
    platform::ShellResult result;
    Hook hook;
    {
        const std::lock_guard lock(m_mutex);
        m_commands.append(commandLine);
        // The shell's own splitting: blanks separate the words, double quotes keep blanks inside one.
        result = answer(QProcess::splitCommand(commandLine));
        // Copied under the lock, so a setHook() from another thread cannot replace the function
        // while it runs.
        hook = m_hook;
    }
    if (hook)
        hook(commandLine);
    return result;
}

void RecordingRunner::setHook(Hook hook)
{
    const std::lock_guard lock(m_mutex);
    m_hook = std::move(hook);
}

// Needs m_mutex held by the caller. The order of the checks matters: tool, missing words, invalid
// name, planned failure, then the state of the service. A command turned away by an earlier check
// does not use up a Once failure.
platform::ShellResult RecordingRunner::answer(const QStringList &words)
{
    // value() gives an empty string past the end, so short lines need no size check: "net stop"
    // has no word 2 and gets the usage reply.
    const QString tool = words.value(0);
    if (tool != QLatin1String("net") && tool != QLatin1String("sc"))
        return answered(127, QStringLiteral("sh: 1: %1: not found").arg(tool));
    const QString verb = words.value(1);
    const QString name = words.value(2);
    if (verb.isEmpty() || name.isEmpty())
        return answered(1, QStringLiteral("usage: %1 VERB NAME").arg(tool));
    if (name.contains(QLatin1Char('/')) || name == QLatin1String(".") || name == QLatin1String(".."))
        return answered(2, kInvalidName);

    // Comes before the service lookup, so a planned failure also hits a name that has no service,
    // and it leaves the service's state as it was. The verb has not been checked yet: an unknown
    // one uses up a Once failure too.
    if (const auto failure = m_failures.find(name); failure != m_failures.end()) {
        if (failure->second == Failure::Once)
            m_failures.erase(failure);
        return answered(2, QStringLiteral("System error 1053 has occurred. The service did not respond to the start or control "
                                          "request in a timely fashion."));
    }

    const auto found = m_services.find(name);
    const bool exists = found != m_services.end();
    // Tests exists first, as end() must not be dereferenced.
    const bool running = exists && found->second.running;
    // Tool and verb are matched as a pair, so "net create" fits no branch and ends in the unknown
    // command reply.
    const QString command = tool + QLatin1Char(' ') + verb;
    if (command == QLatin1String("net start")) {
        if (!exists)
            return answered(2, kInvalidName);
        if (running)
            return answered(2, QStringLiteral("The requested service has already been started."));
        found->second.running = true;
        return done(QStringLiteral("The %1 service was started successfully.").arg(name));
    }
    if (command == QLatin1String("net stop")) {
        if (!exists)
            return answered(2, kInvalidName);
        if (!running)
            return answered(2, QStringLiteral("The %1 service is not started.").arg(name));
        found->second.running = false;
        return done(QStringLiteral("The %1 service was stopped successfully.").arg(name));
    }
    if (command == QLatin1String("sc start")) {
        if (!exists)
            return answered(36, QStringLiteral("[SC] StartService: OpenService ") + kScMissing);
        if (running)
            return answered(32, QStringLiteral("[SC] StartService FAILED 1056: An instance of the service is already running."));
        found->second.running = true;
        return done(QStringLiteral("SERVICE_NAME: %1 STATE: 4 RUNNING").arg(name));
    }
    if (command == QLatin1String("sc stop")) {
        if (!exists)
            return answered(36, QStringLiteral("[SC] OpenService ") + kScMissing);
        if (!running)
            return answered(38, QStringLiteral("[SC] ControlService FAILED 1062: The service has not been started."));
        found->second.running = false;
        return done(QStringLiteral("SERVICE_NAME: %1 STATE: 1 STOPPED").arg(name));
    }
    if (command == QLatin1String("sc create")) {
        if (exists)
            return answered(49, QStringLiteral("[SC] CreateService FAILED 1073: The specified service already exists."));
        // Words 0 to 2 are the tool, the verb and the name; the options begin at word 3.
        return create(name, words.mid(3));
    }
    if (command == QLatin1String("sc delete")) {
        if (!exists)
            return answered(36, QStringLiteral("[SC] OpenService ") + kScMissing);
        // Removes the service alone: a failure planned as Always for this name stays and would hit
        // a later create.
        m_services.erase(found);
        return done(QStringLiteral("[SC] DeleteService SUCCESS"));
    }
    return answered(1, QStringLiteral("%1: unknown command %2").arg(tool, verb));
}

// "binPath= VALUE" or "binPath=VALUE", and the same for start=; the start mode is "demand" when
// the line does not give one.
platform::ShellResult RecordingRunner::create(const QString &name, const QStringList &options)
{
    Service service{QString(), QStringLiteral("demand"), false};
    for (qsizetype i = 0; i < options.size(); ++i) {
        const QString &option = options.at(i);
        // Points at the field to fill, so both options share the value handling below; other words
        // are passed over.
        QString *target = option.startsWith(QLatin1String("binPath=")) ? &service.binPath
                          : option.startsWith(QLatin1String("start=")) ? &service.startMode
                                                                       : nullptr;
        if (target == nullptr)
            continue;
        // With a blank after the equals sign the value is the next word: binPath= "C:\a b.exe"
        // leaves nothing after the sign, and ++i takes C:\a b.exe and skips it as an option. With
        // binPath=x the value is x at once.
        const QString value = option.mid(option.indexOf(QLatin1Char('=')) + 1);
        *target = value.isEmpty() ? options.value(++i) : value;
    }
    // Also reached when binPath= is the last word, as value() past the end is empty. Nothing has
    // been stored by now.
    if (service.binPath.isEmpty())
        return answered(87, QStringLiteral("[SC] CreateService FAILED 87: The parameter is incorrect."));
    // emplace() would keep an existing entry, which is why answer() refuses a known name before
    // calling create().
    m_services.emplace(name, service);
    return done(QStringLiteral("[SC] CreateService SUCCESS"));
}

// Acts outside the command path: nothing is recorded, no planned failure is used up, and a service
// already under that name is replaced.
void RecordingRunner::createService(const QString &name, bool running)
{
    const std::lock_guard lock(m_mutex);
    m_services[name] = Service{QStringLiteral("test"), QStringLiteral("demand"), running};
}

// The plan belongs to the name, for net and sc alike. A later call replaces it, so Always ends
// only once it is changed to Once and used up.
void RecordingRunner::failService(const QString &name, bool always)
{
    const std::lock_guard lock(m_mutex);
    m_failures[name] = always ? Failure::Always : Failure::Once;
}

bool RecordingRunner::serviceExists(const QString &name) const
{
    const std::lock_guard lock(m_mutex);
    return m_services.contains(name);
}

// False for a missing service as well as a stopped one; serviceExists() tells them apart.
bool RecordingRunner::serviceRunning(const QString &name) const
{
    const std::lock_guard lock(m_mutex);
    const auto found = m_services.find(name);
    return found != m_services.end() && found->second.running;
}

QString RecordingRunner::serviceBinPath(const QString &name) const
{
    const std::lock_guard lock(m_mutex);
    const auto found = m_services.find(name);
    return found != m_services.end() ? found->second.binPath : QString();
}

QString RecordingRunner::serviceStartMode(const QString &name) const
{
    const std::lock_guard lock(m_mutex);
    const auto found = m_services.find(name);
    return found != m_services.end() ? found->second.startMode : QString();
}

// Returns a copy, which stays as it is while workers go on sending commands.
QStringList RecordingRunner::commandsReceived() const
{
    const std::lock_guard lock(m_mutex);
    return m_commands;
}

} // namespace tolvan::test
