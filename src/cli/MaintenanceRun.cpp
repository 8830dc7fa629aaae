#include "app/App.h"
#include "cli/Commands.h"
#include "cli/ForegroundRun.h"
#include "cli/Progress.h"
#include "instance/InstanceWorker.h"

namespace tolvan::cli {

int runMaintenance(InstanceWorker &worker, std::int64_t instances, bool noProgress)
{
    (void)App().takeResultat(); // the lines of an earlier run in this process are not this one's
    Progress progress(Progress::wanted(noProgress), QStringLiteral("instances"), instances);
    progress.update(0);
    runInForeground(
        worker, [&progress](const QString &lines) { progress.printAbove([&lines] { printText(lines); }); },
        [&] { progress.update(worker.instancesFaites()); });
    progress.finish();
    if (worker.simulation) {
        printDryRunEnd();
        return worker.resultat == 1 ? kExitOk : kExitFailed;
    }
    return exitForRun(worker.resultat, worker.etapesEnEchec);
}

} // namespace tolvan::cli
