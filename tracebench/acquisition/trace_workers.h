#pragma once
// Threads kept for the per-sweep computation of a channel's traces, whose
// stages after the memory math depend on nothing but the trace itself.
// Started when first needed, joined by the destructor.
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class TraceWorkers {
public:
    TraceWorkers() = default;
    ~TraceWorkers();

    TraceWorkers(const TraceWorkers&) = delete;
    TraceWorkers& operator=(const TraceWorkers&) = delete;

    // task(i) for every i in [0, count), on the calling thread and on up to
    // count - 1 workers (no more than the processors this process may use,
    // less one); returns when every call has returned, then rethrows the
    // first exception a call threw. One caller at a time.
    void Run(int count, const std::function<void(int)>& task);

private:
    void Work();
    // Claims the next index and runs it; false when none is left.
    bool RunOne(std::unique_lock<std::mutex>& lock);

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::vector<std::thread> m_threads;
    const std::function<void(int)>* m_task = nullptr;
    int m_count = 0;
    int m_next = 0;
    int m_unfinished = 0;
    std::exception_ptr m_error;
    bool m_stop = false;
};
