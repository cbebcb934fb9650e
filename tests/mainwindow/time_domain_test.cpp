// The window's transform and gating operations on the emulated instrument:
// stores and recalculation, the time-window clamps and auto scale, the
// low-pass refusal and grid, gate coupling, and traces whose channel does not
// exist.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <functional>
#include <random>

#include "box_recorder.h"
#include "dialog_driver.h"
#include "entry_widgets.h"
#include "mutex_locker.h"
#include "pass_counter.h"
#include "time_domain.h"
#include "time_domain_panel.h"
#include "time_gating_panel.h"
#include "vna_channel.h"
#include "vna_meas.h"
#include "widget_actions.h"
#include "window_fixture.h"

namespace {

// Calls the main window's transform and gating operations directly and checks what they leave in
// the traces, the stimulus, the error queue and the panels. Most tests begin with OpenSwept, which
// gives a trace with real data and a channel on hold, so that a later change in the data comes
// from the operation under test. Helpers copy trace settings under traceMutex, and SetSweep
// changes the stimulus with the measurement thread stopped. The gating fixture adds traces on two
// channels to tell coupled from untouched ones, and the last test lets the thread sweep on while
// the GUI thread edits.
constexpr double ns = 1e-9;
const QString kRefusal = QStringLiteral("The current stimulus settings are not lowpass compatible. Reverting");

// The instrument swept once, then channel 1 held so that only the window's
// own recalculations touch its traces.
class TimeDomainTest : public InstrumentWindowTest {
protected:
    // Returns with channel 1 on hold, its first trace filled and the measurement thread running.
    // Tests that need a sweep afterwards must change the trigger mode themselves.
    MainWindow& OpenSwept()
    {
        MainWindow& w = Open();
        VNATrace* t = w.GetActiveTrace();
        EXPECT_TRUE(WaitUntil([&] {
            // The measurement thread fills the trace while this condition is polled, so each look
            // at its size takes the mutex. The lock is released between polls, which lets the
            // thread get in to store its points.
            MutexLocker lock(w.traceMutex);
            return t->x.size() == w.channels[0]->Stimulus.SweepPoints;
        }));
        w.channels[0]->TriggerMode.SetMode(VNASweepMode::Hold);
        // A sweep under way when the hold came would still update the
        // traces: the restarted thread starts in hold.
        w.MeasStop();
        w.MeasStart();
        return w;
    }

    // Channel 1's linear sweep, set with the thread stopped.
    static void SetSweep(MainWindow& w, double start, double stop, int points,
                         VNASweepType type = VNASweepTypeLinear)
    {
        // The thread reads the stimulus while it runs, so it is stopped before the first field
        // changes and started after the last. This way it cannot pick up a half-changed sweep.
        w.MeasStop();
        VNAStimulus& s = w.channels[0]->Stimulus;
        s.SweepType = type;
        s.StartFreq = start;
        s.StopFreq = stop;
        // Centre and span are stored next to start and stop and have to agree with them. For 1 GHz
        // to 2 GHz they are 1.5 GHz and 1 GHz.
        s.CenterFreq = (start + stop) / 2;
        s.Span = stop - start;
        s.SweepPoints = points;
        w.MeasStart();
    }

    // Copies the settings under the lock, so that the fields compared by a test belong to one
    // moment.
    static VNATransformSettings Transform(MainWindow& w, const VNATrace* t)
    {
        MutexLocker lock(w.traceMutex);
        return t->Transform;
    }

