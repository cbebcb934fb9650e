// The sweep engine through the exports: sweep states, progress counters,
// polling in real time, aborts, closing mid-sweep, failed transfers, callers
// in several threads, and the largest plan.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "sweep_support.h"

namespace {

using kvemu::Get;
using sweeptest::cd;
using sweeptest::DeviceTest;
using sweeptest::Outputs;

const cd kUnwritten(-7.0, -7.0);

// Polls until the counters reach the wanted values, then checks that they
// stay there once nothing is in flight.
void ExpectFinalCounters(int h, int forward, int reverse)
{
    int f = -1, r = -1;
    const auto deadline = std::chrono::steady_clock::now() + sweeptest::kHangGuard;
    do {
        ASSERT_EQ(vnaGetSweepStatus(h, &f, &r), vnaNoError);
        ASSERT_LE(f, forward);
        ASSERT_LE(r, reverse);
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << f << " " << r;
    } while (f != forward || r != reverse);
    while (Get(-1, "in_flight") != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(vnaGetSweepStatus(h, &f, &r), vnaNoError);
    EXPECT_EQ(f, forward);
    EXPECT_EQ(r, reverse);
}

TEST_F(DeviceTest, SweepStatesAndWhatARunningSweepRefuses)
{
    const int h = Open();
    int f = 0, r = 0;
    Outputs o(11);
    EXPECT_EQ(vnaGetSweepStatus(h, &f, &r), vnaSweepStateConflict);
    EXPECT_EQ(vnaFinishSweep(h), vnaSweepStateConflict);
    EXPECT_EQ(vnaAbortSweep(h), vnaSweepStateConflict);
    // No plan yet.
    EXPECT_EQ(sweeptest::Begin(h, o), vnaNotAllowed);
    EXPECT_EQ(sweeptest::GetSweep(h, o), vnaNotAllowed);

    Setup(h, 1e9, 2e9, 11, false, false, 1, 1, 10);
    ASSERT_EQ(vnaReconfigure(h), vnaNoError);
    const double commands = Get(0, "commands");
    ASSERT_EQ(sweeptest::Begin(h, o), vnaNoError);
    EXPECT_EQ(sweeptest::Begin(h, o), vnaSweepStateConflict);
    EXPECT_EQ(sweeptest::GetSweep(h, o), vnaSweepStateConflict);
    EXPECT_EQ(vnaReconfigure(h), vnaNotAllowed);
    EXPECT_EQ(vnaSetFanSpeed(h, 50), vnaNotAllowed);
    EXPECT_EQ(vnaSetTempSetpoint(h, 30), vnaNotAllowed);
    EXPECT_EQ(vnaSetReference(h, 0), vnaNotAllowed);
    EXPECT_EQ(vnaSetGenerator(h, 0, 1e9, 0), vnaNotAllowed);
    // Stored values, no traffic of the caller's.
    double degC = -99;
    EXPECT_EQ(vnaGetDiagnostics(h, nullptr, &degC, nullptr, nullptr), vnaNoError);
    EXPECT_EQ(degC, 40.0);
    // Setters only store: they affect the next plan.
    EXPECT_EQ(vnaSweepSetPoints(h, 3), vnaNoError);
    EXPECT_EQ(vnaSweepSetStartStop(h, 5e9, 6e9), vnaNoError);
    float dBm = 0;
    EXPECT_EQ(vnaEstimatePowerFromAtten(h, 0, 1e9, 0, &dBm), vnaNoError);
    ExpectFinalCounters(h, 11, 11);
    EXPECT_EQ(Get(0, "commands"), commands + 22); // the sweep's own only
    // Finished but not joined: still a conflict for begin.
    EXPECT_EQ(sweeptest::Begin(h, o), vnaSweepStateConflict);
    EXPECT_EQ(vnaFinishSweep(h), vnaNoError);
    EXPECT_EQ(vnaFinishSweep(h), vnaSweepStateConflict);
    EXPECT_EQ(vnaGetSweepStatus(h, &f, &r), vnaSweepStateConflict);
    // The plan of 11 points stays until the next configuration.
    Outputs again(11);
    EXPECT_EQ(sweeptest::GetSweep(h, again), vnaNoError);
    EXPECT_NE(again(1)[10], kUnwritten);
    ASSERT_EQ(vnaReconfigure(h), vnaNoError);
    Outputs three(11);
    EXPECT_EQ(sweeptest::GetSweep(h, three), vnaNoError);
    EXPECT_NE(three(1)[2], kUnwritten);
    EXPECT_EQ(three(1)[3], kUnwritten);
}

TEST_F(DeviceTest, EveryPointCountsOnceInEveryMode)
{
    const int h = Open();
    struct Case
    {
        int type;
        bool hdr, hdr4;
        int port1, port2;
    };
    const Case cases[] = {
        {vnaDataNetworkSweep, false, false, 1, 1}, {vnaDataNetworkSweep, true, false, 1, 1},
        {vnaDataNetworkSweep, true, true, 1, 1},   {vnaDataNetworkSweep, true, true, 0, 1},
        {vnaDataRawReceivers, false, false, 1, 1}, {vnaDataRawReceivers, true, false, 1, 0},
        {vnaDataRawReceivers, true, true, 1, 1},   {vnaDataNetworkSweep, false, false, 0, 0},
    };
    const int points = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " hdr " + std::to_string(c.hdr) + std::to_string(c.hdr4) + " ports "
                     + std::to_string(c.port1) + std::to_string(c.port2));
        Setup(h, 1e9, 20e9, points, c.hdr, c.hdr4, c.port1, c.port2);
        ASSERT_EQ(vnaSetDataType(h, c.type), vnaNoError);
        ASSERT_EQ(vnaReconfigure(h), vnaNoError);
        const double captures = Get(0, "captures");
        Outputs o(points);
        ASSERT_EQ(sweeptest::Begin(h, o), vnaNoError);
        ExpectFinalCounters(h, c.port1 * points, c.port2 * points);
        EXPECT_EQ(vnaFinishSweep(h), vnaNoError);
        const int steps = (c.hdr ? (c.hdr4 ? 4 : 2) : 1) * points * (c.port1 + c.port2);
        EXPECT_EQ(Get(0, "captures") - captures, steps);
    }
    // All outputs null: runs and counts.
    Setup(h, 1e9, 20e9, points, true, true);
    ASSERT_EQ(vnaSetDataType(h, vnaDataNetworkSweep), vnaNoError);
    ASSERT_EQ(vnaReconfigure(h), vnaNoError);
    Outputs none(0, 0);
    ASSERT_EQ(sweeptest::Begin(h, none), vnaNoError);
    ExpectFinalCounters(h, points, points);
    EXPECT_EQ(vnaFinishSweep(h), vnaNoError);
}

