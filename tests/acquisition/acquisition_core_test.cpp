/*
 * Checks the state that AcquisitionCore starts with, its trace and channel tables, and the signals
 * it passes on to a receiver. Single-threaded tests fill the tables directly and compare each
 * lookup with rows of expected results. Threaded tests run a worker beside the test's own thread,
 * which plays the GUI thread: table access goes under traceMutex, and lookups in the worker must
 * leave the active index alone. The signal tests chain the core to a QObject first and emit
 * afterwards, then run the event loop wherever a queued slot has to be delivered.
 */
#include "acquisition_core.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <QCoreApplication>
#include <QFile>
#include <QThread>

#include "application_settings.h"
#include "mutex_locker.h"
#include "spin_event_loop.h"
#include "vna_channel.h"
#include "vna_lib.h"
#include "vna_meas.h"

namespace {

// The trace table from a pattern: 'x' a trace, '.' a free slot.
void FillTraces(AcquisitionCore& core, const char* pattern)
{
    // Appends to the table directly instead of through InternalCreateTrace, which would fill a
    // free slot and so could never produce a pattern such as "x.x".
    for (const char* p = pattern; *p; ++p)
        core.traces.append(*p == 'x' ? new VNATrace : nullptr);
}

// Keeps the preferences file from leaking between cases: it is removed on construction and again
// on destruction. An object of this class must therefore outlive the construction of the core that
// is to read the keys.
class FanSettingsFile {
public:
    FanSettingsFile() { QFile::remove(GetPreferencesIniPath()); }
    ~FanSettingsFile() { QFile::remove(GetPreferencesIniPath()); }
    void Write(const char* key, const QVariant& value)
    {
        ApplicationSettings settings(GetPreferencesIniPath());
        settings.BeginGroup(QStringLiteral("FanSettings"));
        settings.settings.setValue(QString::fromLatin1(key), value);
        settings.EndGroup();
    }
};

// Pins the state of a core before anything has been configured: no measurement thread has been
// started, and only channel 0 is enabled.
TEST(AcquisitionCoreTest, StartsWithChannelOneAloneEnabledAndAnEmptyTraceTable)
{
    AcquisitionCore core;
    ASSERT_EQ(core.channels.size(), 8);
    for (int i = 0; i < core.channels.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(core.channels[i]->index, i);
        EXPECT_EQ(core.channels[i]->Enabled, i == 0);
    }
    EXPECT_EQ(core.activeChannel, core.channels[0]);
    EXPECT_EQ(core.activeChannelIndex, 0);
    EXPECT_TRUE(core.traces.isEmpty());
    EXPECT_EQ(core.activeTraceIndex.load(), 0);
    EXPECT_FALSE(core.measThread.joinable());
    EXPECT_FALSE(core.measRunning.load());
    EXPECT_FALSE(core.reconfigure.load());
    EXPECT_FALSE(core.factoryCalOnDevice.load());
    EXPECT_EQ(core.markerCoupling.load(), MarkerCouplingMethodChannel);
    EXPECT_EQ(core.reference, VNAReferenceInternal);
    EXPECT_FALSE(core.spurReject.load());
    // The record of the last fan command starts out as setpoint mode at 50.0, although nothing has
    // been sent in this test.
    const AcquisitionCore::SentFan sent = core.GetSentFan();
    EXPECT_EQ(sent.mode, AcquisitionCore::FanControlSetpoint);
    EXPECT_EQ(sent.value, 50.0);
}

TEST(AcquisitionCoreTest, FanOverrideDefaultsComeFromFanSettings)
{
    struct Row {
        const char* name;
        std::vector<std::pair<const char*, QVariant>> keys;
        bool enabled;
        int type;
        double setpoint;
        double speed;
    };
    // The last row writes a single key: speed becomes 20.0 while the other three fields keep their
    // defaults, so each key falls back on its own.
    const Row rows[] = {
        {"no file", {}, false, 0, 50.0, 50.0},
        {"all four",
         {{"DefaultFanOverride", true},
          {"DefaultFanOverrideType", 1},
          {"DefaultFanOverrideSetpoint", 37.5},
          {"DefaultFanOverrideSpeed", 80.0}},
         true,
         1,
         37.5,
         80.0},
        {"speed only", {{"DefaultFanOverrideSpeed", 20.0}}, false, 0, 50.0, 20.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Must stand before the core, whose constructor picks the keys up. A new object in each
        // pass also removes the keys of the row before.
        FanSettingsFile file;
        for (const auto& key : row.keys)
            file.Write(key.first, key.second);
        AcquisitionCore core;
        EXPECT_EQ(core.fanOverrideEnabled, row.enabled);
        EXPECT_EQ(core.fanOverrideType, row.type);
        EXPECT_EQ(core.fanOverrideSetpoint, row.setpoint);
        EXPECT_EQ(core.fanOverrideSpeed, row.speed);
    }
}

TEST(AcquisitionCoreTest, TraceLookUps)
{
    struct Row {
        const char* table;
        int active;
        int activeSlot; // -1: no active trace
        int indexAfter;
        int nextTrace;
    };
    // Two cases look alike but differ: an index outside the table is reset to 0, while an index
    // inside it that names a free slot is kept and gives no trace. For "x." with index 5, the size
    // is 2, so the index becomes 0 and slot 0 is returned; for ".x" the reset lands on a free slot
    // and the result is null.
    const Row rows[] = {
        {"", 0, -1, 0, 0},      // empty table
        {"", 3, -1, 0, 0},      // empty table, stale index
        {"xxx", 2, 2, 2, 3},    // full table appends
        {"x.x", 1, -1, 1, 1},   // active slot free: no trace, index kept
        {"x.x", 0, 0, 0, 1},    // lowest free slot
        {"x.", 5, 0, 0, 1},     // past the end: reset to 0
        {".x", 5, -1, 0, 0},    // reset onto a free slot
        {"xx", -1, 0, 0, 2},    // negative: reset to 0
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << '"' << row.table << "\" active " << row.active);
        AcquisitionCore core;
        FillTraces(core, row.table);
        core.activeTraceIndex = row.active;
        VNATrace* expected = row.activeSlot < 0 ? nullptr : core.traces[row.activeSlot];
        EXPECT_EQ(core.GetActiveTrace(), expected);
        // Checked after GetActiveTrace because that lookup itself stores the corrected index.
        EXPECT_EQ(core.activeTraceIndex.load(), row.indexAfter);
        // A new trace has its first marker selected; without an active trace there is no active
        // marker either.
        EXPECT_EQ(core.GetActiveMarker(), expected ? &expected->Markers[0] : nullptr);
        EXPECT_EQ(core.GetNextTraceIndex(), row.nextTrace);

        const int size = core.traces.size();
        EXPECT_FALSE(core.IsValidTraceIndex(-1));
        EXPECT_FALSE(core.IsValidTraceIndex(size));
        // For an empty table size - 1 is -1, which has to be invalid like any other negative
        // index.
        EXPECT_EQ(core.IsValidTraceIndex(size - 1), size > 0);
        EXPECT_EQ(core.GetTrace(-1), nullptr);
        EXPECT_EQ(core.GetTrace(size), nullptr);
        for (int i = 0; i < size; ++i)
            EXPECT_EQ(core.GetTrace(i), core.traces[i]) << "slot " << i;
    }
}

TEST(AcquisitionCoreTest, ActivePlotAndMarkerFollowTheActiveTrace)
{
    AcquisitionCore core;
    EXPECT_EQ(core.GetActivePlotNumber(), 0);
    FillTraces(core, ".x");
    core.traces[1]->Plot = 4;
    // With the reference marker selected, the lookup must give what GetReferenceMarker returns,
    // not an entry picked by a plain marker number.
    core.traces[1]->SelectedMarker = kRefMarker;
    core.activeTraceIndex = 1;
    EXPECT_EQ(core.GetActivePlotNumber(), 4);
    EXPECT_EQ(core.GetActiveMarker(), core.traces[1]->GetReferenceMarker());
}

TEST(AcquisitionCoreTest, ChannelLookUps)
{
    struct Row {
        unsigned enabledMask; // bit i: channel i enabled
        int next;
    };
    // The lowest clear bit is the expected channel: 0xFD is 11111101 in binary, so bit 1 is free
    // and the result is 1; 0x7F leaves only bit 7; 0xFF leaves none and gives -1.
    const Row rows[] = {{0x01, 1}, {0x00, 0}, {0xFD, 1}, {0x7F, 7}, {0xFF, -1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "mask " << row.enabledMask);
        AcquisitionCore core;
        for (int i = 0; i < core.channels.size(); ++i)
            core.channels[i]->Enabled = (row.enabledMask >> i) & 1u;
        EXPECT_EQ(core.GetNextAvailableChannelIndex(), row.next);
    }

    AcquisitionCore core;
    const std::pair<int, bool> indices[] = {{-1, false}, {0, true}, {7, true}, {8, false}};
    for (const auto& [index, valid] : indices) {
        SCOPED_TRACE(index);
        EXPECT_EQ(core.IsValidChannelIndex(index), valid);
        EXPECT_EQ(core.GetChannel(index), valid ? core.channels[index] : nullptr);
    }

    // Closing down: late updates must find no channel.
    ASSERT_TRUE(core.HasChannels());
    // From here on index 0, valid a moment ago, must be refused, and the search for a free channel
    // must report none rather than offer slot 0.
    core.DeleteChannels();
    EXPECT_FALSE(core.HasChannels());
    EXPECT_EQ(core.activeChannel, nullptr);
    EXPECT_FALSE(core.IsValidChannelIndex(0));
    EXPECT_EQ(core.GetChannel(0), nullptr);
    EXPECT_EQ(core.GetNextAvailableChannelIndex(), -1);
}

TEST(AcquisitionCoreTest, ActiveTraceLookUpInAnotherThreadNeverWritesTheIndex)
{
    AcquisitionCore core;
    FillTraces(core, "xx");
    // Lies past the end of the two-trace table, so a lookup from the GUI thread would reset it to
    // 0. The worker must fall back to slot 0 without storing that.
    core.activeTraceIndex = 5;
    VNATrace* seen = nullptr;
    std::thread worker([&] {
        for (int i = 0; i < 1000; ++i) {
            MutexLocker lock(core.traceMutex);
            seen = core.GetActiveTrace();
        }
    });
    // The GUI thread reads the index and the table meanwhile.
    for (int i = 0; i < 1000; ++i) {
        EXPECT_EQ(core.activeTraceIndex.load(), 5);
        EXPECT_EQ(core.traces.size(), 2);
    }
    worker.join();
    // A plain pointer suffices for seen, since join orders the worker's last write before this
    // read.
    EXPECT_EQ(seen, core.traces[0]);
    EXPECT_EQ(core.activeTraceIndex.load(), 5);
    // The same call from the thread that owns the core does store the correction, which shows that
    // the calling thread makes the difference.
    EXPECT_EQ(core.GetActiveTrace(), core.traces[0]);
    EXPECT_EQ(core.activeTraceIndex.load(), 0);
}

TEST(AcquisitionCoreTest, CreatedTracesTakeTheLowestFreeSlot)
{
    AcquisitionCore core;
    int index = -1;
    for (int expected = 0; expected < 3; ++expected) {
        VNATrace* trace = core.InternalCreateTrace(index);
        EXPECT_EQ(index, expected);
        EXPECT_EQ(core.traces[index], trace);
    }
    // The slot is set to null rather than taken out of the table, so the trace in slot 2 keeps its
    // index.
    delete core.traces[1];
    core.traces[1] = nullptr;
    VNATrace* reused = core.InternalCreateTrace(index);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(core.traces[1], reused);
    EXPECT_EQ(core.traces.size(), 3);
    EXPECT_EQ(reused->Channel, 0);
    EXPECT_EQ(reused->Meas, VNATraceMeasS11);
    // Slots 0 to 2 are taken again, so this trace is appended as number 3.
    core.InternalCreateTrace(index);
    EXPECT_EQ(index, 3);
}

// The reader walks the table under the mutex while it grows from 0 to 64 entries. A creation that
// appended without the lock could move the list's storage under the reader.
TEST(AcquisitionCoreTest, CreationHoldsTheTraceMutexAgainstAReadingThread)
{
    AcquisitionCore core;
    std::atomic<bool> stop{false};
    std::atomic<int> readings{0};
    std::thread reader([&] {
        while (!stop) {
            MutexLocker lock(core.traceMutex);
            for (int i = 0; i < core.traces.size(); ++i)
                if (core.GetTrace(i) && core.GetTrace(i)->Channel != 0)
                    ADD_FAILURE() << "slot " << i;
            ++readings;
        }
    });
    int index = -1;
    for (int i = 0; i < 64; ++i) {
        core.InternalCreateTrace(index);
        // Waits until the reader has completed one pass, so that the remaining 63 creations run
        // against a live reader and not before its thread has started.
        if (i == 0)
            spin::Until([&] { return readings > 0; });
    }
    stop = true;
    reader.join();
    EXPECT_EQ(core.traces.size(), 64);
}

} // namespace

