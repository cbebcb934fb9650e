#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include <QMutex>

#include "mutex_locker.h"

namespace {

// Under the tsan preset this must run without a report: the locker announces
// the Qt mutex to the sanitizer.
TEST(MutexLocker, ContendedQtMutexProtectsPlainData)
{
    QMutex mutex;
    long counter = 0;
    std::vector<int> log;
    auto work = [&](int id) {
        for (int i = 0; i < 20000; ++i) {
            MutexLocker lock(&mutex);
            ++counter;
            if (i % 1000 == 0)
                log.push_back(id);
        }
    };
    std::thread a(work, 1);
    std::thread b(work, 2);
    a.join();
    b.join();
    EXPECT_EQ(counter, 40000);
    EXPECT_EQ(log.size(), 40u);
}

TEST(MutexLocker, UnlockAndRelock)
{
    QMutex mutex;
    MutexLocker lock(mutex);
    EXPECT_FALSE(mutex.tryLock());
    lock.unlock();
    ASSERT_TRUE(mutex.tryLock());
    mutex.unlock();
    lock.relock();
    EXPECT_FALSE(mutex.tryLock());
}

} // namespace
