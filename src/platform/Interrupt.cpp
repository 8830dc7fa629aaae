#include "platform/Interrupt.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace tolvan::platform::interrupt {
namespace {

struct Entry {
    std::uint64_t id;
    std::function<void()> action;
};

// Never destroyed: the watcher may still use it while the main thread runs the exit handlers.
struct State {
    std::mutex lock; // held while a clean-up runs, and for good once the watcher ends the process
    std::vector<Entry> entries;
    std::uint64_t nextId = 1;
    std::function<void()> wakeUp;
    std::atomic<int> signal{0};
    std::atomic<long long> graceMs{2000};
    // Progress and bounded calls, apart from `lock`, which the watcher keeps once it ends the
    // process: a worker leaving a call then never waits for it.
    std::atomic<std::chrono::steady_clock::rep> lastProgress{0};
    std::mutex boundsLock;
    std::map<std::uint64_t, std::chrono::steady_clock::time_point> bounds; // the end of each call under way
    std::uint64_t nextBound = 1;
};

State &state()
{
    static auto *s = new State; // outlives every thread on purpose
    return *s;
}

void removePath(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

} // namespace

void install() { detail::installHandlers(); }

bool requested() { return state().signal.load() != 0; }

int signalNumber() { return state().signal.load(); }

int exitStatus(int status)
{
    const int signal = signalNumber();
    return signal != 0 ? 128 + signal : status;
}

void setGracePeriod(std::chrono::milliseconds grace) { state().graceMs = grace.count(); }

void setWakeUp(std::function<void()> wakeUp)
{
    State &s = state();
    const std::lock_guard guard(s.lock);
    s.wakeUp = std::move(wakeUp);
}

void progress() { state().lastProgress = std::chrono::steady_clock::now().time_since_epoch().count(); }

BoundedCall::BoundedCall(std::chrono::milliseconds bound)
{
    State &s = state();
    const std::lock_guard guard(s.boundsLock);
    m_id = s.nextBound++;
    s.bounds.emplace(m_id, std::chrono::steady_clock::now() + bound);
}

BoundedCall::~BoundedCall()
{
    State &s = state();
    {
        const std::lock_guard guard(s.boundsLock);
        s.bounds.erase(m_id);
    }
    progress();
}

Cleanup::Cleanup(std::function<void()> action, bool alsoOnRelease) : m_alsoOnRelease(alsoOnRelease)
{
    State &s = state();
    const std::lock_guard guard(s.lock);
    m_id = s.nextId++;
    s.entries.push_back({m_id, std::move(action)});
}

Cleanup::~Cleanup() { release(); }

Cleanup::Cleanup(Cleanup &&other) noexcept
    : m_id(std::exchange(other.m_id, 0)), m_alsoOnRelease(std::exchange(other.m_alsoOnRelease, false))
{
}

Cleanup &Cleanup::operator=(Cleanup &&other) noexcept
{
    if (this != &other) {
        release();
        m_id = std::exchange(other.m_id, 0);
        m_alsoOnRelease = std::exchange(other.m_alsoOnRelease, false);
    }
    return *this;
}

void Cleanup::release()
{
    if (m_id == 0)
        return;
    State &s = state();
    const std::lock_guard guard(s.lock);
    for (auto it = s.entries.begin(); it != s.entries.end(); ++it) {
        if (it->id != m_id)
            continue;
        if (m_alsoOnRelease)
            it->action();
        s.entries.erase(it);
        break;
    }
    m_id = 0;
}

Cleanup removeWhenDone(const QString &path)
{
    return Cleanup([path] { removePath(path); }, true);
}

namespace detail {

bool record(int signal)
{
    int none = 0;
    if (!state().signal.compare_exchange_strong(none, signal))
        return false;
    progress(); // the grace period counts from the signal
    return true;
}

void forget() { state().signal = 0; }

void wake()
{
    std::function<void()> wakeUp;
    {
        State &s = state();
        const std::lock_guard guard(s.lock);
        wakeUp = s.wakeUp;
    }
    if (wakeUp)
        wakeUp();
}

std::chrono::milliseconds gracePeriod() { return std::chrono::milliseconds(state().graceMs.load()); }

std::chrono::steady_clock::time_point cutDeadline()
{
    using Clock = std::chrono::steady_clock;
    State &s = state();
    Clock::time_point latest{Clock::duration(s.lastProgress.load())};
    {
        const std::lock_guard guard(s.boundsLock);
        for (const auto &[id, end] : s.bounds)
            latest = std::max(latest, end);
    }
    return latest + gracePeriod();
}

void waitThenEnd(const std::function<bool(std::chrono::milliseconds)> &waitSecond)
{
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(cutDeadline() - std::chrono::steady_clock::now());
        if (left.count() <= 0 || waitSecond(left))
            break;
    }
    endNow();
}

void endNow()
{
    State &s = state();
    s.lock.lock(); // kept: nothing may register or release while the process ends
    // The latest registered first, as scopes unwind.
    for (auto it = s.entries.rbegin(); it != s.entries.rend(); ++it)
        it->action();
    std::_Exit(exitStatus(128));
}

} // namespace detail

} // namespace tolvan::platform::interrupt
