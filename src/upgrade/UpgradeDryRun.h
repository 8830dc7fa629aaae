#pragma once
#include <cstdint>

namespace tolvan::upgrade {

// Says, in lines of App().resultatStr, what an upgrade run would do on one instance (the lock it
// would take, the service command lines, the copy it would write, the database step and its row
// counts) and does none of it: the database is only read, through a read-only connection, and
// no file, lock or service command is made. Returns false when the run would stop at this
// instance (a missing instance, a database that cannot be read, a step that would fail).
[[nodiscard]] bool describeUpgrade(std::int64_t numApp, std::int64_t numAction, bool backup);

} // namespace tolvan::upgrade
