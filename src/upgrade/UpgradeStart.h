#pragma once
#include <cstdint>

namespace tolvan::upgrade {

// Starts a database upgrade worker threadSpecial(numApp, numAction) and returns at once.
void startUpgrade(std::int64_t numApp, std::int64_t numAction);

} // namespace tolvan::upgrade
