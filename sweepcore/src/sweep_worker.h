#pragma once
// One long-lived thread that runs a device's sweeps one after the other, so a
// sweep costs no thread start (a new thread per sweep cost more than a short
// sweep itself). Start and Wait come from the device's caller thread, one at
// a time; the job runs in the worker thread, and Wait returns after it did,
// with everything it wrote visible, as a join would.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// Real-time scheduling for t when the process may use it; otherwise t keeps
// running at normal priority.
void SetThreadPriorityAboveNormal(std::thread& t);
void SetThreadPriorityTimeCritical(std::thread& t);

class SweepWorker
{
public:
    enum class Priority { Normal, AboveNormal };

    SweepWorker() = default;
    // Ends the thread; no job may be running.
    ~SweepWorker();
    SweepWorker(const SweepWorker&) = delete;
    SweepWorker& operator=(const SweepWorker&) = delete;

    // Runs job in the worker thread, started at the first call. False (and
    // nothing runs) when the thread cannot be started.
    bool Start(std::function<void()> job, Priority priority);
    // True from Start until Wait.
    bool Busy() const { return m_started; }
    // Returns once the job has returned.
    void Wait();

private:
    void Run();

    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::function<void()> m_job; // under m_mutex
    bool m_pending = false;      // under m_mutex: a job waits or runs
    bool m_quit = false;         // under m_mutex
    bool m_started = false;      // the caller's own: Start without Wait yet
};
