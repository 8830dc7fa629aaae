#include "cli/Commands.h"

#include "cli/Arguments.h"
#include "services/threadService.h"

namespace tolvan::cli {

int runServices(const Invocation &call)
{
    const Arguments &args = call.args();
    QString error;
    const auto range = parseLeadingRange(args.positional(), 1, error);
    if (!range)
        return call.wrongUsage(error);
    const QString &action = args.positional().last();
    // An unknown name would resolve every instance and do nothing: tell the operator instead.
    if (!threadService::actionConnue(action))
        return call.wrongUsage(QStringLiteral("action inconnue : « ") + action + QStringLiteral(" »"));

    threadService worker(range->first, range->last, action);
    worker.simulation = args.has(QStringLiteral("dry-run"));
    return runMaintenance(worker, range->last - range->first + 1, args.has(QStringLiteral("no-progress")));
}

} // namespace tolvan::cli
