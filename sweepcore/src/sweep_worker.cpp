/*
 * Runs jobs one at a time on a single lasting thread. Start hands over a job and sets m_pending;
 * Run takes it, executes it with the mutex released and clears the flag, which lets Wait return.
 * Both directions share one condition variable, so each side tests its own condition. Every Start
 * needs its Wait before the next Start.
 */
#include "sweep_worker.h"

#include <pthread.h>
#include <sched.h>

#include <utility>

void SetThreadPriorityAboveNormal(std::thread& t)
{
    sched_param p{};
    p.sched_priority = 10;
    static_cast<void>(pthread_setschedparam(t.native_handle(), SCHED_FIFO, &p));
}

void SetThreadPriorityTimeCritical(std::thread& t)
{
    SetThreadPriorityAboveNormal(t);
}

SweepWorker::~SweepWorker()
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

bool SweepWorker::Start(std::function<void()> job, Priority priority)
{
    if (!m_thread.joinable()) {
        try {
            m_thread = std::thread(&SweepWorker::Run, this);
        } catch (...) {
            // m_thread stays without a thread here, so a later Start tries again.
            return false;
        }
    }
    // The thread serves both sweep kinds: each gets its own priority.
    if (priority == Priority::AboveNormal) {
        SetThreadPriorityAboveNormal(m_thread);
    } else {
        const sched_param normal{};
        static_cast<void>(pthread_setschedparam(m_thread.native_handle(), SCHED_OTHER, &normal));
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_job = std::move(job);
        m_pending = true;
    }
    m_wake.notify_all();
    m_started = true;
    return true;
}

void SweepWorker::Wait()
{
    if (!m_started)
        return;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_wake.wait(lock, [this] { return !m_pending; });
    m_started = false;
}

void SweepWorker::Run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_pending || m_quit; });
        // A pending job goes before m_quit, so an accepted job still runs before the thread ends.
        if (!m_pending)
            return;
        std::function<void()> job = std::move(m_job);
        lock.unlock();
        job();
        lock.lock();
        m_pending = false;
        m_wake.notify_all();
    }
}
