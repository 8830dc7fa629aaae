#pragma once
#include <cstdint>
#include <functional>

namespace tolvan::upgrade {

// Starts a database upgrade worker threadSpecial(numApp, numAction) and returns at once.
void startUpgrade(std::int64_t numApp, std::int64_t numAction);

// Tests replace the start to see what the buttons ask for (nullptr restores it).
using UpgradeStarter = std::function<void(std::int64_t numApp, std::int64_t numAction)>;
void setUpgradeStarter(UpgradeStarter starter);

} // namespace tolvan::upgrade
