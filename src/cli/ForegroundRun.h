#pragma once
#include "platform/WorkerThread.h"

#include <QString>
#include <functional>

namespace tolvan::cli {

// Runs a worker on its own thread, as the window does, and hands what it appends to
// App().resultatStr to print as it comes (every 20 ms, and once more at the end), so a long run
// holds only a few lines at a time. tick, when given, runs at each of those turns (a progress line
// redrawn). Returns when the worker has ended.
void runInForeground(platform::WorkerThread &worker, const std::function<void(const QString &lines)> &print,
                     const std::function<void()> &tick = {});

} // namespace tolvan::cli