// Stands in for the window: the same ten signals, chained from the core,
// each reaching the receiver's slots by the connection type the window uses.
class SignalReceiver : public QObject {
    Q_OBJECT
public:
    SignalReceiver()
    {
        // The emitting thread sleeps until ShowBox has returned. Emitting this from the receiver's
        // own thread would deadlock, as Qt documents for this connection type.
        connect(this, &SignalReceiver::threadShowMessageBoxSignal, this, &SignalReceiver::ShowBox,
                Qt::BlockingQueuedConnection);
        // The default connection type decides at each emission: queued when the emitting thread is
        // not the receiver's, a direct call when it is.
        connect(this, &SignalReceiver::updateSweepProgressSignal, this, &SignalReceiver::Progress);
        connect(this, &SignalReceiver::updateDiagnosticsSignal, this, &SignalReceiver::Diagnostics);
    }

    // Atomic because the worker reads it right after its emit, while the slot sets it in the
    // receiver's thread.
    std::atomic<bool> boxShown{false};
    std::atomic<QThread*> boxThread{nullptr};
    std::atomic<QThread*> progressThread{nullptr};
    double progress = 0.0;
    double temperature = 0.0;
    int uptime = 0;

signals:
    void threadShowMessageBoxSignal(QString title, QString msg);
    void updatePlotsSignal();
    void updateControlsSignal();
    void updateSweepModeSignal();
    void updateStatusBarStimulusSignal();
    void updateDiagnosticsSignal(double power, double temp, double fanSpeed, int secondsSinceBoot);
    void updateAvgLabelSignal();
    void updateTransformAutoScaleSignal();
    void updateSweepProgressSignal(double percentDone);
    void updateSweepProgressBarVisibilitySignal(bool visible);

private:
    void ShowBox(const QString& title, const QString& msg)
    {
        EXPECT_EQ(title, QStringLiteral("Title"));
        EXPECT_EQ(msg, QStringLiteral("Text"));
        // The worker is still inside its emit.
        QThread::msleep(50);
        // Stored before boxShown, so whoever sees the flag set also finds the thread recorded.
        boxThread = QThread::currentThread();
        boxShown = true;
    }
    void Progress(double percent)
    {
        progress = percent;
        progressThread = QThread::currentThread();
    }
    void Diagnostics(double, double temp, double, int seconds)
    {
        temperature = temp;
        uptime = seconds;
    }
};

