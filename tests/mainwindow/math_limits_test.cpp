// The "Math" and "Limits" panels and the window's math, equation and limit
// operations, offscreen on the hidden window, over channel data imported
// from a two-port Touchstone file.
#include <gtest/gtest.h>

#include <QFormLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <complex>
#include <functional>

#include "control_panel.h"
#include "dialog_driver.h"
#include "entry_widgets.h"
#include "equation_editor.h"
#include "kv_widgets.h"
#include "limit_line_editor.h"
#include "limit_line_panel.h"
#include "math_panel.h"
#include "screenshot.h"
#include "time_text.h"
#include "touchstone.h"
#include "vna_channel.h"
#include "vna_meas.h"
#include "widget_actions.h"
#include "window_fixture.h"

// Hands the tests the panel's own member widgets, so a click or keystroke takes the same path
// through the panel as the operator's and no test has to call a slot directly. The pointers are
// borrowed from the panel and are valid as long as it lives.
struct MathPanelTestPeer {
    static KVPushButton* StoreMem(MathPanel& p) { return p.m_storeMem; }
    static KVComboBox* MathOp(MathPanel& p) { return p.m_mathOp; }
    static KVCheckBox* Interpolate(MathPanel& p) { return p.m_mathInterpolate; }
    static KVCheckBox* ShowMem(MathPanel& p) { return p.m_showMem; }
    static KVCheckBox* Smooth(MathPanel& p) { return p.m_smooth; }
    static KVDoubleLineEdit* Aperture(MathPanel& p) { return p.m_aperture; }
    static KVCheckBox* EquationEnabled(MathPanel& p) { return p.m_equationEnabled; }
    static KVPushButton* EquationEditor(MathPanel& p) { return p.m_equationEditor; }
    static KVCheckBox* StatsEnabled(MathPanel& p) { return p.m_statsEnabled; }
    static KVCheckBox* AutoRange(MathPanel& p) { return p.m_statsAutoRange; }
    static KVFrequencyLineEdit* StatsStart(MathPanel& p) { return p.m_statsStart; }
    static KVFrequencyLineEdit* StatsStop(MathPanel& p) { return p.m_statsStop; }
    static KVTimeLineEdit* Delay(MathPanel& p) { return p.m_elecDelay; }
    static KVDoubleLineEdit* Velocity(MathPanel& p) { return p.m_velocity; }
    static KVLabel* Length(MathPanel& p) { return p.m_length; }
    // The three offset members are composite widgets; the tests type into the line edit inside
    // them, which LineEdit() returns.
    static QLineEdit* OffsetMag(MathPanel& p) { return p.m_offsetMag->LineEdit(); }
    static QLineEdit* OffsetSlope(MathPanel& p) { return p.m_offsetSlope->LineEdit(); }
    static QLineEdit* OffsetPhase(MathPanel& p) { return p.m_offsetPhase->LineEdit(); }
};

struct LimitLinePanelTestPeer {
    // Returned as plain QWidget pointers, because the two kinds of control, check boxes and
    // buttons, are here asked for nothing but their enabled state.
    static QList<QWidget*> Controls(LimitLinePanel& p)
    {
        return {p.m_limitTest, p.m_limitShow, p.m_defineLimits, p.m_rippleTest, p.m_rippleShow, p.m_defineRipple};
    }
    static KVCheckBox* LimitTest(LimitLinePanel& p) { return p.m_limitTest; }
    static KVCheckBox* LimitShow(LimitLinePanel& p) { return p.m_limitShow; }
    static KVCheckBox* RippleTest(LimitLinePanel& p) { return p.m_rippleTest; }
    static KVCheckBox* RippleShow(LimitLinePanel& p) { return p.m_rippleShow; }
    static KVPushButton* DefineLimits(LimitLinePanel& p) { return p.m_defineLimits; }
    static KVPushButton* DefineRipple(LimitLinePanel& p) { return p.m_defineRipple; }
};

