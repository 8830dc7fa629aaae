#include "cli/Commands.h"

#include <algorithm>

namespace tolvan::cli {

namespace {
// A function's static, so the registrations of every file find it built whatever their order.
std::vector<Command> &registry()
{
    static std::vector<Command> list;
    return list;
}
} // namespace

CommandRegistration::CommandRegistration(int order, const char *name, const char *usage, CommandFunction run)
{
    registry().push_back({order, name, usage, run});
}

const std::vector<Command> &commands()
{
    std::sort(registry().begin(), registry().end(), [](const Command &a, const Command &b) { return a.order < b.order; });
    return registry();
}

} // namespace tolvan::cli