namespace {

// Declares just one of the signals the core wants to chain, so that chaining has something to
// connect before it meets a missing one.
class LackingReceiver : public QObject {
    Q_OBJECT
signals:
    void updatePlotsSignal();
};

TEST(AcquisitionCoreTest, SignalsFromAWorkerReachTheReceiversSlotsInItsThread)
{
    AcquisitionCore core;
    SignalReceiver receiver;
    ASSERT_TRUE(core.ChainSignalsTo(&receiver));
    std::thread worker([&] {
        emit core.updateDiagnosticsSignal(1.5, 41.25, 30.0, 1199);
        emit core.updateSweepProgressSignal(99.9);
    });
    // Joining runs no event loop, so both emissions are still waiting in this thread's queue when
    // the next line looks.
    worker.join();
    EXPECT_EQ(receiver.progressThread.load(), nullptr) << "queued, not run in the worker";
    // Waiting for the progress slot covers the diagnostics too: events queued for one receiver
    // arrive in the order they were posted, and diagnostics was emitted first.
    ASSERT_TRUE(spin::Until([&] { return receiver.progressThread.load() != nullptr; }));
    EXPECT_EQ(receiver.progressThread.load(), QThread::currentThread());
    EXPECT_EQ(receiver.progress, 99.9);
    EXPECT_EQ(receiver.temperature, 41.25);
    EXPECT_EQ(receiver.uptime, 1199);
}

TEST(AcquisitionCoreTest, BlockingSignalReturnsAfterItsSlotRanInTheReceiversThread)
{
#if defined(TB_TSAN)
    // Qt hands the blocking call's arguments over under its own semaphore,
    // which the sanitizer cannot see (Qt is not instrumented): the slot's
    // read of them would be reported as a race.
    GTEST_SKIP() << "blocking hand-over invisible to the thread sanitizer";
#endif
    AcquisitionCore core;
    SignalReceiver receiver;
    ASSERT_TRUE(core.ChainSignalsTo(&receiver));
    std::atomic<bool> emitted{false};
    bool shownWhenEmitReturned = false;
    std::thread worker([&] {
        emit core.threadShowMessageBoxSignal(QStringLiteral("Title"), QStringLiteral("Text"));
        // Read straight after the emit: it is true only if the slot had finished by then. The
        // slot's 50 ms sleep would expose an emit that returned early.
        shownWhenEmitReturned = receiver.boxShown;
        emitted = true;
    });
    // The event loop has to run before the join. Joining first would hang, with the worker waiting
    // for a slot that only this thread can run.
    ASSERT_TRUE(spin::Until([&] { return emitted.load(); }));
    worker.join();
    EXPECT_TRUE(shownWhenEmitReturned);
    EXPECT_EQ(receiver.boxThread.load(), QThread::currentThread());
}

TEST(AcquisitionCoreTest, EverySignalIsChainedAndAnIncompleteReceiverGetsNone)
{
    AcquisitionCore core;
    SignalReceiver receiver;
    ASSERT_TRUE(core.ChainSignalsTo(&receiver));
    int arrivals = 0;
    // Emitter and receiver share this thread, so the whole chain runs as direct calls and the
    // count is complete when each emit returns; no event loop is needed.
    const auto count = [&arrivals] { ++arrivals; };
    QObject::connect(&receiver, &SignalReceiver::updatePlotsSignal, count);
    QObject::connect(&receiver, &SignalReceiver::updateControlsSignal, count);
    QObject::connect(&receiver, &SignalReceiver::updateSweepModeSignal, count);
    QObject::connect(&receiver, &SignalReceiver::updateStatusBarStimulusSignal, count);
    QObject::connect(&receiver, &SignalReceiver::updateAvgLabelSignal, count);
    QObject::connect(&receiver, &SignalReceiver::updateTransformAutoScaleSignal, count);
    QObject::connect(&receiver, &SignalReceiver::updateSweepProgressBarVisibilitySignal, count);
    emit core.updatePlotsSignal();
    emit core.updateControlsSignal();
    emit core.updateSweepModeSignal();
    emit core.updateStatusBarStimulusSignal();
    emit core.updateAvgLabelSignal();
    emit core.updateTransformAutoScaleSignal();
    emit core.updateSweepProgressBarVisibilitySignal(false);
    emit core.updateSweepProgressSignal(12.0);
    // Seven signals are counted by the lambda; the progress signal is checked through its slot's
    // value instead. The message box and diagnostics signals have tests of their own above.
    EXPECT_EQ(arrivals, 7);
    EXPECT_EQ(receiver.progress, 12.0);

    LackingReceiver lacking;
    int lackingArrivals = 0;
    QObject::connect(&lacking, &LackingReceiver::updatePlotsSignal, [&lackingArrivals] { ++lackingArrivals; });
    // updatePlotsSignal exists on this receiver and could be connected, so the zero count below
    // shows that a refused chaining leaves no partial connections behind.
    EXPECT_FALSE(core.ChainSignalsTo(&lacking));
    emit core.updatePlotsSignal();
    EXPECT_EQ(lackingArrivals, 0);
}

} // namespace

#include "acquisition_core_test.moc"