namespace {

using cplx = std::complex<double>;
using MP = MathPanelTestPeer;
using LP = LimitLinePanelTestPeer;

// Number of sweep points in the imported file. After ClearData has emptied a trace, a y vector of
// this size again is the sign that the channel was recomputed.
constexpr int kPoints = 21;
// |S11| of the imported data: about -6.02 dB.
constexpr double kS11Magnitude = 0.5;

// The operator's entry into a field.
void Enter(QLineEdit* field, const QString& text)
{
    // Selecting first makes the typed text replace the old value; otherwise the keys would be
    // inserted into it. The Return key is what makes a line edit report its text as finished, so
    // without it the panel would not hear of the entry.
    field->selectAll();
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
}

// The line edit of the form row labelled label, below w.
QLineEdit* FieldOfRow(QWidget* w, const QString& label)
{
    // The row's widget may be the line edit itself or a container with the line edit inside; both
    // are resolved below. A missing row is recorded as a failure, but the function carries on.
    QWidget* field = FormField(w, label);
    if (!field)
        ADD_FAILURE() << "no field " << label.toStdString();
    auto* edit = qobject_cast<QLineEdit*>(field);
    // Reads as (edit || !field) ? edit : search. With no field at all, edit is null too and null
    // is returned, so findChild is never called on a null pointer. A container without a line edit
    // also yields null.
    return edit || !field ? edit : field->findChild<QLineEdit*>();
}

// The math settings of a trace, for "nothing else changed".
struct MathFields {
    // Flattens switches, enumerations and numbers into one vector of doubles, so that two
    // snapshots can be compared in a single step. A setting takes part in the comparison only if
    // it is listed here; the equation text and the limit tables are not, and tests that care about
    // them check them separately.
    explicit MathFields(const VNATrace& t)
        : v{double(t.MathOp),     double(t.MathInterpolate), double(t.ShowMemTrace),    double(t.SmoothEnabled),
            t.SmoothPercent,      double(t.EquationEnabled), double(t.StatsEnabled),    double(t.StatsAutoRange),
            t.StatsRangeStart,    t.StatsRangeStop,          t.ElecDelay,               t.OffsetMag,
            t.OffsetMagSlope,     t.OffsetPhase,             double(t.HasMem),          double(t.LimitTest),
            double(t.LimitShow),  double(t.RippleLimitTest), double(t.RippleLimitShow), double(t.LimitSound)}
    {
    }
    // Exact comparison is intended: a setting nobody touched must keep the identical value, so no
    // tolerance is needed.
    bool operator==(const MathFields& o) const { return v == o.v; }
    std::vector<double> v;
};

class MathWindowTest : public WindowTest {
protected:
    // The window with channel 1 holding a two-port Touchstone file's data,
    // its default trace (slot 0, S11) active and an S21 trace in slot 1.
    MainWindow& OpenImported()
    {
        // The order matters. The data must be in the channel before UpdateAll computes the traces
        // from it, and slot 0 is selected after the S21 trace is created, so the active trace does
        // not depend on what the creation left selected.
        MainWindow& w = Open();
        ImportTouchstone(w);
        w.core().CreateTrace(0, VNATraceMeasS21, VNATraceFormatLogMag, 0);
        w.selectedTraceChanged(0);
        w.UpdateAll(0);
        return w;
    }

    // A separate void function because the ASSERT macros of googletest return without a value. A
    // failed assertion leaves this function and not the calling test, which goes on with the
    // failure recorded.
    void ImportTouchstone(MainWindow& w)
    {
        ASSERT_TRUE(m_dir.isValid());
        const QString path = m_dir.filePath(QStringLiteral("dut.s2p"));
        VNAStimulus stim;
        stim.StartFreq = 1e9;
        stim.StopFreq = 3e9;
        stim.SweepPoints = kPoints;
        SParameters data;
        data.Resize(kPoints);
        for (int k = 0; k < kPoints; ++k) {
            // The magnitude of S11 is flat, so one number, 20*log10(0.5) = -6.02 dB, describes the
            // whole trace and a limit line can be placed surely above or below it. S21 falls from
            // 0.9 at k = 0 to 0.5 at k = 20, so the two traces have clearly different curves.
            data.S11[k] = std::polar(kS11Magnitude, 0.1 * k);
            data.S21[k] = std::polar(0.9 - 0.02 * k, -0.3 * k);
            data.S12[k] = data.S21[k];
            data.S22[k] = std::polar(0.2, 0.05 * k);
        }
        QString error;
        // The data goes through a real file and back rather than straight into the channel, so the
        // tests see values with the rounding of the file format. Comparisons with computed values
        // therefore allow a small tolerance.
        ASSERT_TRUE(StoreSNPFile(path, stim, data, false, 0, error)) << error.toStdString();
        QVector<double> freqs;
        SParameters read;
        ASSERT_TRUE(LoadS2PFile(path, false, freqs, read, error)) << error.toStdString();
        VNAChannel* ch = w.channels[0];
        // The stimulus is taken from the frequencies read back, not from stim, so that the point
        // count and the range of the channel match the data stored next to it.
        ch->Stimulus.StartFreq = freqs.first();
        ch->Stimulus.StopFreq = freqs.last();
        ch->Stimulus.SweepPoints = freqs.size();
        ch->MeasCal = read;
        ch->IsImportedS2PData = true;
    }

    // Empties the computed curves so that an old result cannot pass for a new one: without this, y
    // would still hold 21 values from the previous step and a missing recomputation would go
    // unnoticed. Settings and memories stay as they are.
    static void ClearData(MainWindow& w)
    {
        // Slots can be empty, hence the null check.
        for (VNATrace* t : w.traces)
            if (t) {
                t->x.clear();
                t->y.clear();
            }
    }

