// The demo device: identity, the compiled-in file, resampling, outputs and
// the simulated sweep timing on a test clock.
#include "vna_device.h"
#include "vna_device_test_peer.h"

#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <complex>
#include <vector>

#include <gtest/gtest.h>

#include "device_test_support.h"
#include "interpolation.h"
#include "kvemu_client.h"
#include "touchstone.h"

namespace {

using cd = std::complex<double>;
using namespace devtest;

const char* const kResource = ":/resources/BFCQ-2702+_Plus25DegC_Unit5_.s2p";

// freqs[i] is the frequency of point i in data.
struct FileData {
    QVector<double> freqs;
    SParameters data;
};

// The compiled-in file as the Touchstone reader gives it.
FileData ReadResource()
{
    VNADevice registers;
    registers.ConnectDemo();  // registers the resource
    FileData f;
    QString error;
    EXPECT_TRUE(LoadS2PFile(QString::fromLatin1(kResource), false, f.freqs, f.data, error)) << error.toStdString();
    return f;
}

// The demo makes no library call: the emulated instrument sees nothing.
class DemoTest : public kvemu::EmulatorTest {
protected:
    void SetUp() override
    {
        kvemu::EmulatorTest::SetUp();
        // The device gets the simulated clock before it connects, so no test waits in real time.
        VNADeviceTestPeer::UseClock(d, clock);
        ASSERT_TRUE(d.ConnectDemo());
    }
    void TearDown() override
    {
        // Runs after each test of this fixture, so a new test is held to it as well.
        EXPECT_EQ(kvemu::Get(0, "commands"), 0) << "no library call in demo mode";
        kvemu::EmulatorTest::TearDown();
    }

