#include "app/App.h"
#include "app/ForegroundRun.h"
#include "cli/Arguments.h"
#include "cli/Commands.h"
#include "deploy/threadMaint.h"

namespace tolvan::cli {
namespace {

const QString kUsage
    = QStringLiteral("usage : tolvanctl deploy PREMIERE DERNIERE [--dry-run]   (ou PREMIERE-DERNIERE ; instances de 1 à 999 ; "
                     "la source est le dossier « source » du dossier courant)");

int runDeploy(const QStringList &arguments)
{
    const Arguments args(arguments, {QStringLiteral("dry-run")}, {});
    const QStringList &p = args.positional();
    QString error = args.error();
    std::optional<InstanceRange> range;
    if (args.ok() && p.size() == 1 && p.at(0).contains(QLatin1Char('-')))
        range = parseRange(p.at(0), error);
    else if (args.ok() && p.size() == 2)
        range = parseRange(p.at(0), p.at(1), error);
    if (!range) {
        if (!error.isEmpty())
            printError(error);
        printError(kUsage);
        return kExitUsage;
    }
    (void)App().takeResultat();
    threadMaint worker(range->first, range->last);
    worker.simulation = args.has(QStringLiteral("dry-run"));
    runInForeground(worker, printText);
    if (worker.simulation) {
        printDryRunEnd();
        return worker.resultat == 1 ? kExitOk : kExitFailed;
    }
    return exitForRun(worker.resultat, worker.etapesEnEchec);
}

const CommandRegistration registration{
    50, "deploy", "deploy PREMIERE DERNIERE [--dry-run]  déploie la version du dossier « source » sur ces instances", runDeploy};
} // namespace

} // namespace tolvan::cli
