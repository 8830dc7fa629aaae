/*
 * Turns the program's argument list into one command's run and its exit code. Help and version
 * requests are answered first; otherwise the first argument picks the command and the rest is
 * parsed into an Invocation. Each check returns at its first problem, so a command's own function
 * runs only on arguments that passed them all.
 */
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

// "CMD --help" or "CMD -h": the command's help, whatever else stands beside it (but not after "--",
// where it would be an operand).
bool asksForHelp(const QStringList &args)
{
    for (const QString &arg : args) {
        if (arg == QStringLiteral("--"))
            return false;
        if (arg == QStringLiteral("--help") || arg == QStringLiteral("-h"))
            return true;
    }
    return false;
}
} // namespace

Invocation::Invocation(const Command &command, const QStringList &args) : m_command(command), m_args(args, command.options) {}

int Invocation::wrongUsage(const QString &reason) const
{
    // An empty reason prints the usage line alone, as when parseLeadingRange leaves its error
    // empty because the count does not fit.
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
        if (args.isEmpty()) {
            printHelp(true);
            return kExitOk;
        }
        const Command *asked = findCommand(args.first());
        // "help audit x" names a known command but is still refused, with x as the extra argument.
        if (asked == nullptr || args.size() > 1) {
            printError(asked == nullptr ? unknownCommandReason(args.first()) : extraArgumentReason(args.at(1)));
            printHelp(false);
            return kExitUsage;
        }
        printText(commandHelp(*asked));
        return kExitOk;
    }
    if (name == QStringLiteral("--version")) {
        printText(QString::fromLatin1(build::kVersion));
        return kExitOk;
    }
    // Help and --version have returned by now, so they answer without this call.
    App().open();
    const Command *command = findCommand(name);
    if (command == nullptr) {
        printError(unknownCommandReason(name));
        printHelp(false);
        return kExitUsage;
    }
    // Looked for before parsing, so "audit --bad --help" shows the help rather than an unknown
    // option error.
    if (asksForHelp(args)) {
        printText(commandHelp(*command));
        return kExitOk;
    }
    const Invocation call(*command, args);
    if (!call.args().ok())
        return call.wrongUsage(call.args().error());
    // runAudit reads positional() at 0 to 3 without checking the count itself, so this must stay
    // ahead of run.
    if (const QString problem = operandProblem(*command, call.args().positional()); !problem.isEmpty())
        return call.wrongUsage(problem);
    if (const QString problem = emptyNameProblem(*command, call.args()); !problem.isEmpty())
        return call.wrongUsage(problem);
    return command->run(call);
}

} // namespace tolvan::cli
