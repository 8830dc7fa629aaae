#include "upgrade/UpgradeStart.h"

#include "platform/WorkerThread.h"
#include "upgrade/threadSpecial.h"

#include <mutex>

namespace tolvan::upgrade {
namespace {
std::mutex g_mutex;
UpgradeStarter g_starter;
} // namespace

void setUpgradeStarter(UpgradeStarter starter)
{
    std::lock_guard lock(g_mutex);
    g_starter = std::move(starter);
}

void startUpgrade(std::int64_t numApp, std::int64_t numAction)
{
    UpgradeStarter starter;
    {
        std::lock_guard lock(g_mutex);
        starter = g_starter;
    }
    if (starter) {
        starter(numApp, numAction);
        return;
    }
    platform::WorkerRegistry::instance().launch(std::make_unique<threadSpecial>(numApp, numAction));
}

} // namespace tolvan::upgrade
