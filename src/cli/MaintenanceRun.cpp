#include "app/App.h"
#include "app/ForegroundRun.h"
#include "cli/Commands.h"
#include "deploy/InstanceWorker.h"

namespace tolvan::cli {

int runMaintenance(InstanceWorker &worker)
{
    (void)App().takeResultat(); // the lines of an earlier run in this process are not this one's
    runInForeground(worker, printText);
    if (worker.simulation) {
        printDryRunEnd();
        return worker.resultat == 1 ? kExitOk : kExitFailed;
    }
    return exitForRun(worker.resultat, worker.etapesEnEchec);
}

} // namespace tolvan::cli
