// The measurement thread and the fan policy against the emulated instrument
// (and the demo device), without a window.
#include "acquisition_core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include <QCoreApplication>

#include "error_queue.h"
#include "kvemu_client.h"
#include "mutex_locker.h"
#include "spin_event_loop.h"
#include "vna_channel.h"
#include "vna_meas.h"

namespace {

using kvemu::Get;

// The decoded command log from command `from` on, one letter per operation
// of interest: C a sweep configuration, D a diagnostics read.
std::string Events(long from)
{
    // Lines are cut at newlines; a last line without one moves pos to the end of the log, which
    // ends the loop. Lines of other operations leave no letter, so the result shows just the order
    // of C and D.
    std::string events;
    const std::string log = kvemu::CommandLog(0);
    size_t pos = 0;
    while (pos < log.size()) {
        const size_t end = log.find('\n', pos);
        const std::string line = log.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? log.size() : end + 1;
        long index = -1;
        // A line without a command number, or one numbered below `from`, is skipped, so commands
        // sent before the caller read the count stay out of the result.
        if (std::sscanf(line.c_str(), "cmd %ld:", &index) != 1 || index < from)
            continue;
        if (line.find("acquisition-type") != std::string::npos)
            events += 'C';
        else if (line.find("status-request") != std::string::npos)
            events += 'D';
    }
    return events;
}

// Counts what the thread tells the GUI thread.
struct SignalCounts {
    // The connections use context as receiver, which lives in the thread that builds this object.
    // A signal emitted by the measurement thread is therefore queued, and its lambda runs in the
    // test's thread while the event loop turns. That is why the counters are plain ints without a
    // lock, and why a test must spin before it reads them.
    explicit SignalCounts(AcquisitionCore& core)
    {
        QObject::connect(&core, &AcquisitionCore::updateSweepModeSignal, &context, [this] { ++sweepMode; });
        QObject::connect(&core, &AcquisitionCore::updateStatusBarStimulusSignal, &context,
                         [this] { ++stimulus; });
        QObject::connect(&core, &AcquisitionCore::updateDiagnosticsSignal, &context,
                         [this](double, double, double, int) { ++diagnostics; });
        QObject::connect(&core, &AcquisitionCore::updateSweepProgressSignal, &context,
                         [this](double) { ++progress; });
        QObject::connect(&core, &AcquisitionCore::updateSweepProgressBarVisibilitySignal, &context,
                         [this](bool visible) { barVisible = visible ? 1 : 0; });
        QObject::connect(&core, &AcquisitionCore::statusBarMessageSignal, &context,
                         [this](const QString& text) { messages << text; });
    }
    // Its destruction drops the connections and the calls still queued for it, so no lambda runs
    // on a counter object that is gone.
    QObject context;
    int sweepMode = 0;
    int stimulus = 0;
    int diagnostics = 0;
    int progress = 0;
    // Holds the last visibility signalled; -1 means that no such signal arrived. A test that
    // expects 0 thus requires an explicit hide, not mere silence.
    int barVisible = -1;
    QStringList messages;
};

// Shared setup for the thread tests: the emulator is configured by Config() and the core is built
// unconnected. A test connects the device, adds traces and stimulus, and starts the thread last,
// because the helpers write channel data without telling a running thread.
class MeasThreadTest : public kvemu::EmulatorTest {
protected:
    std::string Config() const override
    {
        // FanPolicy appends this same text to its own reset string, so a change here also changes
        // the instrument that test runs against.
        return "KV7100_EMU_DEVICES=10000001\nKV7100_EMU_ERRORS=ideal\nKV7100_EMU_NOISE=0\n";
    }

    void SetUp() override
    {
        kvemu::EmulatorTest::SetUp();
        SysErr::ClearErrors();
    }