// The emulator's clock runs in real time: each step lasts its settle time
// plus its samples at 500 kS/s.
class RealTimeTest : public DeviceTest
{
protected:
    std::string MoreConfig() const override { return "KV7100_EMU_SPEED=1\n"; }

    void SetUp() override
    {
        DeviceTest::SetUp();
        ASSERT_EQ(sweeptest::Connect(0, "between = thru"), 0);
        h = Open();
    }

    int h = -1;
};

TEST_F(RealTimeTest, PolledValuesBelowTheCountersAreFinal)
{
    const int points = 1601;
    Setup(h, 40e6, 20e9, points, false, false, 1, 1);
    ASSERT_EQ(vnaReconfigure(h), vnaNoError);
    Outputs o(points);
    std::vector<cd> seen1(points, kUnwritten), seen4(points, kUnwritten);
    ASSERT_EQ(sweeptest::Begin(h, o), vnaNoError);
    int f = 0, r = 0, lastF = 0, lastR = 0;
    do {
        ASSERT_EQ(vnaGetSweepStatus(h, &f, &r), vnaNoError);
        ASSERT_GE(f, lastF);
        ASSERT_GE(r, lastR);
        ASSERT_LE(f, points);
        ASSERT_LE(r, points);
        ASSERT_TRUE(r == 0 || f == points) << "port 1 first, then port 2";
        // Copy what the counters cover, as a program would.
        for (int i = lastF; i < f; ++i)
            seen1[size_t(i)] = o(1)[i];
        for (int i = lastR; i < r; ++i)
            seen4[size_t(i)] = o(4)[i];
        lastF = f;
        lastR = r;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    } while (f < points || r < points);
    EXPECT_EQ(vnaFinishSweep(h), vnaNoError);
    for (int i = 0; i < points; ++i) {
        ASSERT_EQ(seen1[size_t(i)], o(1)[i]) << i;
        ASSERT_EQ(seen4[size_t(i)], o(4)[i]) << i;
        ASSERT_LT(std::abs(o(2)[i] - 1.0), 1e-4) << i; // a thru
    }
}

