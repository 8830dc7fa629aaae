/*
 * Hands the registry ownership of a worker left at its defaults, so the database is copied before
 * the step.
 */
#include "upgrade/UpgradeStart.h"

#include "platform/WorkerThread.h"
#include "upgrade/threadSpecial.h"

namespace tolvan::upgrade {
void startUpgrade(std::int64_t numApp, std::int64_t numAction)
{
    platform::WorkerRegistry::instance().launch(std::make_unique<threadSpecial>(numApp, numAction));
}

} // namespace tolvan::upgrade