    // Deletes the directory and the file in it when the fixture is destroyed.
    QTemporaryDir m_dir;
};

// Each control as the operator uses it: the active trace's field changes, its
// channel is recomputed, the other trace keeps every setting.
TEST_F(MathWindowTest, EveryMathControlReachesTheActiveTraceAlone)
{
    MainWindow& w = OpenImported();
    MathPanel& p = *w.mathPanel;
    VNATrace* active = w.traces[0];
    VNATrace* other = w.traces[1];
    // The math operation selector is disabled while the active trace has no memory, so the first
    // case below depends on this store.
    w.traceStoreMem(active);

    // The cases run in order on the same trace and their effects add up. Each check box is clicked
    // once, so the condition states the opposite of its starting value: interpolation and auto
    // range begin switched on, the others off. The 2 ns delay must survive to the end, because the
    // length check after the loop is computed from it.
    const struct {
        const char* what;
        std::function<void()> act;
        std::function<bool(const VNATrace&)> holds;
    } cases[] = {
        {"math op", [&] { ChooseItem(MP::MathOp(p), 2); },
         [](const VNATrace& t) { return t.MathOp == VNATraceMathOpSubtract; }},
        {"interpolate", [&] { MP::Interpolate(p)->click(); }, [](const VNATrace& t) { return !t.MathInterpolate; }},
        {"show memory", [&] { MP::ShowMem(p)->click(); }, [](const VNATrace& t) { return t.ShowMemTrace; }},
        {"smoothing", [&] { MP::Smooth(p)->click(); }, [](const VNATrace& t) { return t.SmoothEnabled; }},
        {"aperture", [&] { Enter(MP::Aperture(p), QStringLiteral("12.5")); },
         [](const VNATrace& t) { return t.SmoothPercent == 12.5; }},
        // The field's range starts at 0.1: a typed 0 is clamped before it leaves.
        {"aperture 0", [&] { Enter(MP::Aperture(p), QStringLiteral("0")); },
         [](const VNATrace& t) { return t.SmoothPercent == 0.1; }},
        {"equation enabled", [&] { MP::EquationEnabled(p)->click(); },
         [](const VNATrace& t) { return t.EquationEnabled; }},
        {"stats", [&] { MP::StatsEnabled(p)->click(); }, [](const VNATrace& t) { return t.StatsEnabled; }},
        {"auto range", [&] { MP::AutoRange(p)->click(); }, [](const VNATrace& t) { return !t.StatsAutoRange; }},
        {"range start", [&] { Enter(MP::StatsStart(p), QStringLiteral("2.5 GHz")); },
         [](const VNATrace& t) { return t.StatsRangeStart == 2.5e9; }},
        // Not ordered against the start.
        {"range stop", [&] { Enter(MP::StatsStop(p), QStringLiteral("1.5 GHz")); },
         [](const VNATrace& t) { return t.StatsRangeStop == 1.5e9; }},
        {"delay", [&] { Enter(MP::Delay(p), QStringLiteral("2 ns")); },
         [](const VNATrace& t) { return std::abs(t.ElecDelay - 2e-9) < 1e-21; }},
        {"mag offset", [&] { Enter(MP::OffsetMag(p), QStringLiteral("-3")); },
         [](const VNATrace& t) { return t.OffsetMag == -3.0; }},
        {"mag slope", [&] { Enter(MP::OffsetSlope(p), QStringLiteral("0.5")); },
         [](const VNATrace& t) { return t.OffsetMagSlope == 0.5; }},
        {"phase offset", [&] { Enter(MP::OffsetPhase(p), QStringLiteral("45")); },
         [](const VNATrace& t) { return t.OffsetPhase == 45.0; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Taken anew for each case, so a change to the other trace is reported under the case that
        // caused it.
        const MathFields otherBefore(*other);
        // Must come before the action; the size check after it means something only if y was
        // empty.
        ClearData(w);
        c.act();
        EXPECT_TRUE(c.holds(*active));
        EXPECT_EQ(active->y.size(), kPoints) << "channel recomputed";
        EXPECT_TRUE(MathFields(*other) == otherBefore);
    }

    // The velocity factor is the channel's; the length follows it.
    ClearData(w);
    // Length = 2.997925e8 m/s * 2 ns * 0.5 = 0.2997925 m, with the delay left by the table above.
    // The factor 0.5 is exact in binary, so it can be compared without a tolerance.
    Enter(MP::Velocity(p), QStringLiteral("0.5"));
    EXPECT_EQ(w.channels[0]->VelocityFactor, 0.5);
    EXPECT_EQ(active->y.size(), kPoints);
    EXPECT_EQ(MP::Length(p)->text(), GetMetersString(2.997925e8 * 2e-9 * 0.5, 6));
}

// The work forms store what they are given, unclamped and unordered, into the
// trace named, active or not.
TEST_F(MathWindowTest, WorkFormsChangeTheTraceGivenAlone)
{
    MainWindow& w = OpenImported();
    VNATrace* active = w.traces[0];
    VNATrace* target = w.traces[1];
    const MathFields activeBefore(*active);
    // Zero lies below the 0.1 minimum of the panel's field, so it can only arrive unchanged if the
    // clamping belongs to the field and not to this call.
    w.traceSmoothAperatureChanged(target, 0.0);
    // Start 3 GHz and stop 2 GHz are deliberately the wrong way round: both must be kept as given,
    // neither swapped nor adjusted to the other.
    w.traceStatsStartChanged(target, Frequency(3e9));
    w.traceStatsStopChanged(target, Frequency(2e9));
    // No memory has been stored for this trace in this test, and the operation is still accepted;
    // the selector's disabled state is a matter of the panel.
    w.traceMathOpChanged(target, VNATraceMathOpMultiply);
    w.equationEnabledChanged(target, true);
    w.traceShowMemTraceChanged(target, true);
    EXPECT_EQ(target->SmoothPercent, 0.0);
    EXPECT_EQ(target->StatsRangeStart, 3e9);
    EXPECT_EQ(target->StatsRangeStop, 2e9);
    EXPECT_EQ(target->MathOp, VNATraceMathOpMultiply);
    EXPECT_TRUE(target->EquationEnabled);
    EXPECT_TRUE(target->ShowMemTrace);
    EXPECT_TRUE(MathFields(*active) == activeBefore);
    w.traceMathOpChanged(nullptr, VNATraceMathOpAdd); // nothing, no crash
}

TEST_F(MathWindowTest, MathOpWaitsForAMemoryAndDataOverMemoryIsZeroDecibels)
{
    MainWindow& w = OpenImported();
    MathPanel& p = *w.mathPanel;
    EXPECT_FALSE(MP::MathOp(p)->isEnabled());
    // Stores the active trace's current data as its memory, which enables the selector at once.
    // The trace in slot 1 must remain without one.
    MP::StoreMem(p)->click();
    EXPECT_TRUE(w.traces[0]->HasMem);
    EXPECT_TRUE(MP::MathOp(p)->isEnabled());
    EXPECT_FALSE(w.traces[1]->HasMem);

    // The item is looked up by its enum value, so the test does not depend on the order of the
    // entries in the list.
    ChooseItem(MP::MathOp(p), MP::MathOp(p)->FindData(int(VNATraceMathOpDivide)));
    ASSERT_EQ(w.traces[0]->MathOp, VNATraceMathOpDivide);
    ASSERT_EQ(w.traces[0]->y.size(), kPoints);
    // Memory and data are the same measurement, so the ratio is 1 at each point and 20*log10(1) =
    // 0 dB. The tolerance covers the rounding of the division.
    for (double v : w.traces[0]->y)
        EXPECT_NEAR(v, 0.0, 1e-9);
    // At k = 0 the magnitude of S21 is 0.9, about -0.915 dB; a value near 0 here would mean that
    // the division had reached this trace too.
    EXPECT_NEAR(w.traces[1]->y[0], 20 * std::log10(0.9), 1e-6) << "the other trace shows its data";
}

// Point for point memory math: after a change of the stop frequency the
// memory no longer matches; the next computation resets it and says so once.
TEST_F(MathWindowTest, StopFrequencyChangeResetsPointForPointMemoryMath)
{
    MainWindow& w = OpenImported();
    MathPanel& p = *w.mathPanel;
    // Interpolation starts switched on, so this click turns it off. With it off, memory and data
    // are combined by point and must have been taken at the same frequencies.
    MP::Interpolate(p)->click();
    MP::StoreMem(p)->click();
    ChooseItem(MP::MathOp(p), MP::MathOp(p)->FindData(int(VNATraceMathOpSubtract)));
    ASSERT_TRUE(MP::MathOp(p)->isEnabled());
    // Empties the error queue, so that the count of exactly 1 below belongs to the reset alone.
    SysErr::ClearErrors();

    // Moves the stop from 3 GHz to 2.5 GHz with the point count unchanged: the sizes of memory and
    // data still agree, and the mismatch can be seen only in the frequencies.
    w.stimStopFreqChanged(0, 2.5e9);
    w.UpdateAll(0);
    QApplication::processEvents(); // the computation's refresh request
    EXPECT_FALSE(w.traces[0]->HasMem);
    EXPECT_EQ(w.traces[0]->MathOp, VNATraceMathOpOff);
    EXPECT_FALSE(MP::MathOp(p)->isEnabled());
    // The panel has to follow a change it did not make itself; the trace was switched to Off by
    // the computation and not by the operator.
    EXPECT_EQ(MP::MathOp(p)->GetCurrentData().toInt(), int(VNATraceMathOpOff));
    ASSERT_EQ(SysErr::GetErrorCount(), 1);
    // Checks the error number at the start of the string and leaves the wording free to change.
    EXPECT_TRUE(SysErr::GetNextErrorAsString().startsWith(QStringLiteral("-200,")));
}

TEST_F(MathWindowTest, LengthShowsTheDelayTimesLightSpeedAndVelocityFactor)
{
    MainWindow& w = OpenImported();
    MathPanel& p = *w.mathPanel;
    // The pairs cover zero, a negative delay and lengths of very different size: 1 ns at 0.66
    // gives about 197.9 mm, -2.5 ps at 0.7 about -0.525 mm, 3 us about 899.4 m and 1 fs at 0.5
    // about 150 nm.
    const struct {
        double delay;
        double velocity;
    } cases[] = {{0.0, 1.0}, {1e-9, 1.0}, {1e-9, 0.66}, {-2.5e-12, 0.7}, {3e-6, 1.0}, {1e-15, 0.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.delay);
        SCOPED_TRACE(c.velocity);
        w.traceElecDelayChanged(0, c.delay);
        w.traceVelocityChanged(0, c.velocity);
        // The expected text comes from the same formatter as the panel's, so this checks the
        // product and the digit count. The literal strings after the loop pin the format itself.
        EXPECT_EQ(MP::Length(p)->text(), GetMetersString(2.997925e8 * c.delay * c.velocity, 6));
    }
    w.traceElecDelayChanged(0, 0.0);
    EXPECT_EQ(MP::Length(p)->text(), QStringLiteral("0.0 m"));
    // Not the exact speed of light.
    w.traceElecDelayChanged(0, 1e-9);
    // The velocity factor must be put back to 1, as the last case of the loop left it at 0.5. The
    // constant then gives 299.792500 mm for 1 ns, where the exact speed of light would give
    // 299.792458 mm.
    w.traceVelocityChanged(0, 1.0);
    EXPECT_EQ(MP::Length(p)->text(), QStringLiteral("299.792500 mm"));
}

TEST_F(MathWindowTest, WithoutAnActiveTraceTheMathPanelKeepsWhatItShowed)
{
    MainWindow& w = OpenImported();
    MathPanel& p = *w.mathPanel;
    // Gives the field a known value through the window, so the text compared later is one that
    // came from the trace.
    w.traceSmoothAperatureChanged(w.traces[0], 7.0);
    const QString shown = MP::Aperture(p)->text();
    w.traceDeleteAll();
    ASSERT_EQ(w.GetActiveTrace(), nullptr);
    EXPECT_EQ(MP::Aperture(p)->text(), shown);
    MP::Smooth(p)->click(); // reaches no trace, breaks nothing
    EXPECT_EQ(w.GetActiveTrace(), nullptr);
}

// --- The equation editor through the window --------------------------------------

QStringList ListTexts(const QListWidget* list)
{
    // Keeps the order of the rows, so a comparison with a string list checks the order as well as
    // the names.
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

// Returns the first list that is empty or begins with a trace name, or null if there is none. The
// search relies on the other lists having entries that do not begin with "Tr".
QListWidget* TraceList(EquationEditor* ed)
{
    // The list holding trace names (the functions and parameters hold others).
    for (QListWidget* l : ed->findChildren<QListWidget*>())
        if (l->count() == 0 || l->item(0)->text().startsWith(QLatin1String("Tr")))
            return l;
    return nullptr;
}

// Finds the box by its visible text and returns null if no button carries it. The callers use the
// result unchecked, so changing the label in the editor means changing it here.
QAbstractButton* EnabledBox(EquationEditor* ed)
{
    for (QAbstractButton* b : ed->findChildren<QAbstractButton*>())
        if (b->text() == QLatin1String("Enabled"))
            return b;
    return nullptr;
}

TEST_F(MathWindowTest, EquationTypedInTheEditorChangesTheActiveTraceWhileItIsOpen)
{
    MainWindow& w = OpenImported();
    w.core().CreateTrace(0, VNATraceMeasS22, VNATraceFormatLogMag, 0); // slot 2
    // Slots 0 and 2 get a memory and slot 1 does not, so the editor's list can show both kinds of
    // entry. Names count from 1: slot 0 is Tr1.
    w.traceStoreMem(w.traces[0]);
    w.traceStoreMem(w.traces[2]);
    w.UpdateAll(0);
    // A copy of the S21 curve before any equation exists; it is what trace 1 must show once its
    // equation is "Tr2".
    const QVector<double> s21 = w.traces[1]->y;

    bool checked = false;
    // The driver has to exist before the button is clicked, because its callback works on the
    // editor while that is open.
    DialogDriver<EquationEditor> driver([&](EquationEditor* ed) {
        // Tr1 is missing because it is the trace being edited, though its memory may be used.
        // Tr2_Mem is missing because slot 1 has no memory.
        EXPECT_EQ(ListTexts(TraceList(ed)), (QStringList{"Tr1_Mem", "Tr2", "Tr3", "Tr3_Mem"}));
        auto* field = ed->findChild<QComboBox*>()->lineEdit();
        // Typing the equation stores it while the equation is still disabled; the curve is
        // compared only after the box has been clicked.
        Enter(field, QStringLiteral("Tr2"));
        EXPECT_EQ(w.traces[0]->EquationString, QStringLiteral("Tr2"));
        EnabledBox(ed)->click();
        EXPECT_TRUE(w.traces[0]->EquationEnabled);
        // Exact equality holds because both traces use the log magnitude format and start from the
        // same S21 data.
        EXPECT_EQ(w.traces[0]->y, s21) << "the equation took effect while the editor is open";
        EXPECT_TRUE(MP::EquationEnabled(*w.mathPanel)->isChecked()) << "the panel agrees";
        EXPECT_TRUE(w.traces[1]->EquationString.isEmpty());
        checked = true;
        ed->reject(); // closing undoes nothing
    });
    MP::EquationEditor(*w.mathPanel)->click();
    ASSERT_TRUE(driver.Found());
    // Found() tells that an editor appeared; this flag tells that the callback ran through to its
    // end.
    ASSERT_TRUE(checked);
    EXPECT_EQ(w.traces[0]->EquationString, QStringLiteral("Tr2"));
    EXPECT_TRUE(w.traces[0]->EquationEnabled);
    EXPECT_EQ(w.traces[0]->y, s21);

    // The panel's switch and the editor's box show the same state.
    MP::EquationEnabled(*w.mathPanel)->click();
    EXPECT_FALSE(w.traces[0]->EquationEnabled);
    // A second editor must start from the trace's present state: the box follows the panel's click
    // just made, and the text has outlived both the closing and the disabling.
    DialogDriver<EquationEditor> again([&](EquationEditor* ed) {
        EXPECT_FALSE(EnabledBox(ed)->isChecked());
        EXPECT_EQ(ed->GetEquationString(), QStringLiteral("Tr2"));
        ed->reject();
    });
    MP::EquationEditor(*w.mathPanel)->click();
    ASSERT_TRUE(again.Found());
}

// Remote control deletes the edited trace while the editor is open (the
// active trace moves to another one, and a new trace takes the freed slot):
// later edits reach none of them.
TEST_F(MathWindowTest, EditsAfterTheEditedTraceIsDeletedReachNoTrace)
{
    MainWindow& w = OpenImported();
    bool checked = false;
    DialogDriver<EquationEditor> driver([&](EquationEditor* ed) {
        bool deleted = false;
        // A zero timer puts the deletion into the event queue, so it runs from the event loop
        // while the editor is open, as a remote command would.
        QTimer::singleShot(0, &w, [&] {
            // The new trace lands in slot 0, the slot just freed. An editor that remembered its
            // trace by slot number would now write to the wrong one.
            w.traceDelete(0);
            w.core().CreateTrace(0, VNATraceMeasS12, VNATraceFormatLogMag, 0);
            deleted = true;
        });
        // Runs the event loop until the swap has happened; the edits below must come after it. A
        // failed ASSERT leaves just this callback, which is why the test also examines the checked
        // flag at the end.
        ASSERT_TRUE(WaitUntil([&] { return deleted; }));
        auto* field = ed->findChild<QComboBox*>()->lineEdit();
        Enter(field, QStringLiteral("S21*2"));
        EnabledBox(ed)->click();
        // Slot 0 holds the new trace and slot 1 the one that was there before, so edits sent by
        // slot or to the active trace would both be seen.
        for (int slot : {0, 1}) {
            SCOPED_TRACE(slot);
            ASSERT_NE(w.traces[slot], nullptr);
            EXPECT_TRUE(w.traces[slot]->EquationString.isEmpty());
            EXPECT_FALSE(w.traces[slot]->EquationEnabled);
        }
        checked = true;
        ed->reject();
    });
    MP::EquationEditor(*w.mathPanel)->click();
    ASSERT_TRUE(driver.Found());
    ASSERT_TRUE(checked);

    // Closed, the next editor works on the active trace again.
    const int active = w.activeTraceIndex;
    // The deletion moved the active trace, so its index is read from the window and not assumed to
    // be 0.
    DialogDriver<EquationEditor> next([&](EquationEditor* ed) {
        Enter(ed->findChild<QComboBox*>()->lineEdit(), QStringLiteral("S11"));
        ed->reject();
    });
    MP::EquationEditor(*w.mathPanel)->click();
    ASSERT_TRUE(next.Found());
    EXPECT_EQ(w.traces[active]->EquationString, QStringLiteral("S11"));
}

// --- Limits ----------------------------------------------------------------------

TEST_F(MathWindowTest, LimitSwitchesReachTheActiveTraceAndNeedOne)
{
    MainWindow& w = OpenImported();
    LimitLinePanel& p = *w.limitLinePanel;
    for (QWidget* c : LP::Controls(p))
        EXPECT_TRUE(c->isEnabled());
    const MathFields otherBefore(*w.traces[1]);
    // Both tests start switched off and both lines start shown, so one click turns the tests on
    // and hides the lines.
    const struct {
        const char* what;
        KVCheckBox* box;
        std::function<bool(const VNATrace&)> holds;
    } cases[] = {
        {"test", LP::LimitTest(p), [](const VNATrace& t) { return t.LimitTest; }},
        {"show", LP::LimitShow(p), [](const VNATrace& t) { return !t.LimitShow; }},
        {"ripple test", LP::RippleTest(p), [](const VNATrace& t) { return t.RippleLimitTest; }},
        {"ripple show", LP::RippleShow(p), [](const VNATrace& t) { return !t.RippleLimitShow; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ClearData(w);
        c.box->click();
        EXPECT_TRUE(c.holds(*w.traces[0]));
        EXPECT_EQ(w.traces[0]->y.size(), kPoints);
    }
    emit p.limitSoundChanged(true); // no control; remote control's path
    EXPECT_TRUE(w.traces[0]->LimitSound);
    // One snapshot, taken before the loop, covers the four clicks and the sound signal together.
    EXPECT_TRUE(MathFields(*w.traces[1]) == otherBefore);

    // Without an active trace there is nothing to apply the controls to, so all six must be
    // disabled. Qt ignores click() on a disabled button, so the last line of this test must pass
    // without effect.
    w.traceDeleteAll();
    for (QWidget* c : LP::Controls(p))
        EXPECT_FALSE(c->isEnabled());
    LP::LimitTest(p)->click(); // disabled: nothing
}

TEST_F(MathWindowTest, AcceptedLimitTableIsTestedAtTheNextComputation)
{
    MainWindow& w = OpenImported();
    LimitLinePanel& p = *w.limitLinePanel;
    // Testing is switched on first, so that the acceptance of a table already leads to a pass or
    // fail result.
    LP::LimitTest(p)->click();
    // About -6.02 dB at each point. A maximum line at -7.02 dB is exceeded everywhere and fails;
    // one at -5.02 dB is not reached and passes.
    const double data = 20 * std::log10(kS11Magnitude);
    const struct {
        const char* what;
        double offset;
        bool pass;
    } cases[] = {{"max line below the data", data - 1.0, false}, {"max line above the data", data + 1.0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DialogDriver<LimitLineRangeEditor> driver([&](LimitLineRangeEditor* ed) {
            auto* offset = FieldOfRow(ed, QStringLiteral("Start Offset"));
            ASSERT_NE(offset, nullptr);
            // The unit beside the field comes from the trace's format, which is log magnitude
            // here.
            EXPECT_EQ(offset->parentWidget()->findChild<KVLabel*>()->text().trimmed(), QStringLiteral("dB"));
            // In the second round the editor opens with the range accepted in the first; without
            // clearing, the table would end up with two rows and the size check would fail.
            EXPECT_TRUE(PressButton(ed, QStringLiteral("Clear Table")));
            EXPECT_TRUE(PressButton(ed, QStringLiteral("Add Range")));
            // The field is looked up again after the table has changed, so the test does not rely
            // on the earlier pointer. Equal start and stop offsets make the line flat.
            Enter(FieldOfRow(ed, QStringLiteral("Start Offset")), QString::number(c.offset));
            Enter(FieldOfRow(ed, QStringLiteral("Stop Offset")), QString::number(c.offset));
            EXPECT_TRUE(PressButton(ed, QStringLiteral("OK")));
        });
        LP::DefineLimits(p)->click();
        ASSERT_TRUE(driver.Found());
        ASSERT_EQ(w.traces[0]->LimitRanges.size(), 1);
        EXPECT_EQ(w.traces[0]->LimitRanges[0].type, VNALimitTypeMax);
        // QString::number writes six significant digits by default, so the offset comes back
        // slightly rounded; the tolerance allows for that.
        EXPECT_NEAR(w.traces[0]->LimitRanges[0].startOffset, c.offset, 1e-3);
        EXPECT_EQ(w.traces[0]->LimitPass, c.pass);
    }
    EXPECT_TRUE(w.traces[1]->LimitRanges.isEmpty());
}

TEST_F(MathWindowTest, CancellingEitherEditorAfterEditsChangesNothing)
{
    MainWindow& w = OpenImported();
    VNATrace* t = w.traces[0];
    // The tables are written straight into the trace, giving the editors something to lose. The
    // values differ from what is typed below, so a leaked edit would show.
    t->LimitRanges = {{VNALimitTypeMin, 1e9, 2e9, -1, -2}};
    t->RippleLimitRanges = {{VNARippleLimitTypeMargin, 1e9, 2e9, 0.5}};
    // Keeps one result entry for the one ripple range, the pairing that an accepted ripple table
    // also establishes.
    t->RippleMeas.resize(1);
    DialogDriver<LimitLineRangeEditor> limits([](LimitLineRangeEditor* ed) {
        PressButton(ed, QStringLiteral("Add Range"));
        Enter(FieldOfRow(ed, QStringLiteral("Start Offset")), QStringLiteral("9"));
        PressButton(ed, QStringLiteral("Cancel"));
    });
    LP::DefineLimits(*w.limitLinePanel)->click();
    ASSERT_TRUE(limits.Found());
    DialogDriver<RippleLimitLineRangeEditor> ripples([](RippleLimitLineRangeEditor* ed) {
        // Clearing the whole table is the largest edit possible; after Cancel the original row
        // must still be there.
        PressButton(ed, QStringLiteral("Clear Table"));
        PressButton(ed, QStringLiteral("Cancel"));
    });
    LP::DefineRipple(*w.limitLinePanel)->click();
    ASSERT_TRUE(ripples.Found());
    ASSERT_EQ(t->LimitRanges.size(), 1);
    EXPECT_EQ(t->LimitRanges[0].type, VNALimitTypeMin);
    EXPECT_EQ(t->LimitRanges[0].startOffset, -1.0);
    ASSERT_EQ(t->RippleLimitRanges.size(), 1);
    EXPECT_EQ(t->RippleLimitRanges[0].maxRipple, 0.5);
}

TEST_F(MathWindowTest, AcceptedRippleTableSizesTheResults)
{
    MainWindow& w = OpenImported();
    VNATrace* t = w.traces[0];
    // The counts shrink and then grow, so results left over from the previous table would have the
    // wrong size in either direction.
    for (int rows : {3, 1, 4}) {
        SCOPED_TRACE(rows);
        DialogDriver<RippleLimitLineRangeEditor> driver([rows](RippleLimitLineRangeEditor* ed) {
            // Each editor opens with the rows accepted in the round before, so they are removed
            // first and the number of additions is the final count.
            PressButton(ed, QStringLiteral("Clear Table"));
            for (int i = 0; i < rows; ++i)
                PressButton(ed, QStringLiteral("Add Range"));
            PressButton(ed, QStringLiteral("OK"));
        });
        LP::DefineRipple(*w.limitLinePanel)->click();
        ASSERT_TRUE(driver.Found());
        EXPECT_EQ(t->RippleLimitRanges.size(), rows);
        EXPECT_EQ(t->RippleMeas.size(), rows);
    }
}

// Remote control deletes the trace while its editor is open, and a new trace
// takes the slot: the accepted table goes nowhere.
TEST_F(MathWindowTest, AcceptAfterTheTraceWasDeletedChangesNothing)
{
    MainWindow& w = OpenImported();
    for (bool ripple : {false, true}) {
        SCOPED_TRACE(ripple ? "ripple" : "limit");
        // Takes the common base class of both editors, so the same steps can serve the limit and
        // the ripple driver.
        auto act = [&w](RangeTableEditor* ed) {
            bool deleted = false;
            QTimer::singleShot(0, &w, [&] {
                w.traceDelete(0);
                w.core().CreateTrace(0, VNATraceMeasS11, VNATraceFormatLogMag, 0);
                // Makes the replacement the active trace. It then matches the old one in slot, in
                // measurement and in being active, so the table stays away from it only if the
                // editor can tell the traces themselves apart.
                w.selectedTraceChanged(0);
                deleted = true;
            });
            ASSERT_TRUE(WaitUntil([&] { return deleted; }));
            // Two rows make sure that the accepted table is not empty; an empty one could be
            // written to the wrong trace without being noticed.
            PressButton(ed, QStringLiteral("Add Range"));
            PressButton(ed, QStringLiteral("Add Range"));
            PressButton(ed, QStringLiteral("OK"));
        };
        // Drivers for both editors are set up in each round although just one editor opens. Both
        // are stopped afterwards, so the one still waiting cannot act on a dialog of the next
        // round.
        DialogDriver<LimitLineRangeEditor> limits(act);
        DialogDriver<RippleLimitLineRangeEditor> ripples(act);
        (ripple ? LP::DefineRipple : LP::DefineLimits)(*w.limitLinePanel)->click();
        ASSERT_TRUE(ripple ? ripples.Found() : limits.Found());
        limits.Stop();
        ripples.Stop();
        for (const VNATrace* t : w.traces) {
            ASSERT_NE(t, nullptr);
            EXPECT_TRUE(t->LimitRanges.isEmpty());
            EXPECT_TRUE(t->RippleLimitRanges.isEmpty());
            EXPECT_TRUE(t->RippleMeas.isEmpty());
        }
    }
}

TEST_F(MathWindowTest, ScreenshotsOfBothPanelsWithAndWithoutAnActiveTrace)
{
    MainWindow& w = OpenImported();
    // A delay, a memory and an active limit test give the panels something other than their
    // starting state to show.
    w.traceElecDelayChanged(0, 1.5e-9);
    w.traceStoreMem(w.traces[0]);
    w.limitTest(true);
    w.show();
    const struct {
        PanelIndex index;
        const char* name;
    } panels[] = {{PANEL_MATH, "math_panel"}, {PANEL_LIMITS, "limits_panel"}};
    for (const auto& p : panels) {
        SCOPED_TRACE(p.name);
        w.panelButtonClicked(p.index);
        screenshot::SaveAndCheck(w.panelPlaces->Frame(p.index), QString::fromLatin1(p.name));
    }
    // The second series shows the same panels without a trace; the suffix keeps its images from
    // taking the names of the first.
    w.traceDeleteAll();
    for (const auto& p : panels) {
        SCOPED_TRACE(p.name);
        w.panelButtonClicked(p.index);
        screenshot::SaveAndCheck(w.panelPlaces->Frame(p.index), QString::fromLatin1(p.name) + "_no_trace");
    }
}

// --- While the instrument sweeps ----------------------------------------------------

// Panel operations, table replacements and memory stores while the
// measurement thread computes the same traces: no crash, no deadlock, and in
// the sanitizer builds no report.
TEST_F(SweepingWindowTest, MathAndLimitOperationsWhileSweeping)
{
    MainWindow& w = Open();
    ASSERT_TRUE(w.device.Connected());
    // The sweep is halted while the stimulus and the traces are set up, then started again with
    // the complete configuration.
    w.MeasStop();
    // Few points and a wide IF bandwidth keep the sweeps short, so that many computations fall
    // into the run and overlap with the operations below.
    w.channels[0]->Stimulus.SweepPoints = 101;
    w.channels[0]->Stimulus.IFBW = 100e3;
    w.core().CreateTrace(0, VNATraceMeasS21, VNATraceFormatLogMag, 0);
    w.MeasStart();
    ASSERT_TRUE(w.measRunning);

    MathPanel& mp = *w.mathPanel;
    LimitLinePanel& lp = *w.limitLinePanel;
    for (int round = 0; round < 200; ++round) {
        // Ten is even, so the parity of round fixes the trace for a given case: cases 1, 3 and 7
        // work on slot 1, cases 4 and 8 on slot 0. The panel clicks go to whichever trace is
        // active.
        VNATrace* t = w.traces[round % 2];
        switch (round % 10) {
        case 0: MP::StoreMem(mp)->click(); break;
        case 1: w.traceMathOpChanged(t, VNATraceMathOp(round % 6)); break;
        case 2: MP::Smooth(mp)->click(); break;
        // Rounds 3, 13 and 23 give tables of 3, 1 and 3 ranges, so the table changes its length
        // while the measurement thread may be going through it.
        case 3: w.core().ReplaceLimitRanges(t, QVector<VNALimitRange>(round % 4)); break;
        case 4: w.core().ReplaceRippleLimitRanges(t, QVector<VNARippleLimitRange>(round % 5)); break;
        case 5: LP::LimitTest(lp)->click(); break;
        case 6: LP::RippleTest(lp)->click(); break;
        // True in rounds 27, 57 and so on, false in the others that end in 7, so the setting goes
        // both ways during the run.
        case 7: w.traceMathInterpolateChanged(t, round % 3 == 0); break;
        case 8:
            w.equationEnabledChanged(t, true);
            // Round 8 uses the memory equation, round 18 the one that reads the other trace, and
            // so on in turn; both involve data that other cases are changing.
            w.updateEquation(round % 4 ? QStringLiteral("Tr2*2") : QStringLiteral("S11/Tr1_Mem"));
            break;
        // Round 9 selects slot 1, rounds 19 and 29 select slot 0. The following clicks on the
        // panels therefore reach different traces in the course of the run.
        case 9: w.selectedTraceChanged(round % 3 ? 0 : 1); break;
        }
        // Runs the event loop for a moment, so refresh requests from the measurement thread are
        // handled here and the thread gets time to compute between operations.
        QTest::qWait(1);
    }
    EXPECT_TRUE(w.measRunning);
    // Stopped before the traces are read, so the measurement thread is not changing them during
    // the check.
    w.MeasStop();
    for (const VNATrace* t : w.traces) {
        if (t) {
            // Holds after any mix of replacements and computations: one result entry for each
            // ripple range.
            EXPECT_EQ(t->RippleMeas.size(), t->RippleLimitRanges.size());
        }
    }
}

} // namespace
