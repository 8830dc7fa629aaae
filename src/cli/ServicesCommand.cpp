#include "cli/Commands.h"

#include "app/App.h"
#include "app/ForegroundRun.h"
#include "cli/Arguments.h"
#include "services/threadService.h"

namespace tolvan::cli {
namespace {

int usage(const QString &reason)
{
    if (!reason.isEmpty())
        printError(reason);
    printError(QStringLiteral(
                   "usage : tolvanctl services PREMIERE DERNIERE ACTION [--dry-run]   (ou PREMIERE-DERNIERE ACTION)\nactions : ")
               + threadService::actionsConnues().join(QStringLiteral(", ")));
    return kExitUsage;
}

int runServices(const QStringList &arguments)
{
    const Arguments args(arguments, {QStringLiteral("dry-run")}, {});
    if (!args.ok())
        return usage(args.error());
    const QStringList &p = args.positional();
    if (p.size() != 3 && (p.size() != 2 || !p.at(0).contains(QLatin1Char('-'))))
        return usage({});
    QString error;
    const auto range = p.size() == 3 ? parseRange(p.at(0), p.at(1), error) : parseRange(p.at(0), error);
    if (!range)
        return usage(error);
    const QString &action = p.last();
    // An unknown name would resolve every instance and do nothing: tell the operator instead.
    if (!threadService::actionConnue(action))
        return usage(QStringLiteral("action inconnue : « ") + action + QStringLiteral(" »"));

    threadService worker(range->first, range->last, action);
    worker.simulation = args.has(QStringLiteral("dry-run"));
    runInForeground(worker, printText);
    if (worker.simulation) {
        printDryRunEnd();
        return worker.resultat == 1 ? kExitOk : kExitFailed;
    }
    return exitForRun(worker.resultat, worker.etapesEnEchec);
}

const CommandRegistration registration{
    60, "services",
    "services PREMIERE DERNIERE ACTION [--dry-run]  applique une action de service aux instances (redemAdmWeb, lance, stop, ...)",
    runServices};

} // namespace
} // namespace tolvan::cli