TEST_F(RealTimeTest, AbortLeavesNothingInFlight)
{
    struct Case
    {
        const char* name;
        int points;
        double ifbw;
        int abortAt; // forward count to wait for; -1 at once
    };
    // At 10 Hz a step takes 65 ms, at 100 Hz about 7 ms: the long sweeps
    // would run for seconds, so their last point stays unwritten however
    // slowly a loaded machine polls before the abort.
    const Case cases[] = {
        {"before the first step", 1601, 100, -1},
        {"after one step of two", 2, 10, 1},
        {"early in a long sweep", 1601, 100, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Setup(h, 1e9, 2e9, c.points, false, false, 1, 0, c.ifbw);
        ASSERT_EQ(vnaReconfigure(h), vnaNoError);
        Outputs o(size_t(c.points));
        ASSERT_EQ(sweeptest::Begin(h, o), vnaNoError);
        int f = 0, r = 0;
        while (c.abortAt >= 0 && f < c.abortAt)
            ASSERT_EQ(vnaGetSweepStatus(h, &f, &r), vnaNoError);
        EXPECT_EQ(vnaAbortSweep(h), vnaNoError);
        EXPECT_EQ(Get(-1, "in_flight"), 0);
        EXPECT_EQ(Get(0, "stream_bytes"), 0);
        EXPECT_EQ(vnaAbortSweep(h), vnaSweepStateConflict);
        // The abort cut the sweep short: its last point was never written.
        if (c.points == 1601) {
            EXPECT_EQ(o(1)[1600], kUnwritten);
        }
        // Nothing stale left behind: the next sweep measures the thru.
        Setup(h, 1e9, 2e9, 3, false, false, 1, 0);
        ASSERT_EQ(vnaReconfigure(h), vnaNoError);
        Outputs next(3);
        ASSERT_EQ(sweeptest::GetSweep(h, next), vnaNoError);
        for (int i = 0; i < 3; ++i)
            EXPECT_LT(std::abs(next(2)[i] - 1.0), 1e-4);
    }
}

TEST_F(RealTimeTest, CloseDuringASweepStopsItAndFreesTheHandle)
{
    Setup(h, 1e9, 20e9, 1601, true, true);
    ASSERT_EQ(vnaReconfigure(h), vnaNoError);
    Outputs o(1601);
    ASSERT_EQ(sweeptest::Begin(h, o), vnaNoError);
    int f = 0, r = 0;
    while (f < 10)
        ASSERT_EQ(vnaGetSweepStatus(h, &f, &r), vnaNoError);
    EXPECT_EQ(vnaCloseDevice(h), vnaNoError);
    EXPECT_EQ(Get(-1, "in_flight"), 0);
    EXPECT_EQ(Get(0, "open_handles"), 0);
    EXPECT_EQ(vnaGetSweepStatus(h, &f, &r), vnaInvalidHandle);
    int again = -1;
    EXPECT_EQ(vnaOpenDevice(&again), vnaNoError);
    EXPECT_EQ(again, h);
}

// A failed or short transfer ends the sweep at once and the handle keeps -10.
TEST_F(DeviceTest, FailedTransferEndsTheSweep)
{
    struct Case
    {
        const char* fault; // counted from the sweep's first transfer
        int goodPoints;    // at most this many points measured
    };
    // Receives are every other submission: receive 5 is step 4's.
    const Case cases[] = {
        {"in_timeout=5", 4}, {"in_late=5", 4}, {"in_short=5", 4}, {"in_stall=5", 4},
        {"out_stall=3", 2},  {"out_timeout=6", 5}, {"unplug_at=9", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        ASSERT_EQ(emu->reset(("KV7100_EMU_SPEED=0\nKV7100_EMU_STRICT=1\n" + Config()).c_str()), 0);
        const int h = Open();
        ASSERT_EQ(h, 0);
        const int points = 40;
        Setup(h, 1e9, 2e9, points, false, false, 1, 0);
        ASSERT_EQ(vnaReconfigure(h), vnaNoError);
        ASSERT_EQ(emu->inject(c.fault), 0);
        const double clock = Get(0, "clock_us");
        Outputs o(points);
        ASSERT_EQ(sweeptest::Begin(h, o), vnaNoError);
        int f = 0, r = 0;
        while (Get(-1, "in_flight") != 0 || Get(0, "captures") < 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(vnaGetSweepStatus(h, &f, &r), vnaNoError);
        EXPECT_LE(f, c.goodPoints);
        EXPECT_EQ(r, 0);
        EXPECT_EQ(vnaFinishSweep(h), vnaTransferFailed);
        // Within one time-out of the emulator's clock, and nothing measured
        // past the counter.
        EXPECT_LE(Get(0, "clock_us") - clock, 2.1e6);
        for (int i = f; i < points; ++i)
            ASSERT_EQ(o(1)[i], kUnwritten) << i;
        for (int i = 0; i < f; ++i)
            ASSERT_LT(std::abs(o(1)[i] - 1.0), 1e-4) << i; // an open
        EXPECT_LT(Get(0, "captures"), 12);
        EXPECT_EQ(sweeptest::Begin(h, o), vnaTransferFailed);
        EXPECT_EQ(sweeptest::GetSweep(h, o), vnaTransferFailed);
        EXPECT_EQ(vnaReconfigure(h), vnaTransferFailed);
        EXPECT_EQ(vnaGetSweepStatus(h, &f, &r), vnaSweepStateConflict);
        EXPECT_EQ(vnaCloseDevice(h), vnaNoError);
    }
}

// Diagnostics and status from other threads while sweeps start and end
// (run under the thread sanitizer too).
TEST_F(DeviceTest, OtherThreadsPollWhileSweepsRun)
{
    const int h = Open();
    Setup(h, 1e9, 20e9, 51, true, true);
    ASSERT_EQ(vnaReconfigure(h), vnaNoError);
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::atomic<long> polls{0};
    auto poll = [&] {
        while (!stop.load()) {
            double w = 0, t = 0, fan = 0;
            unsigned s = 0;
            if (vnaGetDiagnostics(h, &w, &t, &fan, &s) != vnaNoError || t != 40.0)
                ++bad;
            int f = 0, r = 0;
            const VNAStatusCode st = vnaGetSweepStatus(h, &f, &r);
            if (st != vnaNoError && st != vnaSweepStateConflict)
                ++bad;
            ++polls;
        }
    };
    std::thread a(poll), b(poll);
    for (int i = 0; i < 20; ++i) {
        Outputs o(51);
        ASSERT_EQ(sweeptest::GetSweep(h, o), vnaNoError);
        ASSERT_LT(std::abs(o(1)[50] - 1.0), 1e-4);
    }
    stop = true;
    a.join();
    b.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_GT(polls.load(), 0);
}

class LargestPlan : public DeviceTest
{
protected:
    std::string MoreConfig() const override { return "KV7100_EMU_LOG_LIMIT=0\n"; }
};

TEST_F(LargestPlan, FourStepsBothPortsAt64001Points)
{
    const int h = Open();
    Setup(h, 40e6, 40e9, 64001, true, true);
    ASSERT_EQ(vnaReconfigure(h), vnaNoError);
    Outputs o(64001, 0x000F);
    ASSERT_EQ(sweeptest::Begin(h, o), vnaNoError);
    ExpectFinalCounters(h, 64001, 64001);
    EXPECT_EQ(vnaFinishSweep(h), vnaNoError);
    EXPECT_EQ(Get(0, "captures"), 512008 + 0.0);
    EXPECT_LT(std::abs(o(1)[64000] - 1.0), 1e-4);
    EXPECT_LT(std::abs(o(4)[64000] - 1.0), 1e-4);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SANITIZED 1
#endif
#endif

// Out of memory while the largest plan is built: -9 and no plan at all, in a
// child process whose address space is too small for it.
TEST_F(DeviceTest, PlanThatDoesNotFitIsRefusedWhole)
{
#ifdef SANITIZED
    GTEST_SKIP() << "the sanitizers' shadow memory needs an unlimited address space";
#else
    const int h = Open();
    Setup(h, 1e9, 2e9, 5);
    ASSERT_EQ(vnaReconfigure(h), vnaNoError);
    long vmKB = 0;
    {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line))
            if (line.compare(0, 7, "VmSize:") == 0)
                vmKB = std::stol(line.substr(8));
    }
    ASSERT_GT(vmKB, 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // 150 MB more than now; the plan needs about 280 MB.
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = rlim_t(vmKB + 150 * 1024) * 1024;
        int failures = 0;
        if (::setrlimit(RLIMIT_AS, &limit) != 0)
            ::_exit(100);
        Setup(h, 40e6, 40e9, 64001, true, true);
        failures |= vnaReconfigure(h) == vnaNotAllowed ? 0 : 1;
        Outputs none(0, 0);
        failures |= sweeptest::Begin(h, none) == vnaNotAllowed ? 0 : 2;
        // A plan that fits is built as usual afterwards.
        Setup(h, 1e9, 2e9, 5);
        failures |= vnaReconfigure(h) == vnaNoError ? 0 : 4;
        failures |= sweeptest::GetSweep(h, none) == vnaNoError ? 0 : 8;
        ::_exit(failures);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

} // namespace
