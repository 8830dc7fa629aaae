/*
 * Runs workers on threads of their own and keeps them until they have ended. launch() offers a
 * worker to the hook, then, under the registry's lock, drops the ended ones, starts the new one
 * and stores it. m_running is what reap() goes by: it is true from before the thread exists until
 * afterRun() has returned. joinAll() waits for the workers still held, also when the registry is
 * destroyed.
 */
#include "platform/WorkerThread.h"

#include "platform/Clock.h"
#include "platform/Interrupt.h"

#include <algorithm>

namespace tolvan::platform {
namespace {
std::mutex g_hookMutex;
WorkerRegistry::LaunchHook g_launchHook;
} // namespace

WorkerThread::~WorkerThread() { join(); }

void WorkerThread::start()
{
    // Set before the thread exists: set inside it, a worker not yet scheduled would look ended to
    // reap().
    m_running = true;
    m_thread = std::thread([this] {
        Run();
        afterRun();
        m_running = false;
    });
}

void WorkerThread::join()
{
    if (m_thread.joinable())
        m_thread.join();
}

void WorkerThread::runHere()
{
    m_running = true;
    Run();
    afterRun();
    m_running = false;
}

void WorkerThread::sleep(int milliseconds)
{
    // A wait of the run's steps, also while an interrupted run starts its services again.
    const interrupt::BoundedCall bounded{std::chrono::milliseconds(milliseconds)};
    Clock::instance().sleepMs(milliseconds);
}

void WorkerThread::yield() { std::this_thread::yield(); }

WorkerRegistry &WorkerRegistry::instance()
{
    static WorkerRegistry registry;
    return registry;
}

void WorkerRegistry::setLaunchHook(LaunchHook hook)
{
    std::lock_guard lock(g_hookMutex);
    g_launchHook = std::move(hook);
}

void WorkerRegistry::launch(std::unique_ptr<WorkerThread> worker)
{
    LaunchHook hook;
    {
        std::lock_guard lock(g_hookMutex);
        hook = g_launchHook;
    }
    // Called without the registry's lock, so the hook may itself launch or join workers.
    if (hook && hook(*worker))
        return;
    std::lock_guard lock(m_mutex);
    // reap() takes no lock itself and relies on m_mutex being held here.
    reap();
    worker->start();
    m_workers.push_back(std::move(worker));
    ++m_launched;
}

void WorkerRegistry::reap()
{
    // Erasing a worker joins its thread in the destructor; as clearing the flag is the thread's
    // last step, that wait is short.
    std::erase_if(m_workers, [](const std::unique_ptr<WorkerThread> &w) { return !w->isRunning(); });
}

void WorkerRegistry::joinAll()
{
    // Taken out under the lock but joined without it, so a worker still running can call launch()
    // without a deadlock.
    std::vector<std::unique_ptr<WorkerThread>> workers;
    {
        std::lock_guard lock(m_mutex);
        workers.swap(m_workers);
    }
    for (auto &w : workers)
        w->join();
}

std::size_t WorkerRegistry::launchedCount() const
{
    std::lock_guard lock(m_mutex);
    return m_launched;
}

WorkerRegistry::~WorkerRegistry() { joinAll(); }

} // namespace tolvan::platform