    // Declared before the device and therefore destroyed after it, so the device does not outlive
    // the clock it was given.
    FakeDemoClock clock;
    VNADevice d;
};

TEST(DemoResource, IsAPassiveReciprocalTwoPortOnALinearGrid)
{
    const FileData f = ReadResource();
    // Point i lies at (i + 1) x 25 MHz, which makes 1640 x 25 MHz = 41 GHz the last one. The
    // resampling test builds its sweeps on this spacing.
    ASSERT_EQ(f.freqs.size(), 1640);
    EXPECT_EQ(f.freqs.front(), 25e6);
    EXPECT_EQ(f.freqs.back(), 41e9);
    ASSERT_TRUE(f.data.ValidSize());
    ASSERT_EQ(f.data.Size(), 1640);
    for (int i = 0; i < f.data.Size(); ++i) {
        const double s11 = std::norm(f.data.S11[i]), s21 = std::norm(f.data.S21[i]);
        const double s12 = std::norm(f.data.S12[i]), s22 = std::norm(f.data.S22[i]);
        // norm() is the squared magnitude, so the sum is the share of the incoming power that
        // leaves through both ports. More than 1 would mean gain.
        ASSERT_LE(s11 + s21, 1.0) << i;
        ASSERT_LE(s22 + s12, 1.0) << i;
        ASSERT_EQ(f.data.S21[i], f.data.S12[i]) << i;
    }
    // A band-pass filter: low loss inside the band, high outside it.
    const int centre = f.freqs.indexOf(27e9), below = f.freqs.indexOf(10e9);
    // 0.8 corresponds to a loss of about 1.9 dB, and the 1e-3 below to one of 60 dB.
    EXPECT_GT(std::abs(f.data.S21[centre]), 0.8);
    EXPECT_LT(std::abs(f.data.S21[below]), 1e-3);

    QFile raw(QString::fromLatin1(kResource));
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QByteArray head = raw.read(400);
    EXPECT_TRUE(head.startsWith('!'));
    EXPECT_TRUE(head.contains("not a measurement"));
    EXPECT_TRUE(head.contains("# Hz S DB R 50.0"));
}

TEST_F(DemoTest, Identity)
{
    EXPECT_TRUE(d.Connected());
    EXPECT_TRUE(d.IsDemoMode());
    EXPECT_EQ(d.GetSerialNumber(), 20000001);
    EXPECT_EQ(d.GetFirmwareVersion(), 3);
    EXPECT_EQ(d.GetDeviceName(), "KV7100");
    EXPECT_EQ(d.Handle(), -1);
    // Generator and abort calls have to be accepted in demo mode; TearDown() checks that they send
    // no command.
    d.SetGenerator(0, 1e9, 10);
    d.AbortSweep();
    EXPECT_TRUE(d.Disconnect());
    EXPECT_FALSE(d.Connected());
    EXPECT_FALSE(d.IsDemoMode());
}

TEST_F(DemoTest, ConnectReadsTheFileOnceAndAgainAfterDisconnect)
{
    // The test needs a file it can delete, which a compiled-in resource does not allow, so it
    // works on a copy.
    QTemporaryDir dir;
    const QString copy = dir.filePath("demo.s2p");
    ASSERT_TRUE(QFile::copy(QString::fromLatin1(kResource), copy));

    VNADevice other;
    VNADeviceTestPeer::SetDemoFile(other, copy);
    ASSERT_TRUE(other.ConnectDemo());
    ASSERT_TRUE(QFile::remove(copy));
    EXPECT_TRUE(other.ConnectDemo()) << "already connected: the file is not read again";
    EXPECT_EQ(VNADeviceTestPeer::DemoFreqs(other).size(), 1640);
    EXPECT_TRUE(other.Disconnect());
    EXPECT_FALSE(other.ConnectDemo()) << "the file is gone";
    // A failed connection leaves the device neither connected nor in demo mode.
    EXPECT_FALSE(other.Connected());
    EXPECT_FALSE(other.IsDemoMode());
}

TEST_F(DemoTest, ReconnectingGivesTheSameData)
{
    ASSERT_TRUE(d.Configure(Stim(1e9, 40e9, 201), true, true, true, false, false, false));
    const SParametersRaw first = d.GetSweep();
    ASSERT_TRUE(d.Disconnect());
    ASSERT_TRUE(d.ConnectDemo()) << "a second demo connection reads the file afresh";
    EXPECT_EQ(VNADeviceTestPeer::DemoFreqs(d).size(), 1640);
    ASSERT_TRUE(d.Configure(Stim(1e9, 40e9, 201), true, true, true, false, false, false));
    const SParametersRaw second = d.GetSweep();
    // The same file and stimulus go through the same calculation, so the values are compared
    // exactly.
    EXPECT_EQ(first.S11, second.S11);
    EXPECT_EQ(first.S21, second.S21);
    EXPECT_EQ(first.S22, second.S22);
}

TEST_F(DemoTest, ResamplingOnAndOffTheFileGrid)
{
    const FileData f = ReadResource();
    // Pointers to members let one loop body cover all four parameters.
    const CplxVector SParameters::*params[] = {&SParameters::S11, &SParameters::S21, &SParameters::S12,
                                               &SParameters::S22};
    // On the grid: the file itself.
    ASSERT_TRUE(d.Configure(Stim(25e6, 41e9, 1640), true, true, true, false, false, false));
    SParametersRaw on = d.GetSweep();
    const SParameters onS = on.ToSParam();
    for (auto p : params)
        for (int i = 0; i < 1640; ++i)
            ASSERT_LT(std::abs((onS.*p)[i] - (f.data.*p)[i]), 1e-12 * std::max(1.0, std::abs((f.data.*p)[i])))
                << i;
    // In demo mode the normal and the HDR vectors carry the same values.
    EXPECT_EQ(on.S11, on.S11HDR);
    EXPECT_EQ(on.S21, on.S21HDR);
    EXPECT_EQ(on.S12, on.S12HDR);
    EXPECT_EQ(on.S22, on.S22HDR);

    // Half-way between file points: the polar interpolation of the two neighbours.
    ASSERT_TRUE(d.Configure(Stim(37.5e6, 37.5e6 + 99 * 25e6, 100), true, true, true, false, false, false));
    // Point i lies at 37.5 MHz + i x 25 MHz, midway between file points i and i + 1, hence the
    // fraction of 0.5 below.
    const SParameters mid = d.GetSweep().ToSParam();
    for (auto p : params)
        for (int i = 0; i < 100; ++i)
            ASSERT_LT(std::abs((mid.*p)[i] - InterpolateCplx((f.data.*p)[i], (f.data.*p)[i + 1], 0.5)), 1e-12) << i;

    // Outside 25 MHz .. 41 GHz the end values hold.
    ASSERT_TRUE(d.Configure(Stim(0, 50e9, 3), true, true, true, false, false, false));
    // The three points are 0, 25 and 50 GHz; the first and last lie outside the file, and only
    // these two are compared.
    const SParameters ends = d.GetSweep().ToSParam();
    for (auto p : params) {
        EXPECT_EQ((ends.*p)[0], (f.data.*p).front());
        EXPECT_EQ((ends.*p)[2], (f.data.*p).back());
    }
}

TEST_F(DemoTest, OutputsFollowThePortFlagsAndReceiversAreUntouched)
{
    for (int ports = 0; ports <= 3; ++ports) {
        // Bit 0 stands for port 1 and bit 1 for port 2, so the loop covers neither port, each one
        // alone, and both.
        const bool p1 = ports & 1, p2 = ports & 2;
        SCOPED_TRACE(ports);
        ASSERT_TRUE(d.Configure(Stim(20e9, 30e9, 11), true, p1, p2, false, false, false));
        // Each way of fetching data gets its own set filled with sentinels, so a vector that was
        // not written can be recognised.
        SParametersRaw inc = Sentinels(11), blocking = Sentinels(11), recv = Sentinels(11);
        d.StartSweep(inc);
        d.FinishSweep();
        d.GetSweep(blocking);
        d.GetRecievers(recv);
        // S11 and S21 go with port 1, S12 and S22 with port 2. A port that is off leaves its four
        // vectors as the caller filled them, and this holds for GetRecievers() too.
        for (const SParametersRaw* raw : {&inc, &blocking, &recv}) {
            for (const CplxVector* v : {&raw->S11, &raw->S21, &raw->S11HDR, &raw->S21HDR})
                EXPECT_EQ(AllSentinel(*v), !p1);
            for (const CplxVector* v : {&raw->S12, &raw->S22, &raw->S12HDR, &raw->S22HDR})
                EXPECT_EQ(AllSentinel(*v), !p2);
            for (const CplxVector* v : {&raw->a1Fwd, &raw->a2Fwd, &raw->b1Fwd, &raw->b2Fwd, &raw->a1Rev,
                                        &raw->a2Rev, &raw->b1Rev, &raw->b2Rev})
                EXPECT_TRUE(AllSentinel(*v));
        }
    }
}

TEST(DemoSweepTime, PerDirection)
{
    // Whole milliseconds for one direction: 201 points take 70, while two points or fewer take 0
    // and end at once.
    const std::pair<int, qint64> cases[] = {{1601, 557}, {201, 70}, {3, 1}, {2, 0}, {1, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(VNADevice::DemoSweepTime(c.first), c.second) << c.first;
}

// One poll: the simulated time in milliseconds, the points reported for each direction and the
// overall progress.
struct Update {
    qint64 t;
    int fwd, rev;
    double percent;
};

// Polls every 16 ms of simulated time until the sweep reports 100 %.
std::vector<Update> Poll(VNADevice& d, FakeDemoClock& clock)
{
    std::vector<Update> seen;
    // The limit of 1000 polls, or 16 s of simulated time, turns a sweep that never reaches 100 %
    // into a failed test and not an endless loop.
    for (int guard = 0; guard < 1000; ++guard) {
        // The -1 values show up in the checks if GetSweepUpdate() leaves a field unwritten.
        Update u{clock.now, -1, -1, -1};
        d.GetSweepUpdate(u.fwd, u.rev, u.percent);
        seen.push_back(u);
        if (u.percent >= 100.0)
            break;
        // Comes after the exit check, so the clock still stands at the time of the last poll when
        // the loop ends.
        clock.Advance(16);
    }
    return seen;
}

TEST_F(DemoTest, TwoPortSweepRunsForwardThenReverse)
{
    ASSERT_TRUE(d.Configure(Stim(1e9, 40e9, 201), true, true, true, false, false, false));
    SParametersRaw raw = Sentinels(201);
    d.StartSweep(raw);
    const auto seen = Poll(d, clock);
    double last = 0;
    for (const Update& u : seen) {
        SCOPED_TRACE(u.t);
        EXPECT_GE(u.percent, last);
        last = u.percent;
        if (u.t < 70) {
            EXPECT_EQ(u.rev, 0);
            // Progress is linear in time and truncated: at 16 ms it is int(16 x 201 / 70) = 45
            // points.
            EXPECT_EQ(u.fwd, int(u.t * 201 / 70));
        } else {
            EXPECT_EQ(u.fwd, 201);
        }
    }
    // The forward pass ends at the first query from 70 ms (80), the reverse
    // one 70 ms after that.
    EXPECT_EQ(seen.back().t, 160);
    EXPECT_EQ(seen.back().rev, 201);
    const Update& reverse = seen[6];  // 96 ms: 16 ms into the reverse pass
    // The reverse pass counts from the query at 80 ms that noticed the end of the forward pass,
    // not from 70 ms.
    EXPECT_EQ(reverse.rev, int(16 * 201 / 70));
    d.FinishSweep();
    // The polls have already seen both passes end, so FinishSweep() has nothing left to wait for.
    EXPECT_EQ(clock.slept, 0);
}

TEST_F(DemoTest, PortTwoOnlySweepWaitsOutTheForwardPass)
{
    ASSERT_TRUE(d.Configure(Stim(1e9, 40e9, 201), true, false, true, false, false, false));
    SParametersRaw raw = Sentinels(201);
    d.StartSweep(raw);
    const auto seen = Poll(d, clock);
    for (const Update& u : seen) {
        SCOPED_TRACE(u.t);
        // With port 1 off the forward count is reported as complete from the start, yet that pass
        // still takes its 70 ms. The progress therefore stays at 0 up to the poll at 64 ms.
        EXPECT_EQ(u.fwd, 201);
        if (u.t <= 64) {
            EXPECT_EQ(u.percent, 0.0);
        }
    }
    EXPECT_EQ(seen.back().t, 160);
    // The last poll but one, at 144 ms, falls into the reverse pass and has to show progress
    // already.
    EXPECT_GT(seen[seen.size() - 2].percent, 0.0);
}

TEST_F(DemoTest, PortOneOnlySweepEndsWithTheForwardPass)
{
    ASSERT_TRUE(d.Configure(Stim(1e9, 40e9, 201), true, true, false, false, false, false));
    SParametersRaw raw = Sentinels(201);
    d.StartSweep(raw);
    const auto seen = Poll(d, clock);
    // 80 ms is the first poll at or after the 70 ms of the forward pass.
    EXPECT_EQ(seen.back().t, 80) << "one pass";
    // With port 2 off the reverse count is complete from the first poll on.
    for (const Update& u : seen)
        EXPECT_EQ(u.rev, 201);
    d.FinishSweep();
    EXPECT_EQ(clock.slept, 0);

    // Finishing right away waits one pass, not two.
    clock.now = 0;
    d.StartSweep(raw);
    clock.Advance(30);
    d.FinishSweep();
    // 70 - 30 = 40 ms of the forward pass remain; a second pass would add another 70.
    EXPECT_EQ(clock.slept, 40);
}

TEST_F(DemoTest, TwoPointSweepIsCompleteAtTheFirstQuery)
{
    ASSERT_TRUE(d.Configure(Stim(1e9, 2e9, 2), true, true, true, false, false, false));
    SParametersRaw raw = Sentinels(2);
    d.StartSweep(raw);
    int fwd = 0, rev = 0;
    double percent = 0;
    // Each pass of a two-point sweep takes 0 ms, so a single query without any advance of the
    // clock ends both.
    d.GetSweepUpdate(fwd, rev, percent);
    EXPECT_EQ(fwd, 2);
    EXPECT_EQ(rev, 2);
    EXPECT_EQ(percent, 100.0);
}

TEST_F(DemoTest, FinishWaitsOutTheRestAndGetSweepTakesNoTime)
{
    ASSERT_TRUE(d.Configure(Stim(1e9, 40e9, 201), true, true, true, false, false, false));
    SParametersRaw raw = Sentinels(201);
    d.StartSweep(raw);
    clock.Advance(30);
    d.FinishSweep();
    // The first pass still has 70 - 30 = 40 ms to go.
    EXPECT_EQ(clock.slept, 40 + 70) << "the rest of the forward pass and the whole reverse pass";
    int fwd = 0, rev = 0;
    double percent = 0;
    d.GetSweepUpdate(fwd, rev, percent);
    EXPECT_EQ(percent, 100.0);

    // Finishing during the reverse pass waits out only its rest.
    clock.slept = 0;
    d.StartSweep(raw);
    clock.Advance(75);
    // This query at 75 ms notices the end of the forward pass and starts the reverse one. After 20
    // ms more, 70 - 20 = 50 ms are left for FinishSweep().
    d.GetSweepUpdate(fwd, rev, percent);
    ASSERT_EQ(fwd, 201);
    clock.Advance(20);
    d.FinishSweep();
    EXPECT_EQ(clock.slept, 50);

    // The blocking calls hand over a whole sweep without simulating its duration, so neither the
    // time nor the sleep count may move.
    const qint64 before = clock.now;
    clock.sleeps = 0;
    d.GetSweep(raw);
    d.GetRecievers(raw);
    EXPECT_EQ(clock.now, before);
    EXPECT_EQ(clock.sleeps, 0);
}

} // namespace
