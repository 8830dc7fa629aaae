#include "deploy/ForegroundDeployment.h"

#include "app/App.h"
#include "deploy/threadMaint.h"

#include <chrono>
#include <thread>

namespace tolvan {

std::int64_t deployInForeground(std::int64_t first, std::int64_t last, const std::function<void(const QString &lines)> &print)
{
    const auto printPending = [&print] {
        if (const QString lines = App().takeResultat(); !lines.isEmpty())
            print(lines);
    };
    threadMaint worker(first, last);
    worker.start();
    while (worker.isRunning()) {
        printPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    worker.join();
    printPending();
    return worker.resultat;
}

} // namespace tolvan