    void TearDown() override
    {
        // The order matters: the thread is stopped before the device it sweeps with is
        // disconnected, and the emulator is torn down last. This also runs after a failed ASSERT,
        // when the thread may still be sweeping; after a test that has stopped it, the second stop
        // does nothing.
        core.MeasStop();
        core.device.Disconnect();
        SysErr::ClearErrors();
        kvemu::EmulatorTest::TearDown();
    }

    VNATrace* AddTrace(int channel, VNATraceMeas meas)
    {
        // InternalCreateTrace returns the slot through this reference. The mapper entry needs that
        // slot, and setting the trace's channel does not create the entry, so SetPos is called
        // separately with the channel's next free position.
        int index = -1;
        VNATrace* t = core.InternalCreateTrace(index);
        t->SetChannel(channel);
        t->SetMeas(meas);
        core.traceChannelMapper.SetPos(channel, core.traceChannelMapper.GetNextAvailablePos(channel), index);
        return t;
    }

    void SetStimulus(int channel, int points, double ifbw)
    {
        // Written straight into the channel, without stimulusUpdated(), so callers do this while
        // the thread is stopped. Points and IF bandwidth together decide how the sweep runs: 21
        // points at 1 kHz give 21 x 2 / 1000 = 0.042 s, which is polled.
        VNAStimulus& s = core.channels[channel]->Stimulus;
        s.StartFreq = 1e9;
        s.StopFreq = 2e9;
        s.SweepPoints = points;
        s.IFBW = ifbw;
    }

    // Polled by the tests while the thread runs, since the thread itself moves a finished single
    // sweep to Hold.
    VNASweepMode::Mode Mode(int channel) const { return core.channels[channel]->TriggerMode.GetMode(); }

    // One single sweep of channel 0, run to its end in hold with its signals
    // delivered to counts.
    void SingleSweep(SignalCounts& counts)
    {
        // The mode is set before the start so that the first pass already finds a single sweep to
        // do. The wait needs both conditions: the mode changes in the thread, while its signal
        // arrives later through the event loop. A failed ASSERT leaves just this helper, not the
        // calling test.
        core.channels[0]->TriggerMode.SetMode(VNASweepMode::Single);
        core.MeasStart();
        ASSERT_TRUE(spin::Until([&] { return Mode(0) == VNASweepMode::Hold && counts.sweepMode == 1; }));
        core.MeasStop();
        // Delivers what was still queued when the thread stopped, so a surplus sweep mode signal
        // shows up in the caller's count.
        spin::For(20);
    }

