#include "cli/Commands.h"

#include "cli/Arguments.h"
#include "services/threadService.h"

namespace tolvan::cli {
namespace {

int usage(const QString &reason)
{
    if (!reason.isEmpty())
        printError(reason);
    printError(QStringLiteral("usage : tolvanctl services PREMIERE DERNIERE ACTION [--dry-run] [--no-progress]   (ou "
                              "PREMIERE-DERNIERE ACTION)\nactions : ")
               + threadService::actionsConnues().join(QStringLiteral(", ")));
    return kExitUsage;
}

int runServices(const QStringList &arguments)
{
    const Arguments args(arguments, {QStringLiteral("dry-run"), QStringLiteral("no-progress")}, {});
    if (!args.ok())
        return usage(args.error());
    QString error;
    const auto range = parseLeadingRange(args.positional(), 1, error);
    if (!range)
        return usage(error);
    const QString &action = args.positional().last();
    // An unknown name would resolve every instance and do nothing: tell the operator instead.
    if (!threadService::actionConnue(action))
        return usage(QStringLiteral("action inconnue : « ") + action + QStringLiteral(" »"));

    threadService worker(range->first, range->last, action);
    worker.simulation = args.has(QStringLiteral("dry-run"));
    return runMaintenance(worker, range->last - range->first + 1, args.has(QStringLiteral("no-progress")));
}

const CommandRegistration registration{60, "services",
                                       "services PREMIERE DERNIERE ACTION [--dry-run] [--no-progress]  applique une action de "
                                       "service aux instances (redemAdmWeb, lance, stop, ...)",
                                       runServices};

} // namespace
} // namespace tolvan::cli
