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
//
// A run that ends in order may need longer than the grace period (a maintenance run starts again
// the services it stopped): the grace period counts from its last sign of progress, and a call
// with a bound of its own (a command and its time-out, a wait) is let run to that bound first. So
// the watcher ends only a run that has been stuck in one call for longer than that.
namespace tolvan::platform::interrupt {

// The number a hang-up is told as: SIGHUP, or on Windows (which defines no SIGHUP) its value 1,
// for the console closing or the user logging off.
extern const int kHangUp;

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

// A sign that the run is still on its way to its end (an entry removed, a step done): the grace
// period counts again from now. Cheap enough to call for every entry of a tree.
void progress();

// While it lives, a call with a bound of its own (a command and its time-out, a wait) is let run
// to that bound before the grace period counts. Its end counts as progress.
class BoundedCall {
public:
    explicit BoundedCall(std::chrono::milliseconds bound);
    ~BoundedCall();
    BoundedCall(const BoundedCall &) = delete;
    BoundedCall &operator=(const BoundedCall &) = delete;
    BoundedCall(BoundedCall &&) = delete;
    BoundedCall &operator=(BoundedCall &&) = delete;

private:
    std::uint64_t m_id;
};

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
// When the watcher ends the process if the run has not ended by then: the grace period after the
// later of the last progress and the bound of the longest call under way.
[[nodiscard]] std::chrono::steady_clock::time_point cutDeadline();
// Waits, after the first signal, until cutDeadline() has passed (it may move meanwhile) or
// waitSecond(at most this long) tells of a second signal, then ends the process.
[[noreturn]] void waitThenEnd(const std::function<bool(std::chrono::milliseconds)> &waitSecond);
// For tests that record a signal in-process: forgets it, so that later tests run uninterrupted.
void forget();
// Runs the registered clean-ups and ends the process with 128 + the signal's number.
[[noreturn]] void endNow();
// System-specific part.
void installHandlers();
#ifdef _WIN32
// The console control handler that installHandlers() registers (a HandlerRoutine: BOOL WINAPI
// of a DWORD), for tests that deliver an event the system cannot send them.
int __stdcall onConsoleEvent(unsigned long event);
#endif
} // namespace detail

} // namespace tolvan::platform::interrupt