    AcquisitionCore core;
};

TEST_F(MeasThreadTest, ContinuousChannelsAndTheirConfigurations)
{
    // One case of the table; pattern is compared as a prefix because the number of sweeps
    // completed before the stop varies.
    struct Row {
        const char* name;
        bool secondChannel;
        const char* pattern; // the start of the events after the first pass
    };
    const Row rows[] = {
        {"one channel: configured once, swept back to back", false, "CDDDDDD"},
        {"two channels: configured before every sweep", true, "CDCDCDCD"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(core.device.Connect());
        AddTrace(0, VNATraceMeasS11);
        SetStimulus(0, 3, 100e3);
        // Written in both rows, so the result does not depend on the channel's default state.
        core.channels[1]->Enabled = row.secondChannel;
        if (row.secondChannel) {
            AddTrace(1, VNATraceMeasS21);
            SetStimulus(1, 5, 100e3);
        }
        // Read after connecting and before starting, which keeps the commands of the connection
        // out of the events.
        const long from = Get(0, "commands");
        SignalCounts counts(core);
        core.MeasStart();
        // The patterns hold six and four D, so eight diagnostics signals leave some slack before
        // the comparison.
        ASSERT_TRUE(spin::Until([&] { return counts.diagnostics >= 8; }));
        core.MeasStop();
        const std::string events = Events(from);
        EXPECT_EQ(events.substr(0, std::strlen(row.pattern)), row.pattern) << events;
        if (!row.secondChannel) {
            // The prefix covers seven events; this check extends to the whole run, so a late
            // second configuration of a lone channel fails as well.
            EXPECT_EQ(std::count(events.begin(), events.end(), 'C'), 1) << events;
        }
        // The core is shared by the rows, so the traces and mapper entries of this one must go
        // before the next adds its own. The list holds plain pointers, hence the delete before the
        // clear, and the thread is already stopped.
        core.device.Disconnect();
        qDeleteAll(core.traces);
        core.traces.clear();
        core.traceChannelMapper.Clear();
    }
}

TEST_F(MeasThreadTest, SweepKindAndProgressBarFollowTheEstimate)
{
    // The estimate is points x 2 / IF bandwidth.
    struct Row {
        int points;
        double ifbw;
        bool polled;
        bool bar;
    };
    // The rows sit on both sides of two limits. At 10 x 2 / 10000 = 0.002 s the sweep is still one
    // blocking call and at 0.0022 s it is polled; at 500 x 2 / 1000 = 1.0 s the bar is shown and
    // at 0.998 s it is not.
    const Row rows[] = {
        {10, 10e3, false, false},    // 0.002 s: one blocking call
        {11, 10e3, true, false},     // 0.0022 s
        {9, 10e3, false, false},     // 0.0018 s
        {500, 1e3, true, true},      // 1.0 s
        {499, 1e3, true, false},     // 0.998 s
    };
    ASSERT_TRUE(core.device.Connect());
    AddTrace(0, VNATraceMeasS11);
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.points << " points at " << row.ifbw << " Hz");
        SetStimulus(0, row.points, row.ifbw);
        // A fresh object per row, because SingleSweep waits for the sweep mode count to be exactly
        // 1; counts carried over would keep it waiting until the hang guard.
        SignalCounts counts(core);
        SingleSweep(counts);
        // Progress signals come from the polled path alone, so their presence tells which kind of
        // sweep ran.
        EXPECT_EQ(counts.progress > 0, row.polled);
        EXPECT_EQ(counts.barVisible, row.bar ? 1 : 0);
        EXPECT_EQ(counts.sweepMode, 1);
        MutexLocker lock(core.traceMutex);
        EXPECT_EQ(core.traces[0]->y.size(), row.points);
    }
}

TEST_F(MeasThreadTest, PortTwoOnlyChannelSweepsPortTwoAlone)
{
    ASSERT_TRUE(core.device.Connect());
    AddTrace(0, VNATraceMeasS22);
    SetStimulus(0, 21, 1e3); // polled
    core.channels[0]->TriggerMode.SetMode(VNASweepMode::Single);
    // Steps are numbered across the emulator's run, so the sweep's own steps start at the count
    // taken here.
    const long firstStep = kvemu::StepCount(0);
    core.MeasStart();
    ASSERT_TRUE(spin::Until([&] { return Mode(0) == VNASweepMode::Hold; }));
    core.MeasStop();
    const long steps = kvemu::StepCount(0) - firstStep;
    // Without this the loop below would pass on a sweep that made no steps.
    ASSERT_GT(steps, 0);
    for (long i = firstStep; i < firstStep + steps; ++i)
        EXPECT_EQ(kvemu::Step(0, i).port, 1) << "step " << i;
    // The forward position stays at 0 and the reverse position reaches all 21 points. Step()
    // counts ports from 0, so port 1 above is the instrument's second port.
    EXPECT_EQ(core.channels[0]->MeasAvg.fwdPos.load(), 0);
    EXPECT_EQ(core.channels[0]->MeasAvg.revPos.load(), 21);
}

