#include "cli/Arguments.h"
#include "cli/Commands.h"
#include "deploy/threadMaint.h"

namespace tolvan::cli {
namespace {

const QString kUsage = QStringLiteral(
    "usage : tolvanctl deploy PREMIERE DERNIERE [--dry-run] [--no-progress]   (ou PREMIERE-DERNIERE ; instances de 1 à 999 ; "
    "la source est le dossier « source » du dossier courant)");

int runDeploy(const QStringList &arguments)
{
    const Arguments args(arguments, {QStringLiteral("dry-run"), QStringLiteral("no-progress")}, {});
    QString error = args.error();
    const auto range = args.ok() ? parseLeadingRange(args.positional(), 0, error) : std::nullopt;
    if (!range) {
        if (!error.isEmpty())
            printError(error);
        printError(kUsage);
        return kExitUsage;
    }
    threadMaint worker(range->first, range->last);
    worker.simulation = args.has(QStringLiteral("dry-run"));
    return runMaintenance(worker, range->last - range->first + 1, args.has(QStringLiteral("no-progress")));
}

const CommandRegistration registration{
    50, "deploy",
    "deploy PREMIERE DERNIERE [--dry-run] [--no-progress]  déploie la version du dossier « source » sur ces instances",
    runDeploy};
} // namespace

} // namespace tolvan::cli
