#pragma once
#include "platform/WorkerThread.h"

#include <functional>
#include <utility>

namespace tolvan::test {

// A launch hook for the worker registry that catches the workers of type W: each is handed to
// `record` and dropped without being started. Workers of other types start as usual.
//
//     test::ScopedOverride hook(&platform::WorkerRegistry::setLaunchHook,
//                               test::catchWorkers<threadMaint>([&](threadMaint &w) { ranges.emplace_back(w.appDebut, w.appFin);
//                               }));
template <typename W> platform::WorkerRegistry::LaunchHook catchWorkers(std::function<void(W &)> record)
{
    return [record = std::move(record)](platform::WorkerThread &worker) {
        auto *caught = dynamic_cast<W *>(&worker);
        if (caught != nullptr)
            record(*caught);
        return caught != nullptr;
    };
}

} // namespace tolvan::test