// Needs neither emulator nor device: channelPortsEnabled() is asked directly on a core that was
// never connected.
TEST(ChannelPortsTest, PortsFollowTheTracesOwnChannelAndTwoPortCalibrations)
{
    struct Row {
        const char* name;
        std::vector<std::pair<int, VNATraceMeas>> traces; // channel, measurement
        VNACalType cal;                                   // SOL: none loaded
        bool port1, port2;
    };
    // S11 and S21 need port 1, S12 and S22 port 2. A channel without traces of its own falls back
    // to port 1, and a loaded two-port calibration asks for both ports even when S11 is the sole
    // trace.
    const Row rows[] = {
        {"no traces", {}, VNACalTypeSOL, true, false},
        {"S11", {{0, VNATraceMeasS11}}, VNACalTypeSOL, true, false},
        {"S21 and S22", {{0, VNATraceMeasS21}, {0, VNATraceMeasS22}}, VNACalTypeSOL, true, true},
        {"S12", {{0, VNATraceMeasS12}}, VNACalTypeSOL, false, true},
        {"another channel's S22", {{1, VNATraceMeasS22}}, VNACalTypeSOL, true, false},
        {"S11 with a two-port calibration", {{0, VNATraceMeasS11}}, VNACalTypeSOLT, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AcquisitionCore core;
        for (const auto& [channel, meas] : row.traces) {
            int index = -1;
            VNATrace* t = core.InternalCreateTrace(index);
            t->SetChannel(channel);
            t->SetMeas(meas);
            // The traces of a row share position 0. The "S21 and S22" row still expects both
            // ports, so the answer must come from the traces and not from separate mapper
            // positions.
            core.traceChannelMapper.SetPos(channel, 0, index);
        }
        // SOL stands for "no calibration" in the table, so the calibration is left unloaded there;
        // otherwise both the type and the loaded flag are set.
        if (row.cal != VNACalTypeSOL) {
            core.channels[0]->calibration.SetCalType(row.cal, 0);
            core.channels[0]->calibration.loaded = true;
        }
        bool port1 = false, port2 = false;
        core.channelPortsEnabled(0, port1, port2);
        EXPECT_EQ(port1, row.port1);
        EXPECT_EQ(port2, row.port2);
    }

    // A trace moved to another channel keeps its place in the mapper but is
    // computed from the new channel: that channel sweeps its port.
    AcquisitionCore core;
    int index = -1;
    VNATrace* moved = core.InternalCreateTrace(index);
    moved->SetMeas(VNATraceMeasS22);
    core.traceChannelMapper.SetPos(0, 0, index);
    moved->SetChannel(1);
    bool port1 = false, port2 = false;
    core.channelPortsEnabled(1, port1, port2);
    EXPECT_FALSE(port1);
    EXPECT_TRUE(port2);
    // Channel 0 still has the mapper entry but no trace computed from it, so it gets the same
    // answer as the "no traces" row.
    core.channelPortsEnabled(0, port1, port2);
    EXPECT_TRUE(port1);
    EXPECT_FALSE(port2);
}

TEST_F(MeasThreadTest, StimulusChangeAbortsALongSingleSweepWhichEndsInHold)
{
    // The emulator must take real time here: 201 x 2 / 100 = 4.02 s leaves room to change the
    // stimulus in the middle of the sweep.
    ASSERT_EQ(emu->set(-1, "speed", 1), 0);
    ASSERT_TRUE(core.device.Connect());
    AddTrace(0, VNATraceMeasS21);
    SetStimulus(0, 201, 100); // about four seconds
    core.channels[0]->TriggerMode.SetMode(VNASweepMode::Single);
    SignalCounts counts(core);
    core.MeasStart();
    // Two progress signals prove that the sweep is under way, and the mode check after them that
    // it has not ended yet.
    ASSERT_TRUE(spin::Until([&] { return counts.progress >= 2; }));
    ASSERT_EQ(Mode(0), VNASweepMode::Single);
    core.stimulusUpdated();
    ASSERT_TRUE(spin::Until([&] { return Mode(0) == VNASweepMode::Hold; }));
    // Gives queued signals time to arrive, so the exact counts below would also reveal a surplus
    // one.
    spin::For(50);
    EXPECT_EQ(counts.sweepMode, 1);
    // The aborted sweep still reads the diagnostics once, unlike a sweep that fails on a lost
    // instrument, where the count stays 0.
    EXPECT_EQ(counts.diagnostics, 1);
    // Both the raw and the averaged set are back at position 0: the points taken before the abort
    // are not kept as the start of a later sweep.
    for (const SParametersRaw* set : {&core.channels[0]->MeasRaw, &core.channels[0]->MeasAvg}) {
        EXPECT_EQ(set->fwdPos.load(), 0);
        EXPECT_EQ(set->revPos.load(), 0);
    }
    // The abort must leave no transfer pending on the instrument.
    EXPECT_EQ(Get(-1, "in_flight"), 0);
    // The reconfiguration runs at the next pass.
    ASSERT_TRUE(spin::Until([&] { return counts.stimulus == 2; }));
    core.MeasStop();
}

TEST_F(MeasThreadTest, NothingToSweepSendsNothingAfterTheFirstPass)
{
    ASSERT_TRUE(core.device.Connect());
    AddTrace(0, VNATraceMeasS11);
    // With Hold there is no sweep to do, yet the first pass still signals the stimulus; the test
    // uses that signal to know when the pass has been made.
    core.channels[0]->TriggerMode.SetMode(VNASweepMode::Hold);
    SignalCounts counts(core);
    core.MeasStart();
    ASSERT_TRUE(spin::Until([&] { return counts.stimulus == 1; }));
    // Taken after the first pass, whose own commands are allowed; from here on the count must
    // stand still.
    const double commands = Get(0, "commands");
    spin::For(200);
    EXPECT_EQ(Get(0, "commands"), commands);
    EXPECT_EQ(counts.diagnostics, 0);
}

TEST_F(MeasThreadTest, StartAndStopAreIdempotentAndNeedADevice)
{
    // Without a connected device MeasStart() returns with no thread created, and the stop that
    // follows must cope with that.
    core.MeasStart();
    EXPECT_FALSE(core.measThread.joinable()) << "not connected";
    EXPECT_FALSE(core.measRunning.load());
    core.MeasStop();

    ASSERT_TRUE(core.device.Connect());
    core.MeasStart();
    ASSERT_TRUE(core.measThread.joinable());
    // An unchanged id shows that the second start kept the running thread. Assigning a new
    // std::thread over a joinable one would terminate the program.
    const std::thread::id first = core.measThread.get_id();
    core.MeasStart();
    EXPECT_EQ(core.measThread.get_id(), first);
    core.MeasStop();
    EXPECT_FALSE(core.measThread.joinable());
    EXPECT_FALSE(core.measRunning.load());
    core.MeasStop();
}

TEST_F(MeasThreadTest, LostInstrumentIsReportedOnceAndPublishesNothing)
{
    struct Row {
        const char* name;
        VNASweepMode::Mode mode;
        int points;
        double ifbw;
        const char* fault; // null: unplugged
    };
    // The rows combine both modes and both kinds of sweep: 21 points at 1 kHz take 0.042 s and are
    // polled, 3 points at 100 kHz take 0.00006 s and are one blocking call.
    const Row rows[] = {
        {"unplugged, continuous, polled", VNASweepMode::Continuous, 21, 1e3, nullptr},
        {"unplugged, single, blocking", VNASweepMode::Single, 3, 100e3, nullptr},
        {"stalled transfer, continuous, polled", VNASweepMode::Continuous, 21, 1e3, "in_stall=1"},
        {"timed-out transfer, single, polled", VNASweepMode::Single, 21, 1e3, "in_timeout=1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Gives each row a fresh instrument, since the row before left it unplugged or with a
        // fault injected.
        ASSERT_EQ(emu->reset("KV7100_EMU_SPEED=0\nKV7100_EMU_DEVICES=10000001\n"), 0);
        SysErr::ClearErrors();
        // A core per row, so neither the mode nor the averaged data of an earlier failure can
        // influence the next one. The fixture's own core stays unconnected in this test.
        AcquisitionCore lost;
        ASSERT_TRUE(lost.device.Connect());
        int index = -1;
        lost.InternalCreateTrace(index);
        lost.channels[0]->Stimulus.SweepPoints = row.points;
        lost.channels[0]->Stimulus.IFBW = row.ifbw;
        lost.channels[0]->TriggerMode.SetMode(row.mode);
        SignalCounts counts(lost);
        // The fault comes after Connect(), which must succeed, and before MeasStart(), so the
        // first sweep already meets it.
        if (row.fault)
            ASSERT_EQ(emu->inject(row.fault), 0);
        else
            ASSERT_EQ(emu->unplug(0), 0);
        lost.MeasStart();
        ASSERT_TRUE(spin::Until([&] { return !counts.messages.isEmpty(); }));
        // Retried meanwhile (continuous), yet reported once.
        spin::For(200);
        lost.MeasStop();
        ASSERT_EQ(counts.messages.size(), 1);
        EXPECT_FALSE(counts.messages[0].isEmpty());
        ASSERT_EQ(SysErr::GetErrorCount(), 1);
        // The error queue gets the same text as the status bar, behind the code and its standard
        // text.
        EXPECT_EQ(SysErr::GetNextErrorAsString(),
                  QStringLiteral("-200,Invalid operation;") + counts.messages[0]);
        EXPECT_EQ(counts.diagnostics, 0);
        // No point of the failed sweep entered the average.
        const SParametersRaw& avg = lost.channels[0]->MeasAvg;
        EXPECT_EQ(avg.revPos.load(), 0);
        EXPECT_EQ(avg.S11, CplxVector(row.points)) << "all zero, as the reconfiguration left them";
        // A single sweep that fails ends like a completed one: in Hold, with one sweep mode
        // signal, so it is not retried.
        if (row.mode == VNASweepMode::Single) {
            EXPECT_EQ(lost.channels[0]->TriggerMode.GetMode(), VNASweepMode::Hold);
            EXPECT_EQ(counts.sweepMode, 1);
        }
        lost.device.Disconnect();
    }
}

TEST_F(MeasThreadTest, FanPolicy)
{
    struct Calibrated {
        int channel;
        bool enabled;
        double temp;
    };
    // The first fields are the policy's input, the sent pair is what the core remembers, and the
    // emu pair is what reached the instrument. Mode and type use 0 for set point and 1 for speed.
    struct Row {
        const char* name;
        bool override;
        int type;
        double setpoint, speed;
        std::vector<Calibrated> cals;
        int sentMode;
        double sentValue;
        double emuSetpoint; // NaN: not sent (stays at the open's 50)
        double emuFan;      // NaN: not sent
    };
    // NaN compares unequal even to itself, so the checks below ask std::isnan() instead of
    // comparing with this marker.
    const double none = std::nan("");
    // Two calibrations give (40 + 44) / 2 = 42; the disabled channel's 30 is left out, so that row
    // stays at 40 instead of 35. The fan readings fit 31 steps at 100 %: 50 % is 15.5, read as 16,
    // 75 % is 23.25, read as 23, and 150 % ends at 31.
    const Row rows[] = {
        {"no calibration, no override", false, 0, 50, 50, {}, 1, 50, none, 16},
        {"mean of two calibrations", false, 0, 50, 50, {{0, true, 40}, {1, true, 44}}, 0, 42, 42, none},
        {"a disabled channel does not count", false, 0, 50, 50, {{0, true, 40}, {2, false, 30}}, 0, 40, 40, none},
        {"speed override beats calibrations", true, 1, 50, 75, {{0, true, 40}}, 1, 75, none, 23},
        {"set-point override", true, 0, 35, 50, {}, 0, 35, 35, none},
        {"beyond the library's clamp: the value sent is kept", true, 0, 70, 50, {}, 0, 70, 60, none},
        {"speed beyond 100 %", true, 1, 50, 150, {}, 1, 150, none, 31},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(emu->reset(("KV7100_EMU_SPEED=0\nKV7100_EMU_STRICT=1\n" + Config()).c_str()), 0);
        AcquisitionCore fan;
        ASSERT_TRUE(fan.device.Connect());
        // Kept because a row that sends a set point must leave the fan as the connection left it.
        const double fanBefore = Get(0, "fan");
        for (const Calibrated& c : row.cals) {
            VNAChannel* ch = fan.channels[c.channel];
            ch->Enabled = c.enabled;
            ch->calibration.SetCalType(VNACalTypeSOL, 0);
            ch->calibration.Temp = c.temp;
            ch->calibration.loaded = true;
        }
        fan.SetFanOverride(row.override, row.type, row.setpoint, row.speed);
        {
            // UpdateTempSetpoint() is called here directly, without a running thread, and with
            // traceMutex held; the block releases the mutex before the sent pair is read.
            MutexLocker lock(fan.traceMutex);
            fan.UpdateTempSetpoint();
        }
        const AcquisitionCore::SentFan sent = fan.GetSentFan();
        EXPECT_EQ(sent.mode, row.sentMode);
        // For a set point of 70 this is still 70 while the instrument reads 60: the core remembers
        // its request, not the clamped result.
        EXPECT_EQ(sent.value, row.sentValue);
        EXPECT_EQ(Get(0, "setpoint"), std::isnan(row.emuSetpoint) ? 50.0 : row.emuSetpoint);
        EXPECT_EQ(Get(0, "fan"), std::isnan(row.emuFan) ? fanBefore : row.emuFan);
        fan.device.Disconnect();
    }

    // The demo device sends nothing but the pair is remembered; an override
    // made while the thread runs applies at its next pass.
    AcquisitionCore demo;
    ASSERT_TRUE(demo.device.ConnectDemo());
    // In Hold the passes do no sweeps, so the stimulus count serves as a pass counter: 1 after the
    // start, 2 once the override has been taken up.
    demo.channels[0]->TriggerMode.SetMode(VNASweepMode::Hold);
    SignalCounts counts(demo);
    demo.MeasStart();
    ASSERT_TRUE(spin::Until([&] { return counts.stimulus == 1; }));
    EXPECT_EQ(demo.GetSentFan().mode, AcquisitionCore::FanControlSpeed);
    demo.SetFanOverride(true, AcquisitionCore::FanControlSetpoint, 38.5, 50);
    ASSERT_TRUE(spin::Until([&] { return counts.stimulus == 2; }));
    const AcquisitionCore::SentFan sent = demo.GetSentFan();
    EXPECT_EQ(sent.mode, AcquisitionCore::FanControlSetpoint);
    EXPECT_EQ(sent.value, 38.5);
    demo.MeasStop();
}

TEST_F(MeasThreadTest, DemoDeviceSweepsSingleIntoHold)
{
    ASSERT_TRUE(core.device.ConnectDemo());
    VNATrace* t = AddTrace(0, VNATraceMeasS21);
    SignalCounts counts(core);
    // No stimulus is set, so the channel's default one is swept and the trace length is compared
    // with whatever that holds.
    SingleSweep(counts);
    EXPECT_EQ(counts.sweepMode, 1);
    MutexLocker lock(core.traceMutex);
    EXPECT_EQ(t->y.size(), core.channels[0]->Stimulus.SweepPoints);
}

} // namespace

namespace {

// For the thread sanitizer: the GUI thread's legal moves while sweeps run.
TEST_F(MeasThreadTest, GuiThreadChangesWhileTheThreadSweeps)
{
    ASSERT_TRUE(core.device.Connect());
    AddTrace(0, VNATraceMeasS11);
    AddTrace(1, VNATraceMeasS22)->SetFormat(VNATraceFormatSmithRX);
    SetStimulus(0, 11, 1e3);
    SetStimulus(1, 3, 100e3);
    core.channels[1]->Enabled = true;
    // Gives the ClearAveraging() calls below an average that is being built up by the thread.
    core.channels[1]->Stimulus.AvgEnabled = true;
    SignalCounts counts(core);
    core.MeasStart();
    const VNASweepMode::Mode modes[] = {VNASweepMode::Continuous, VNASweepMode::Single, VNASweepMode::Hold};
    for (int i = 0; i < 60; ++i) {
        // Channel and mode repeat with periods 2 and 3, so the 60 rounds take both channels
        // through all three modes, ten times per combination.
        core.channels[i % 2]->TriggerMode.SetMode(modes[i % 3]);
        switch (i % 4) {
        case 0:
            core.stimulusUpdated();
            break;
        case 1:
            for (int ch = 0; ch < AcquisitionCore::NumChannels; ++ch)
                core.CalcTraces(ch);
            break;
        case 2:
            core.channels[1]->ClearAveraging();
            break;
        default:
            // Reached when i % 4 is 3: the override is on for i = 3, 11, 19 and off for 7, 15, 23,
            // so it keeps toggling, with a speed between 43 and 99.
            core.SetFanOverride(i % 8 == 3, AcquisitionCore::FanControlSpeed, 45.0, 40.0 + i);
            break;
        }
        {
            // What a plot does while it paints.
            MutexLocker lock(core.traceMutex);
            // The lock spans both the check and the read, so the thread cannot resize y in
            // between. Free slots are null and are skipped.
            for (const VNATrace* t : core.traces)
                if (t && t->HasConsistentData())
                    (void)t->y.constFirst();
        }
        core.GetSentFan();
        spin::For(3);
    }
    // The loop ends with channel 0 in Single (i = 58) and channel 1 in Hold (i = 59), which could
    // leave nothing to sweep. A continuous channel guarantees new diagnostics, and their arrival
    // proves that the thread still works.
    core.channels[0]->TriggerMode.SetMode(VNASweepMode::Continuous);
    const int before = counts.diagnostics;
    ASSERT_TRUE(spin::Until([&] { return counts.diagnostics > before; }));
    core.MeasStop();
}

} // namespace

namespace {

// For the address sanitizer: the sweep shapes whose buffers the library
// writes differently.
TEST_F(MeasThreadTest, SweepShapesFillTheirTraces)
{
    struct Row {
        const char* name;
        int points;
        double ifbw;
        VNATraceMeas meas;
        bool solr; // a SOLR calibration: no hdr, both ports
    };
    const Row rows[] = {
        {"one point", 1, 100e3, VNATraceMeasS11, false},
        {"port 1 only, polled", 201, 10e3, VNATraceMeasS21, false},
        {"both ports, hdr", 51, 100e3, VNATraceMeasS22, false},
        {"SOLR path", 21, 100e3, VNATraceMeasS11, true},
        {"largest sweep", 64001, 1e6, VNATraceMeasS11, false},
    };
    ASSERT_TRUE(core.device.Connect());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The previous row's SingleSweep() has stopped the thread, so nothing else uses the traces
        // freed here.
        qDeleteAll(core.traces);
        core.traces.clear();
        VNATrace* t = AddTrace(0, row.meas);
        SetStimulus(0, row.points, row.ifbw);
        // Removes the SOLR calibration of an earlier row, which would otherwise also apply to the
        // largest sweep.
        core.channels[0]->calibration = VNACalibration();
        if (row.solr) {
            core.channels[0]->calibration.SetCalType(VNACalTypeSOLR, 0);
            // Copied after SetStimulus(), so the calibration carries this row's points and
            // bandwidth.
            core.channels[0]->calibration.stimulus = core.channels[0]->Stimulus;
            core.channels[0]->calibration.loaded = true;
        }
        SignalCounts counts(core);
        SingleSweep(counts);
        EXPECT_EQ(t->y.size(), row.points);
    }
}

} // namespace
