#pragma once
#include "platform/Interrupt.h"

namespace tolvan::test {

// A signal recorded in-process as the handler records it (no watcher runs in the tests, so the
// process is never ended): the run under test sees it at its next safe point. Forgotten when
// the guard goes, so that later tests run uninterrupted.
class ScopedInterruption {
public:
    ScopedInterruption() { platform::interrupt::detail::forget(); }
    ~ScopedInterruption() { platform::interrupt::detail::forget(); }
    ScopedInterruption(const ScopedInterruption &) = delete;
    ScopedInterruption &operator=(const ScopedInterruption &) = delete;
    ScopedInterruption(ScopedInterruption &&) = delete;
    ScopedInterruption &operator=(ScopedInterruption &&) = delete;

    static void raise(int signal) { static_cast<void>(platform::interrupt::detail::record(signal)); }
};

} // namespace tolvan::test
