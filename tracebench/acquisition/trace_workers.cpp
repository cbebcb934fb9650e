/*
 * Runs a job of numbered calls on the calling thread and a pool of lasting threads. Run publishes
 * the task and its counts under m_mutex and wakes the pool; each thread then claims one index at a
 * time and gives up the lock only while the task runs. Run itself waits for the last call before
 * it clears the job.
 */
#include "trace_workers.h"

#include <algorithm>
#include <utility>

#include <sched.h>

namespace {

// The processors of the affinity mask: under taskset or a container limit
// the machine's count would oversubscribe.
int UsableProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

} // namespace

TraceWorkers::~TraceWorkers()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the mutex, so a worker between its test and its sleep cannot miss the wake-up.
        m_stop = true;
    }
    m_wake.notify_all();
    for (std::thread& t : m_threads)
        t.join();
}

bool TraceWorkers::RunOne(std::unique_lock<std::mutex>& lock)
{
    if (!m_task || m_next >= m_count)
        return false;
    const int i = m_next++;
    // The reference outlives the unlock, since Run waits for this call before clearing m_task.
    const std::function<void(int)>& task = *m_task;
    lock.unlock();
    std::exception_ptr error;
    try {
        task(i);
    } catch (...) {
        error = std::current_exception();
    }
    lock.lock();
    if (error && !m_error)
        m_error = error;
    if (--m_unfinished == 0)
        m_done.notify_all();
    return true;
}

void TraceWorkers::Work()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || (m_task && m_next < m_count); });
        if (m_stop)
            return;
        while (RunOne(lock)) {
        }
    }
}

void TraceWorkers::Run(int count, const std::function<void(int)>& task)
{
    if (count <= 0)
        return;
    static const int usable = UsableProcessors();
    // The caller counts as one thread: 4 indexes on 8 processors take 3 helpers, 16 take 7.
    const int helpers = std::min(count, usable) - 1;
    if (helpers <= 0) {
        for (int i = 0; i < count; ++i)
            task(i);
        return;
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    while (static_cast<int>(m_threads.size()) < helpers)
        m_threads.emplace_back([this] { Work(); });
    m_task = &task;
    m_count = count;
    m_next = 0;
    m_unfinished = count;
    m_wake.notify_all();
    while (RunOne(lock)) {
    }
    m_done.wait(lock, [this] { return m_unfinished == 0; });
    m_task = nullptr;
    m_count = 0;
    m_next = 0;
    // A failed task (out of memory) reaches the caller once all are done,
    // never a worker's end.
    if (m_error)
        std::rethrow_exception(std::exchange(m_error, nullptr));
}
