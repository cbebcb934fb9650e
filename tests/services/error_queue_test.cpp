/*
 * Checks a bounded, first-in first-out error list, both through the process-wide SysErr calls and
 * on local ErrorQueue objects. Entries go in as a code and a message, gain a fixed text for the
 * code and a time, and come out oldest first as a record or as "code,text;message". Further tests
 * cover what a full queue drops, when listChanged fires, and access from inside that signal or
 * from several threads. A short test at the end covers the separate Hidden flag.
 */
#include "error_queue.h"
#include "hidden.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QStringList>

#include <atomic>
#include <thread>
#include <vector>

namespace {

class ErrorQueueTest : public ::testing::Test {
protected:
    // SysErr keeps its entries between tests, so they are cleared on both sides. Tests that build
    // their own ErrorQueue do not depend on this.
    void SetUp() override { SysErr::ClearErrors(); }
    void TearDown() override { SysErr::ClearErrors(); }
};

TEST_F(ErrorQueueTest, NextErrorTextForEveryCode)
{
    // Codes without a text of their own, such as -9, 1, -7 and -100, give "Unknown error". The
    // message follows the first semicolon unchanged, so "a,b;c" keeps its own comma and semicolon.
    const struct {
        int code;
        const char* message;
        const char* expected;
    } cases[] = {
        {0, "m", "0,No error;m"},
        {-1, "m", "-1,Setting clamped;m"},
        {-2, "m", "-2,Invalid parameter;m"},
        {-3, "m", "-3,Too few parameters;m"},
        {-4, "HEAD:ER 1", "-4,Undefined header;HEAD:ER 1"},
        {-5, "m", "-5,Unsupported;m"},
        {-6, "m", "-6,Invalid operation;m"},
        {-7, "Invalid channel number", "-7,Unknown error;Invalid channel number"},
        {-8, "Unknown command line parameter", "-8,Command line error;Unknown command line parameter"},
        {-100, "Invalid suffix", "-100,Unknown error;Invalid suffix"},
        {-101, "m", "-101,Unable to save file;m"},
        {-200, "m", "-200,Invalid operation;m"},
        {-9, "m", "-9,Unknown error;m"},
        {1, "m", "1,Unknown error;m"},
        {-2, "", "-2,Invalid parameter;"},
        {-2, "a,b;c", "-2,Invalid parameter;a,b;c"},
    };
    for (const auto& c : cases)
        SysErr::AddSystemError(static_cast<ErrorNum>(c.code), QString::fromUtf8(c.message));
    // The 16 rows stay below the capacity of 100, so no entry is replaced before it is read.
    ASSERT_EQ(SysErr::GetErrorCount(), int(std::size(cases)));
    for (const auto& c : cases)
        EXPECT_EQ(SysErr::GetNextErrorAsString(), QString::fromUtf8(c.expected));
    EXPECT_EQ(SysErr::GetErrorCount(), 0);
    // The empty queue answers differently from a queued code 0.
    EXPECT_EQ(SysErr::GetNextErrorAsString(), QStringLiteral("0,No Error;"));
    EXPECT_EQ(SysErr::GetNextErrorAsString(), QStringLiteral("0,No Error;"));
    EXPECT_EQ(SysErr::GetErrorCount(), 0);
}

TEST_F(ErrorQueueTest, ReadsOldestFirstAndCountsDown)
{
    for (int i = 0; i < 5; ++i)
        SysErr::AddSystemError(ERR_INVALID_PARAMETER, QString::number(i));
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(SysErr::GetErrorCount(), 5 - i);
        EXPECT_EQ(SysErr::GetNextErrorAsString(), QStringLiteral("-2,Invalid parameter;") + QString::number(i));
    }
    EXPECT_EQ(SysErr::GetErrorCount(), 0);
}

TEST_F(ErrorQueueTest, FullQueueReplacesItsNewestEntry)
{
    ErrorQueue queue;
    for (int i = 1; i <= 105; ++i)
        queue.AddError(-2, QString::number(i));
    // Adds 1 to 99 keep indexes 0 to 98. Add 100 fills the last slot and 101 to 105 replace it in
    // turn, so only 105 remains there.
    ASSERT_EQ(queue.ErrorCount(), 100);
    const QList<SystemError> all = queue.Snapshot();
    for (int i = 0; i < 99; ++i)
        EXPECT_EQ(all[i].message, QString::number(i + 1));
    EXPECT_EQ(all.last().message, QStringLiteral("105"));
}

