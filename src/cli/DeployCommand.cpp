/*
 * Reads the range of instances from the operands and runs a threadMaint worker over it in the
 * foreground, as a simulation when --dry-run is given.
 */
#include "cli/Arguments.h"
#include "cli/Commands.h"
#include "deploy/threadMaint.h"

namespace tolvan::cli {

int runDeploy(const Invocation &call)
{
    const Arguments &args = call.args();
    QString error;
    const auto range = parseLeadingRange(args.positional(), 0, error);
    if (!range)
        return call.wrongUsage(error);
    threadMaint worker(range->first, range->last);
    worker.simulation = args.has(QStringLiteral("dry-run"));
    // Both ends are included: 3 to 5 is 5 - 3 + 1 = 3 instances.
    return runMaintenance(worker, range->last - range->first + 1, args.has(QStringLiteral("no-progress")));
}

} // namespace tolvan::cli
