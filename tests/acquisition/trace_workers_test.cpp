// The kept threads of the trace computation: every index runs once per
// call, on several threads, and a task's exception reaches the caller only
// after the other tasks have finished.
#include "trace_workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace {

TEST(TraceWorkersTest, EveryIndexRunsOncePerCallAcrossCalls)
{
    TraceWorkers workers;
    for (int count : {0, 1, 2, 8, 37, 3}) {
        std::vector<std::atomic<int>> runs(static_cast<std::size_t>(count));
        workers.Run(count, [&](int i) { runs[static_cast<std::size_t>(i)].fetch_add(1); });
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(runs[static_cast<std::size_t>(i)].load(), 1) << "count " << count << " index " << i;
    }
}

TEST(TraceWorkersTest, ExceptionArrivesAfterEveryTaskFinished)
{
    TraceWorkers workers;
    std::atomic<int> finished{0};
    EXPECT_THROW(workers.Run(16,
                             [&](int i) {
                                 if (i == 3)
                                     throw std::runtime_error("task 3");
                                 finished.fetch_add(1);
                             }),
                 std::runtime_error);
    EXPECT_EQ(finished.load(), 15);
    // The workers serve the next call.
    std::atomic<int> again{0};
    workers.Run(16, [&](int) { again.fetch_add(1); });
    EXPECT_EQ(again.load(), 16);
}

} // namespace
