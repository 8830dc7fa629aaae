#pragma once
#include <QString>
#include <cstdint>
#include <functional>

namespace tolvan {

// Runs the deployment of instances first..last on a worker while the calling thread hands every
// reported line to print as soon as it is appended (the command line's foreground run).
// Returns the worker's final resultat: 1 when every instance was handled, 2 otherwise.
[[nodiscard]] std::int64_t deployInForeground(std::int64_t first, std::int64_t last,
                                              const std::function<void(const QString &lines)> &print);

} // namespace tolvan