TEST_F(ErrorQueueTest, RecordCarriesCodeTextMessageAndTime)
{
    ErrorQueue queue;
    const QDateTime before = QDateTime::currentDateTime();
    queue.AddError(-101, QStringLiteral("Unable to save image file"));
    const SystemError e = queue.GetNextError();
    EXPECT_EQ(e.code, -101);
    EXPECT_EQ(e.codeText, QStringLiteral("Unable to save file"));
    EXPECT_EQ(e.message, QStringLiteral("Unable to save image file"));
    EXPECT_GE(e.time.toMSecsSinceEpoch(), before.toMSecsSinceEpoch() - 1000);
    EXPECT_LE(e.time.toMSecsSinceEpoch(), QDateTime::currentMSecsSinceEpoch() + 1000);

    // An empty queue answers with a complete record whose code is 0, which the drain lambda
    // further down uses as its end marker.
    const SystemError none = queue.GetNextError();
    EXPECT_EQ(none.code, 0);
    EXPECT_EQ(none.codeText, QStringLiteral("No Error"));
    EXPECT_TRUE(none.message.isEmpty());
    EXPECT_TRUE(none.time.isValid());
}

TEST_F(ErrorQueueTest, ListChangedOnAddAndClearButNotOnRead)
{
    ErrorQueue queue;
    int changes = 0;
    QObject::connect(&queue, &ErrorQueue::listChanged, [&] { ++changes; });
    queue.AddError(-2, QString());
    EXPECT_EQ(changes, 1);
    queue.GetNextError();
    queue.GetNextError();
    queue.ErrorCount();
    queue.Snapshot();
    EXPECT_EQ(changes, 1);
    queue.AddError(-3, QString());
    queue.Clear();
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(queue.ErrorCount(), 0);
    queue.Clear(); // already empty: the window still refreshes
    EXPECT_EQ(changes, 4);
}

TEST_F(ErrorQueueTest, DirectlyConnectedReaderDoesNotDeadlock)
{
    ErrorQueue queue;
    QList<int> counts;
    QList<QString> seen;
    // The lambda runs inside AddError or Clear, before they return, and calls back into the queue.
    // If the signal were emitted under a non-recursive lock that the readers also take, this test
    // would hang rather than fail. The counts 1, 2, 0 also show that the change is in place before
    // the signal.
    QObject::connect(&queue, &ErrorQueue::listChanged, &queue, [&] {
        counts.append(queue.ErrorCount());
        seen.append(queue.Snapshot().isEmpty() ? QString() : queue.Snapshot().last().message);
    }, Qt::DirectConnection);
    queue.AddError(-4, QStringLiteral("a"));
    queue.AddError(-4, QStringLiteral("b"));
    queue.Clear();
    EXPECT_EQ(counts, (QList<int>{1, 2, 0}));
    EXPECT_EQ(seen, (QList<QString>{QStringLiteral("a"), QStringLiteral("b"), QString()}));
}

TEST_F(ErrorQueueTest, ConcurrentAddReadCountAndClearStayConsistent)
{
    ErrorQueue queue;
    constexpr int writers = 4;
    constexpr int perWriter = 2000;
    std::atomic<int> writersDone{0};
    std::atomic<int> changeCount{0};
    // Runs in whichever thread emitted the signal, so the counter is atomic. Relaxed order is
    // enough because the total is read after the joins.
    QObject::connect(&queue, &ErrorQueue::listChanged, [&] { changeCount.fetch_add(1, std::memory_order_relaxed); });

    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w) {
        // Copies w because the loop variable moves on while the thread runs. The codes are -1 to
        // -4, never 0, which would look like an empty queue.
        threads.emplace_back([&, w] {
            for (int i = 0; i < perWriter; ++i)
                queue.AddError(-w - 1, QString::number(i));
            writersDone.fetch_add(1);
        });
    }
    // Each writer's entries must come out in the order that writer added them.
    int last[writers] = {-1, -1, -1, -1};
    bool ordered = true;
    bool bounded = true;
    int reads = 0;
    int clears = 0;
    // Code -3 maps back to writer 2. A writer's numbers must rise but may skip, because a full
    // queue replaces entries and Clear drops them.
    auto drain = [&] {
        const SystemError e = queue.GetNextError();
        if (e.code == 0)
            return false;
        const int w = -e.code - 1;
        const int i = e.message.toInt();
        if (w < 0 || w >= writers || i <= last[w])
            ordered = false;
        else
            last[w] = i;
        ++reads;
        return true;
    };
    while (writersDone.load() < writers) {
        bounded = bounded && queue.ErrorCount() <= ErrorQueue::Capacity;
        drain();
        // The counter counts passes of this loop; each 500th pass empties the queue while writers
        // may still be adding.
        if (++clears % 500 == 0)
            queue.Clear();
    }
    for (auto& t : threads)
        t.join();
    // With the writers joined, an empty answer is now final.
    while (drain()) {
    }
    EXPECT_TRUE(ordered);
    EXPECT_TRUE(bounded);
    EXPECT_EQ(queue.ErrorCount(), 0);
    EXPECT_GT(reads, 0);
    // The 4 * 2000 = 8000 adds each signal, even when they replace an entry; the Clear calls come
    // on top, hence "at least".
    EXPECT_GE(changeCount.load(), writers * perWriter);
}

TEST(Hidden, FlagFollowsSet)
{
    EXPECT_FALSE(Hidden::Get());
    Hidden::Set(true);
    EXPECT_TRUE(Hidden::Get());
    Hidden::Set(false);
    EXPECT_FALSE(Hidden::Get());
}

} // namespace
