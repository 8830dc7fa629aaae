/*
 * Runs one threadMaint over the given instances through runInForeground and returns its outcome.
 */
#include "deploy/ForegroundDeployment.h"

#include "app/ForegroundRun.h"
#include "deploy/threadMaint.h"

namespace tolvan {

std::int64_t deployInForeground(std::int64_t first, std::int64_t last, const std::function<void(const QString &lines)> &print)
{
    // The worker lives in this stack frame, so resultat is read before it is destroyed.
    threadMaint worker(first, last);
    runInForeground(worker, print);
    return worker.resultat;
}

} // namespace tolvan
