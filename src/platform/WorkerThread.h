#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tolvan::platform {

// A worker of the system: a real thread that runs Run() once. Sleeps go through the Clock seam.
class WorkerThread {
public:
    WorkerThread() = default;
    virtual ~WorkerThread();
    WorkerThread(const WorkerThread &) = delete;
    WorkerThread &operator=(const WorkerThread &) = delete;

    void start();
    void join();
    [[nodiscard]] bool isRunning() const { return m_running.load(); }
    // Runs Run() on the calling thread (the command line's foreground runs).
    void runHere();

protected:
    virtual void Run() = 0;
    // Called once Run() has returned, before the worker counts as ended (releases what the run
    // held, such as an instance's maintenance lock).
    virtual void afterRun() {}
    static void sleep(int milliseconds);
    static void yield();

private:
    std::thread m_thread;
    std::atomic<bool> m_running{false};
};

// Keeps started workers alive until they end; the starters (buttons, triggers) keep no reference.
class WorkerRegistry {
public:
    static WorkerRegistry &instance();
    // Starts the worker on its own thread and keeps it until it has ended.
    void launch(std::unique_ptr<WorkerThread> worker);

    // Every worker handed to launch() is shown to the hook first (tests see what a button or a
    // trigger starts). True: the hook has taken it over, and it is dropped without being started;
    // false: it starts as usual. An empty hook restores the plain start.
    using LaunchHook = std::function<bool(WorkerThread &worker)>;
    static void setLaunchHook(LaunchHook hook);

    void joinAll();
    [[nodiscard]] std::size_t launchedCount() const;
    ~WorkerRegistry();

private:
    void reap();
    mutable std::mutex m_mutex;
    std::vector<std::unique_ptr<WorkerThread>> m_workers;
    std::size_t m_launched = 0;
};

} // namespace tolvan::platform
