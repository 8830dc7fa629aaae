#include "app/App.h"
#include "cli/Commands.h"
#include "cli/ForegroundRun.h"
#include "cli/Progress.h"
#include "instance/InstanceWorker.h"
#include "platform/Interrupt.h"

namespace tolvan::cli {

int runMaintenance(InstanceWorker &worker, std::int64_t instances, bool noProgress)
{
    (void)App().takeResultat(); // the lines of an earlier run in this process are not this one's
    Progress progress(Progress::wanted(noProgress), QStringLiteral("instances"), instances);
    // A run stuck in a call when the grace period after a signal runs out: the lines not yet
    // printed, then the one naming what it leaves stopped, before the process ends.
    const auto coupure = worker.surCoupure([shown = Progress::wanted(noProgress)](const QString &line) {
        if (const QString lines = App().takeResultat(); !lines.isEmpty())
            printRunText(lines);
        printError(shown ? QStringLiteral("\n") + line : line); // below the progress line, not over it
    });
    progress.update(0);
    runInForeground(
        worker, [&progress](const QString &lines) { progress.printAbove([&lines] { printRunText(lines); }); },
        [&] { progress.update(worker.instancesFaites()); });
    progress.finish();
    const bool interrupted = platform::interrupt::requested();
    if (worker.simulation) {
        printDryRunEnd();
        if (interrupted)
            printError(worker.ligneInterruption());
        return worker.resultat == 1 ? kExitOk : kExitFailed;
    }
    // The recap is the last line of a run that went its way, just before the interruption's.
    const int code = interrupted ? kExitFailed : exitForRun(worker.resultat, worker.etapesEnEchec);
    const InstanceWorker::Bilan bilan = worker.bilan();
    printError(QStringLiteral("Bilan : %1 instances, %2 réussies, %3 en échec, %4 laissées (verrou)")
                   .arg(instances)
                   .arg(bilan.reussies)
                   .arg(bilan.enEchec)
                   .arg(bilan.laissees));
    if (interrupted)
        printError(worker.ligneInterruption()); // main exits with 128 + the signal's number
    return code;
}

} // namespace tolvan::cli
