#pragma once
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>

// Interruption of a run by the system: SIGINT, SIGTERM and SIGHUP on POSIX systems; Ctrl-C,
// Ctrl-Break, closing the console, logging off and shutting down on Windows (told as SIGINT,
// SIGINT, SIGHUP, SIGHUP and SIGTERM).
//
// The signal handler only records the signal and wakes a watcher thread through a pipe; all the
// rest runs on ordinary threads. A run stops by itself: its long loops ask requested() and end,
// what it created goes as its guards leave scope, and main returns exitStatus(). A run that has
// not ended within the grace period (blocked in a read, waiting for a child) is ended by the
// watcher, which first runs every clean-up still registered; a second signal does so at once.
namespace tolvan::platform::interrupt {

// Installs the handlers; once, at the start of main. Without it nothing is ever requested.
void install();

// True once a signal arrived.
[[nodiscard]] bool requested();
// The first signal that arrived, 0 when none did.
[[nodiscard]] int signalNumber();
// 128 + the signal's number once one arrived; `status` otherwise.
[[nodiscard]] int exitStatus(int status);

// How long a run has to end by itself after the first signal (2 s unless set).
void setGracePeriod(std::chrono::milliseconds grace);
// Called on the watcher thread as soon as a signal arrives, e.g. to make an event loop quit.
void setWakeUp(std::function<void()> wakeUp);

// A clean-up registered while the guard lives. If an interruption ends the process first, the
// watcher runs it before exiting. Clean-ups run with the registry locked: they must not register.
class Cleanup {
public:
    Cleanup() = default;
    // With `alsoOnRelease`, the guard runs the action when it is destroyed as well, under the
    // same lock, so that an ending process never sees the action half done.
    explicit Cleanup(std::function<void()> action, bool alsoOnRelease = false);
    ~Cleanup();
    Cleanup(Cleanup &&other) noexcept;
    Cleanup &operator=(Cleanup &&other) noexcept;
    Cleanup(const Cleanup &) = delete;
    Cleanup &operator=(const Cleanup &) = delete;

    // Unregisters now (running the action when it was made with alsoOnRelease).
    void release();

private:
    std::uint64_t m_id = 0;
    bool m_alsoOnRelease = false;
};

// Removes path (a file, or a folder with everything in it) when the guard is destroyed, and
// also when an interruption ends the process before that.
[[nodiscard]] Cleanup removeWhenDone(const QString &path);

namespace detail {
// Shared part, called by the system-specific part on an ordinary thread.
// Records a signal; true for the first one.
bool record(int signal);
void wake();
[[nodiscard]] std::chrono::milliseconds gracePeriod();
// Runs the registered clean-ups and ends the process with 128 + the signal's number.
[[noreturn]] void endNow();
// System-specific part.
void installHandlers();
} // namespace detail

} // namespace tolvan::platform::interrupt
