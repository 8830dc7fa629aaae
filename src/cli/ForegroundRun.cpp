/*
 * Starts a worker, then polls it from the calling thread, printing the pending result lines until
 * it ends.
 */
#include "cli/ForegroundRun.h"

#include "app/App.h"

#include <chrono>
#include <thread>

namespace tolvan::cli {

void runInForeground(platform::WorkerThread &worker, const std::function<void(const QString &lines)> &print,
                     const std::function<void()> &tick)
{
    const auto printPending = [&print] {
        if (const QString lines = App().takeResultat(); !lines.isEmpty())
            print(lines);
    };
    worker.start();
    while (worker.isRunning()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        printPending();
        if (tick)
            tick();
    }
    worker.join();
    // Lines appended after the loop's last reading would be lost without this one, made once the
    // thread has ended.
    printPending();
}

} // namespace tolvan::cli