    // The full range depends on both the stimulus and the transform settings. A value obtained
    // before either of them changed has to be fetched again.
    static QPair<double, double> Full(MainWindow& w, const VNATrace* t)
    {
        return GetTimeDomainFullScale(w.channels[0]->Stimulus, Transform(w, t));
    }
};

TEST_F(TimeDomainTest, EveryTransformOperationStoresItsValueAndRecalculates)
{
    MainWindow& w = OpenSwept();
    VNATrace* t = w.GetActiveTrace();
    {
        MutexLocker lock(w.traceMutex);
        // The axis starts out in hertz, far above 1e9 at its end. The check at the end of each
        // case, below 1e-6, can therefore tell a time axis from a frequency axis.
        ASSERT_GT(t->x.last(), 1e9) << "a frequency axis before";
    }
    struct Case {
        const char* what;
        std::function<void()> op;
        std::function<bool(const VNATrace&)> stored;
    };
    // The order matters. Enabling comes first so that later recalculations give a time axis, and
    // auto scale goes off before the window edits so that they are not replaced. The centre case
    // starts from -1 ns to 1 ns: the span of 2 ns moves to 0.5 ns, giving a start of 0.5 - 1 =
    // -0.5 ns. The span case then narrows that window to 1 ns.
    const Case cases[] = {
        {"enabled", [&] { w.transformEnabled(t, true); }, [](const VNATrace& v) { return v.TransformEnabled; }},
        {"window", [&] { w.transformWindowChanged(t, VNATransformWindowCustom); },
         [](const VNATrace& v) { return v.Transform.Window == VNATransformWindowCustom; }},
        {"beta unclamped", [&] { w.transformWindowBetaChanged(t, -3.5); },
         [](const VNATrace& v) { return v.Transform.WindowBeta == -3.5; }},
        {"marker mode", [&] { w.transformMarkerModeChanged(t, VNATransformMarkerModeTransmission); },
         [](const VNATrace& v) { return v.Transform.MarkerMode == VNATransformMarkerModeTransmission; }},
        {"units", [&] { w.transformUnitsChanged(t, VNATransformUnitsFeet); },
         [](const VNATrace& v) { return v.Transform.Units == VNATransformUnitsFeet; }},
        {"velocity factor unclamped", [&] { w.transformVFChanged(t, 7.25); },
         [](const VNATrace& v) { return v.Transform.VelocityF == 7.25; }},
        {"auto scale off", [&] { w.transformAutoScaleChanged(t, false); },
         [](const VNATrace& v) { return !v.Transform.AutoScale; }},
        {"start", [&] { w.transformStartChanged(t, -1 * ns); },
         [](const VNATrace& v) { return v.Transform.Start == -1 * ns; }},
        {"stop", [&] { w.transformStopChanged(t, 1 * ns); }, [](const VNATrace& v) { return v.Transform.Stop == 1 * ns; }},
        {"centre", [&] { w.transformCenterChanged(t, 0.5 * ns); },
         [](const VNATrace& v) { return std::fabs(v.Transform.Start - -0.5 * ns) < 1e-21; }},
        {"span", [&] { w.transformSpanChanged(t, 1 * ns); },
         [](const VNATrace& v) { return std::fabs(v.Transform.Stop - v.Transform.Start - 1 * ns) < 1e-21; }},
        {"type", [&] { w.transformTypeChanged(t, VNATransformTypeBandpass); },
         [](const VNATrace& v) { return v.Transform.Type == VNATransformTypeBandpass; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            // Emptied, so that only a recalculation fills it again.
            MutexLocker lock(w.traceMutex);
            t->x.clear();
        }
        // The inner block has ended, so the operation runs with traceMutex free. It is taken again
        // just below for the checks.
        c.op();
        MutexLocker lock(w.traceMutex);
        EXPECT_TRUE(c.stored(*t));
        // The channel is on hold, so no sweep could have refilled the emptied axis. A fatal check,
        // because last() on an empty vector is not allowed.
        ASSERT_EQ(t->x.size(), w.channels[0]->Stimulus.SweepPoints) << "recalculated";
        EXPECT_LT(std::fabs(t->x.last()), 1e-6) << "a time axis in seconds";
    }
}

TEST_F(TimeDomainTest, AutoScaleSnapsToTheFullRangeAndFollowsIt)
{
    MainWindow& w = OpenSwept();
    VNATrace* t = w.GetActiveTrace();
    w.transformEnabled(t, true);
    w.transformAutoScaleChanged(t, false);
    QPair<double, double> full = Full(w, t);
    // A start below zero shows that the range reaches to both sides of zero for this transform,
    // and that the clamp below has a real limit to meet.
    ASSERT_LT(full.first, 0.0);

    // Off: the edits clamp into the full range.
    w.transformStartChanged(t, full.first - 1e-6);
    EXPECT_EQ(Transform(w, t).Start, full.first);
    w.transformStopChanged(t, full.second + 1e-6);
    EXPECT_EQ(Transform(w, t).Stop, full.second);
    // The window fills the full range at this point, so narrowing it to 1 ns also makes the later
    // snap back to the full range visible.
    w.transformSpanChanged(t, 1 * ns);
    EXPECT_NEAR(Transform(w, t).Stop - Transform(w, t).Start, 1 * ns, 1e-18);

    // On: the full range at once; then it follows a stimulus change.
    w.transformAutoScaleChanged(t, true);
    EXPECT_EQ(Transform(w, t).Start, full.first);
    EXPECT_EQ(Transform(w, t).Stop, full.second);
    SetSweep(w, 1e9, 2e9, 51);
    // SetSweep writes the stimulus without telling the traces, and on hold no sweep will do it.
    // This call brings the recalculation that moves the auto-scaled window.
    w.UpdateAll(0);
    full = Full(w, t);
    EXPECT_EQ(Transform(w, t).Start, full.first);
    EXPECT_EQ(Transform(w, t).Stop, full.second);
    // Worked out by hand, apart from the function used above: 51 points over 1 GHz are 50 steps of
    // 20 MHz. One period is 1 / 20 MHz = 50 ns, and half of it before zero gives -25 ns.
    EXPECT_NEAR(full.first, -25 / 1e9, 1e-15);
}

TEST_F(TimeDomainTest, LowpassTypeIsRefusedUntilTheGridIsSet)
{
    MainWindow& w = OpenSwept();
    VNATrace* t = w.GetActiveTrace();
    // The default sweep must be unsuitable for a low-pass transform, or the refusals below would
    // not be reached.
    ASSERT_FALSE(w.channels[0]->Stimulus.IsTDLowpassCompatible());

    // Hidden: no box, the text queued once.
    SysErr::ClearErrors();
    {
        BoxRecorder boxes;
        w.transformTypeChanged(t, VNATransformTypeLowpassStep);
        EXPECT_TRUE(boxes.shown.isEmpty());
        EXPECT_EQ(Transform(w, t).Type, VNATransformTypeBandpass);
        // Asserted before the entry is read. Reading takes the entry out of the queue, which is
        // why the count can be expected to be zero after the second refusal.
        ASSERT_EQ(SysErr::GetErrorCount(), 1);
        EXPECT_EQ(SysErr::GetNextErrorAsString(), "-200,Invalid operation;" + kRefusal);
    }

    // Shown: the box, nothing queued.
    Hidden::Set(false);
    QString title;
    QString text;
    // The driver has to exist before the operation is called, because the operation does not
    // return while its box is open. The callback reads the title and text from inside the box's
    // own event loop and then closes it.
    DialogDriver<QMessageBox> driver([&](QMessageBox* box) {
        title = box->windowTitle();
        text = box->text();
        box->close();
    });
    w.transformTypeChanged(t, VNATransformTypeLowpassImpulse);
    EXPECT_TRUE(driver.Found());
    EXPECT_EQ(title, "Warning");
    EXPECT_EQ(text, kRefusal);
    EXPECT_EQ(Transform(w, t).Type, VNATransformTypeBandpass);
    EXPECT_EQ(SysErr::GetErrorCount(), 0);

    // The same request that was refused twice is accepted once the grid fits, and without a box.
    w.transformSetLPFreqs(t);
    ASSERT_TRUE(w.channels[0]->Stimulus.IsTDLowpassCompatible());
    BoxRecorder boxes;
    w.transformTypeChanged(t, VNATransformTypeLowpassStep);
    EXPECT_EQ(Transform(w, t).Type, VNATransformTypeLowpassStep);
    EXPECT_TRUE(boxes.shown.isEmpty());
}

TEST_F(TimeDomainTest, TraceDeletedWhileTheRefusalIsShownIsLeftAlone)
{
    MainWindow& w = OpenSwept();
    w.addTraces(0, {VNATraceMeasS21}, VNATraceFormatLogMag, 0);
    // The new trace is the last in the list. Its index is kept because the pointer must not be
    // used once the trace is deleted.
    const int doomed = w.traces.size() - 1;
    VNATrace* t = w.GetTrace(doomed);
    ASSERT_TRUE(t);
    Hidden::Set(false);
    // The box's loop runs what remote control would: the trace goes away.
    DialogDriver<QMessageBox> driver([&](QMessageBox* box) {
        w.traceDelete(doomed);
        box->close();
    });
    // The pointer passed in is dead by the time the box closes, so the operation has to look the
    // trace up again or leave it alone. The remaining trace must not receive the type in its
    // place.
    w.transformTypeChanged(t, VNATransformTypeLowpassStep);
    EXPECT_TRUE(driver.Found());
    EXPECT_FALSE(w.GetTrace(doomed));
    EXPECT_EQ(Transform(w, w.GetTrace(0)).Type, VNATransformTypeBandpass);
}

TEST_F(TimeDomainTest, SetLowPassFrequencies)
{
    MainWindow& w = OpenSwept();
    VNATrace* t = w.GetActiveTrace();

    // Already compatible, while the instrument sweeps: the thread goes on.
    w.channels[0]->TriggerMode.SetMode(VNASweepMode::Continuous);
    // This grid already fits: the step is (40 GHz - 40 MHz) / 999 = 40 MHz, equal to the start, so
    // the points are whole multiples of 40 MHz from the first to the thousandth.
    SetSweep(w, 40e6, 40e9, 1000);
    PassCounter counter(w);
    const VNAStimulus before = w.channels[0]->Stimulus;
    // Taken before the operation, so that a larger number afterwards proves that the instrument is
    // still capturing without the thread having been restarted.
    const double captures = kvemu::Get(0, "captures");
    w.transformSetLPFreqs(t);
    EXPECT_EQ(counter.NewPasses(0), 0);
    EXPECT_TRUE(w.channels[0]->Stimulus == before);
    EXPECT_TRUE(WaitUntil([&] { return kvemu::Get(0, "captures") > captures; })) << "still sweeping";

    // Not compatible: rebuilt with the sweep type kept, the thread restarted.
    w.channels[0]->TriggerMode.SetMode(VNASweepMode::Hold);
    SetSweep(w, 40e6, 1e9, 201, VNASweepTypeLog);
    // Uses up the pass caused by the restart inside SetSweep. The count after the operation then
    // holds just the restart made by the operation itself.
    counter.NewPasses(1);
    w.transformSetLPFreqs(t);
    EXPECT_EQ(counter.NewPasses(1), 1);
    EXPECT_TRUE(w.measRunning);
    const VNAStimulus& s = w.channels[0]->Stimulus;
    EXPECT_EQ(s.SweepType, VNASweepTypeLog);
    EXPECT_EQ(s.StartFreq, 40e6);
    EXPECT_EQ(s.StopFreq, 1e9);
    // The start of 40 MHz becomes the step, and 1 GHz / 40 MHz gives 25 points, the last being 25
    // x 40 MHz = 1 GHz. Start and stop can therefore stay as they were, with the centre at 520 MHz
    // and the span at 960 MHz.
    EXPECT_EQ(s.SweepPoints, 25);
    EXPECT_EQ(s.CenterFreq, 520e6);
    EXPECT_EQ(s.Span, 960e6);
}

TEST_F(TimeDomainTest, TraceOfAChannelThatDoesNotExistIsLeftAlone)
{
    MainWindow& w = OpenSwept();
    VNATrace* t = w.GetActiveTrace();
    // One number that is past the channels in use here, one below zero and one so large that using
    // it as an index unchecked would reach far outside the list.
    for (int channel : {8, -1, 1 << 30}) {
        SCOPED_TRACE(channel);
        {
            MutexLocker lock(w.traceMutex);
            t->Channel = channel; // as a state file may bring it
        }
        // Both copies are taken after the channel number was changed and before the first
        // operation, so a difference later on is the work of the operations.
        const VNATransformSettings transform = Transform(w, t);
        const VNAStimulus stimulus = w.channels[0]->Stimulus;
        PassCounter counter(w);
        // These overloads name no trace and go to the active one, which is the trace with the bad
        // channel number. They are run in one row, because each of them must have no effect.
        w.transformEnabled(true);
        w.transformTypeChanged(VNATransformTypeLowpassStep);
        w.transformWindowChanged(VNATransformWindowMaximum);
        w.transformWindowBetaChanged(1.0);
        w.transformMarkerModeChanged(VNATransformMarkerModeReflection);
        w.transformUnitsChanged(VNATransformUnitsInches);
        w.transformVFChanged(0.5);
        w.transformAutoScaleChanged(false);
        w.transformStartChanged(-1 * ns);
        w.transformStopChanged(1 * ns);
        w.transformCenterChanged(0.2 * ns);
        w.transformSpanChanged(0.1 * ns);
        w.transformSetLPFreqs();
        w.gatingEnabled(true);
        w.gatingStartChanged(1 * ns);
        w.gatingStopChanged(2 * ns);
        w.gatingCenterChanged(3 * ns);
        w.gatingSpanChanged(4 * ns);
        w.gatingTypeChanged(VNAGateTypeNotch);
        w.gatingShapeChanged(VNAGateShapeMaximum);
        w.gatingCoupledSettingsEnabled(true);
        // Checked before the lock is taken below. No new pass means that none of the operations,
        // the grid change included, restarted the measurement.
        EXPECT_EQ(counter.NewPasses(0), 0);
        MutexLocker lock(w.traceMutex);
        EXPECT_FALSE(t->TransformEnabled);
        EXPECT_EQ(t->Transform.Type, transform.Type);
        EXPECT_EQ(t->Transform.Window, transform.Window);
        EXPECT_EQ(t->Transform.WindowBeta, transform.WindowBeta);
        EXPECT_EQ(t->Transform.AutoScale, transform.AutoScale);
        EXPECT_EQ(t->Transform.Start, transform.Start);
        EXPECT_EQ(t->Transform.VelocityF, transform.VelocityF);
        EXPECT_FALSE(t->Gate.Enabled);
        EXPECT_EQ(t->Gate.Start, VNAGateSettings().Start);
        EXPECT_EQ(t->Gate.Shape, VNAGateShapeNormal);
        EXPECT_TRUE(w.channels[0]->Stimulus == stimulus);
        // A coupling switch landing on the wrong channel would be easy to overlook, so each
        // channel is looked at, not just the first.
        for (const VNAChannel* ch : w.channels)
            EXPECT_FALSE(ch->TimeGateCouplingEnabled);
    }
}

TEST_F(TimeDomainTest, ZeroSpanAndOnePointKeepTheWindowFinite)
{
    MainWindow& w = OpenSwept();
    VNATrace* t = w.GetActiveTrace();
    w.transformEnabled(t, true);
    struct Sweep {
        const char* what;
        int points;
        double stop;
    };
    // Both sweeps have no usable frequency step. Zero span gives (1 GHz - 1 GHz) / 200 = 0, and
    // one point leaves zero intervals to divide by. A time range taken as the inverse of the step
    // would be infinite or not a number.
    for (const Sweep& sweep : {Sweep{"zero span", 201, 1e9}, Sweep{"one point", 1, 2e9}}) {
        SetSweep(w, 1e9, sweep.stop, sweep.points);
        for (VNATransformType type : {VNATransformTypeBandpass, VNATransformTypeLowpassImpulse}) {
            SCOPED_TRACE(testing::Message() << sweep.what << ", type " << type);
            {
                MutexLocker lock(w.traceMutex);
                t->Transform.Type = type; // past the refusal
            }
            // Infinity and NaN would both spread into later edits, since centre and span are
            // computed from the stored start and stop. The check is therefore repeated after each
            // single edit.
            auto finite = [&] {
                const VNATransformSettings s = Transform(w, t);
                return std::isfinite(s.Start) && std::isfinite(s.Stop);
            };
            w.transformAutoScaleChanged(t, true);
            EXPECT_TRUE(finite());
            w.transformAutoScaleChanged(t, false);
            // The values run from a second before zero to a second after it, with zero and a
            // common 3 ns between them, so the clamp meets both sides and its middle.
            for (double v : {-1.0, 0.0, 3 * ns, 1.0}) {
                w.transformStartChanged(t, v);
                EXPECT_TRUE(finite());
                w.transformStopChanged(t, v);
                EXPECT_TRUE(finite());
                w.transformCenterChanged(t, v);
                EXPECT_TRUE(finite());
                w.transformSpanChanged(t, v);
                EXPECT_TRUE(finite());
            }
            // The last edits asked for one second, yet the window is 0 to 0: with no frequency
            // step the full range has no width, and the clamp leaves nothing else.
            EXPECT_EQ(Transform(w, t).Start, 0.0);
            EXPECT_EQ(Transform(w, t).Stop, 0.0);
        }
    }
}

// Gates of the three traces of channel 1 (one of them not in its measurement
// list) and of one trace of channel 2.
class GatingTest : public TimeDomainTest {
protected:
    // Must be called once on a fresh window, before the members are used. A failed assertion in
    // here ends this helper but not the calling test.
    void Build(MainWindow& w)
    {
        w.addTraces(0, {VNATraceMeasS21}, VNATraceFormatLogMag, 0);
        int index = -1;
        // The index of the new trace comes back through the argument. This trace belongs to the
        // channel without being in its measurement list, so coupling that walked that list would
        // pass it by.
        w.InternalCreateTrace(index); // channel 1, unmapped
        w.addTraces(1, {VNATraceMeasS11}, VNATraceFormatLogMag, 0);
        m_channel1 = {w.GetTrace(0), w.GetTrace(1), w.GetTrace(index)};
        // The trace added last is the one on the second channel; channel numbers count from zero,
        // hence the 1 checked below.
        m_other = w.GetTrace(w.traces.size() - 1);
        ASSERT_EQ(m_other->Channel, 1);
    }

    static VNAGateSettings Gate(MainWindow& w, const VNATrace* t)
    {
        MutexLocker lock(w.traceMutex);
        return t->Gate;
    }

    // Compares the five gate fields exactly. Coupling copies values without computing them, so no
    // tolerance is needed for the times.
    static bool Same(const VNAGateSettings& a, const VNAGateSettings& b)
    {
        return a.Enabled == b.Enabled && a.Type == b.Type && a.Shape == b.Shape && a.Start == b.Start
               && a.Stop == b.Stop;
    }

    // Plain pointers to traces held by the window. They are valid as long as the traces are not
    // deleted.
    QVector<VNATrace*> m_channel1;
    VNATrace* m_other = nullptr;
};

TEST_F(GatingTest, StoresAreUnclampedAndCouplingCopiesWithinTheChannel)
{
    MainWindow& w = OpenSwept();
    Build(w);
    VNATrace* first = m_channel1[0];
    VNATrace* second = m_channel1[1];

    // Uncoupled: as typed, start above stop, on that trace alone.
    w.gatingStartChanged(first, 30 * ns);
    w.gatingStopChanged(first, -10 * ns);
    w.gatingCenterChanged(first, 100 * ns);
    // From 30 ns and -10 ns the signed span is -40 ns. Around a centre of 100 ns that gives 100 +
    // 20 = 120 ns for the start and 100 - 20 = 80 ns for the stop.
    EXPECT_EQ(Gate(w, first).Start, 120 * ns);
    EXPECT_EQ(Gate(w, first).Stop, 80 * ns);
    for (const VNATrace* t : {m_channel1[1], m_channel1[2], m_other})
        EXPECT_TRUE(Same(Gate(w, t), VNAGateSettings()));

    // Coupling on from the second trace gives its gate to the channel.
    w.gatingSpanChanged(second, 2 * ns);
    w.gatingTypeChanged(second, VNAGateTypeNotch);
    w.gatingEnabled(second, true);
    // Kept from before the coupling, to prove that the second trace gives its gate away and does
    // not take over the first one's 120 ns and 80 ns.
    const VNAGateSettings given = Gate(w, second);
    w.gatingCoupledSettingsEnabled(second, true);
    EXPECT_TRUE(w.channels[0]->TimeGateCouplingEnabled);
    for (const VNATrace* t : m_channel1)
        EXPECT_TRUE(Same(Gate(w, t), given));
    EXPECT_TRUE(Same(Gate(w, m_other), VNAGateSettings()));

    // A change on one reaches every trace of the channel, none of another;
    // a wide shape too.
    for (VNAGateShape shape : {VNAGateShapeMaximum, VNAGateShapeWide}) {
        // The change is made on the trace outside the measurement list, so coupling is shown to
        // work from such a trace as well as towards it.
        w.gatingShapeChanged(m_channel1[2], shape);
        for (const VNATrace* t : m_channel1)
            EXPECT_EQ(Gate(w, t).Shape, shape);
        EXPECT_EQ(Gate(w, m_other).Shape, VNAGateShapeNormal);
    }

    // Off: every trace keeps the gate it has; changes stay on their trace.
    w.gatingCoupledSettingsEnabled(first, false);
    for (const VNATrace* t : m_channel1)
        EXPECT_EQ(Gate(w, t).Shape, VNAGateShapeWide);
    // Two sides of the same rule: the first trace takes the new start, and the second must not
    // follow now that coupling is off.
    w.gatingStartChanged(first, 7 * ns);
    EXPECT_EQ(Gate(w, first).Start, 7 * ns);
    EXPECT_NE(Gate(w, second).Start, 7 * ns);
}

// The trace computation announces a moved window after unlocking, and the
// refresh is queued: an update in the GUI thread returns, and the panel
// follows once events have run.
TEST_F(TimeDomainTest, RecalculationInTheGuiThreadWithAutoScaleReturns)
{
    MainWindow& w = OpenSwept();
    VNATrace* t = w.GetActiveTrace();
    w.transformEnabled(t, true);
    // The spy is attached before the sweep changes, so an announcement made too early would be
    // counted as well and break the expected one.
    QSignalSpy moved(&w, &MainWindow::updateTransformAutoScaleSignal);
    SetSweep(w, 1e9, 2e9, 101);
    // Called directly in the GUI thread, where the slots live too. Were the announcement made with
    // traceMutex held and the refresh run on the spot, the refresh would wait for a lock its own
    // thread holds.
    w.CalcTraces(0);
    // The count is read before events are run: the signal itself goes out during the calculation,
    // and just the panel's refresh waits in the queue.
    EXPECT_EQ(moved.count(), 1);
    QApplication::processEvents();
    EXPECT_EQ(Transform(w, t).Start, Full(w, t).first);
    auto* start = qobject_cast<KVTimeLineEdit*>(FormField(w.timeDomainPanel, QStringLiteral("Start")));
    ASSERT_TRUE(start);
    EXPECT_EQ(start->GetTime(), Full(w, t).first);
}

// Adds one line to the inherited configuration and leaves the rest of the fixture as it is.
class SweepingTimeDomainTest : public TimeDomainTest {
protected:
    std::string Config() const override { return TimeDomainTest::Config() + "KV7100_EMU_SPEED=1\n"; }
};

// The measurement thread rewrites auto-scaled windows and reads gates while
// the GUI thread edits them, couples them and refreshes the panels.
TEST_F(SweepingTimeDomainTest, EditsAndCouplingWhileSweeping)
{
    MainWindow& w = Open();
    ASSERT_TRUE(w.device.Connected());
    // The stimulus fields below are set directly, so the thread is stopped around them. The
    // channel is not put on hold, unlike in OpenSwept, because sweeping has to go on during the
    // edits.
    w.MeasStop();
    w.channels[0]->Stimulus.SweepPoints = 101;
    w.channels[0]->Stimulus.IFBW = 100e3;
    w.MeasStart();
    w.addTraces(0, {VNATraceMeasS21, VNATraceMeasS12}, VNATraceFormatLogMag, 0);
    // With the transform on for each trace, the sweeps keep recalculating time windows that the
    // edits below change.
    for (int i = 0; i < w.traces.size(); ++i)
        w.transformEnabled(w.GetTrace(i), true);

    // The fixed seed repeats the same order of edits from run to run. How they fall against the
    // measurement thread still varies.
    std::mt19937 random(11);
    auto pick = [&random](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    for (int round = 0; round < 300; ++round) {
        VNATrace* t = w.GetTrace(pick(w.traces.size()));
        // The pick gives -100 to 99, so the value lies between -10 ns and 9.9 ns, in steps of 0.1
        // ns.
        const double v = (pick(200) - 100) * 0.1 * ns;
        switch (pick(8)) {
        case 0:
            w.transformAutoScaleChanged(t, pick(2) == 0);
            break;
        case 1:
            w.transformStartChanged(t, v);
            break;
        case 2:
            w.transformCenterChanged(t, v);
            break;
        case 3:
            // The span is taken without its sign here; zero remains possible.
            w.transformSpanChanged(t, std::fabs(v));
            break;
        case 4:
            w.gatingCoupledSettingsEnabled(t, pick(2) == 0);
            break;
        case 5:
            // Four shapes, 0 to 3, include the wide one that the panel's selector does not offer,
            // so the refresh below meets it too.
            w.gatingShapeChanged(t, VNAGateShape(pick(4)));
            break;
        case 6:
            w.gatingCenterChanged(t, v);
            break;
        default:
            // Reached for 7 alone. Changing the active trace makes the panels switch to another
            // trace's settings in the middle of the edits.
            w.selectedTraceChanged(pick(w.traces.size()));
            break;
        }
        w.timeDomainPanel->UpdateControls();
        w.timeGatingPanel->UpdateControls();
        // Waiting runs the event loop, which delivers the refreshes queued by the measurement
        // thread, and gives that thread time to work between edits.
        QTest::qWait(1);
    }
    // The edits are random, so no final setting is compared. The test passes by getting here
    // without a deadlock or crash, with the thread still running and data captured.
    EXPECT_TRUE(w.measRunning);
    EXPECT_GT(kvemu::Get(0, "captures"), 0);
}

} // namespace
