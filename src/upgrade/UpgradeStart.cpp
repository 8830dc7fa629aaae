#include "upgrade/UpgradeStart.h"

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
    // The worker threadSpecial is launched here once it exists.
}

} // namespace tolvan::upgrade
