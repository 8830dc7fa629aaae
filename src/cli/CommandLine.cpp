#include "cli/CommandTable.h"

#include "BuildConfig.h"
#include "app/App.h"
#include "cli/Commands.h"

namespace tolvan::cli {
namespace {
// Asked for, the help goes to standard output; after a wrong usage, to standard error.
void printHelp(bool asked)
{
    if (asked)
        printText(helpText());
    else
        printError(helpText());
}
} // namespace

Invocation::Invocation(const Command &command, const QStringList &args) : m_command(command), m_args(args, command.options) {}

int Invocation::wrongUsage(const QString &reason) const
{
    printError((reason.isEmpty() ? QString() : reason + QLatin1Char('\n')) + usageLine(m_command));
    return kExitUsage;
}

int runCommandLine(QStringList args)
{
    if (args.isEmpty()) {
        printHelp(false);
        return kExitUsage;
    }
    const QString name = args.takeFirst();
    if (name == QStringLiteral("--help") || name == QStringLiteral("-h") || name == QStringLiteral("help")) {
        printHelp(true);
        return kExitOk;
    }
    if (name == QStringLiteral("--version")) {
        printText(QString::fromLatin1(build::kVersion));
        return kExitOk;
    }
    App().open();
    const Command *command = findCommand(name);
    if (command == nullptr) {
        printError(QStringLiteral("commande inconnue : ") + name);
        printHelp(false);
        return kExitUsage;
    }
    const Invocation call(*command, args);
    if (!call.args().ok())
        return call.wrongUsage(call.args().error());
    return command->run(call);
}

} // namespace tolvan::cli
