// Memory math, smoothing, the trace equation and statistics: the "Math"
// panel and the operations behind it. Every store is made under traceMutex
// (the measurement thread reads these fields inside the trace computation),
// then the trace's channel is recomputed with the lock released.
#include "main_window.h"

#include <vector>

#include "equation_editor.h"
#include "math_panel.h"
#include "mutex_locker.h"
#include "vna_meas.h"

// Wires the math panel's signals to slots that edit one trace, and hosts the equation editor. A
// panel signal lands in the form without a trace argument, which looks up the active trace and
// calls the form that takes a VNATrace pointer. That second form hands StoreTraceSetting a small
// setter. Equation edits take another path: while the editor runs, m_equationEditorTrace holds the
// creation number of the trace it was opened for, and EquationTarget turns that number back into a
// trace for each edit.
void MainWindow::BuildMath()
{
    mathPanel = new MathPanel(this);
    panelPlaces->Place(PANEL_MATH, mathPanel);

    using P = MathPanel;
    using W = MainWindow;
    // The slots are overloaded, so qOverload has to name the signature; the empty list picks the
    // form without arguments. The same holds for the typed ones below, which pick the panel form
    // that acts on the active trace.
    connect(mathPanel, &P::storeTraceMemPressed, this, qOverload<>(&W::traceStoreMem));
    connect(mathPanel, &P::traceMathOpChanged, this, qOverload<VNATraceMathOp>(&W::traceMathOpChanged));
    connect(mathPanel, &P::traceMathInterpolateChanged, this, qOverload<bool>(&W::traceMathInterpolateChanged));
    connect(mathPanel, &P::traceShowMemTraceChanged, this, qOverload<bool>(&W::traceShowMemTraceChanged));
    connect(mathPanel, &P::traceSmoothEnabledChanged, this, qOverload<bool>(&W::traceSmoothEnabledChanged));
    connect(mathPanel, &P::traceSmoothAperatureChanged, this, qOverload<double>(&W::traceSmoothAperatureChanged));
    connect(mathPanel, &P::equationEnabledChanged, this, qOverload<bool>(&W::equationEnabledChanged));
    connect(mathPanel, &P::editEquation, this, &W::editEquation);
    connect(mathPanel, &P::traceStatsEnabledChanged, this, qOverload<bool>(&W::traceStatsEnabledChanged));
    connect(mathPanel, &P::traceStatsAutoRangeChanged, this, qOverload<bool>(&W::traceStatsAutoRangeChanged));
    connect(mathPanel, &P::traceStatsStartChanged, this, qOverload<Frequency>(&W::traceStatsStartChanged));
    connect(mathPanel, &P::traceStatsStopChanged, this, qOverload<Frequency>(&W::traceStatsStopChanged));
    connect(mathPanel, &P::traceElecDelayChanged, this, qOverload<double>(&W::traceElecDelayChanged));
    connect(mathPanel, &P::traceVelocityChanged, this, qOverload<double>(&W::traceVelocityChanged));
    connect(mathPanel, &P::traceOffsetMagChanged, this, qOverload<double>(&W::traceOffsetMagChanged));
    connect(mathPanel, &P::traceOffsetMagSlopeChanged, this, qOverload<double>(&W::traceOffsetMagSlopeChanged));
    connect(mathPanel, &P::traceOffsetPhaseChanged, this, qOverload<double>(&W::traceOffsetPhaseChanged));
}

// --- Work forms --------------------------------------------------------------------

void MainWindow::traceMathOpChanged(VNATrace* trace, VNATraceMathOp op)
{
    StoreTraceSetting(trace, [op](VNATrace& t) { t.MathOp = op; });
}

void MainWindow::traceMathInterpolateChanged(VNATrace* trace, bool b)
{
    StoreTraceSetting(trace, [b](VNATrace& t) { t.MathInterpolate = b; });
}

void MainWindow::traceShowMemTraceChanged(VNATrace* trace, bool b)
{
    StoreTraceSetting(trace, [b](VNATrace& t) { t.ShowMemTrace = b; });
}

void MainWindow::traceSmoothEnabledChanged(VNATrace* trace, bool b)
{
    // Smoothing goes through the trace's own setter, where the neighbouring settings assign a
    // field directly.
    StoreTraceSetting(trace, [b](VNATrace& t) { t.SetSmoothing(b); });
}

void MainWindow::traceSmoothAperatureChanged(VNATrace* trace, double d)
{
    StoreTraceSetting(trace, [d](VNATrace& t) { t.SmoothPercent = d; });
}

void MainWindow::equationEnabledChanged(VNATrace* trace, bool b)
{
    StoreTraceSetting(trace, [b](VNATrace& t) { t.EquationEnabled = b; });
}

void MainWindow::traceStatsEnabledChanged(VNATrace* trace, bool b)
{
    StoreTraceSetting(trace, [b](VNATrace& t) { t.StatsEnabled = b; });
}

void MainWindow::traceStatsAutoRangeChanged(VNATrace* trace, bool b)
{
    StoreTraceSetting(trace, [b](VNATrace& t) { t.StatsAutoRange = b; });
}

void MainWindow::traceStatsStartChanged(VNATrace* trace, Frequency f)
{
    // The range ends are kept as plain numbers in hertz, so 2 GHz is stored as 2e9. Start and stop
    // arrive as separate signals, and each is stored by its own call.
    StoreTraceSetting(trace, [f](VNATrace& t) { t.StatsRangeStart = f.GetHz(); });
}

void MainWindow::traceStatsStopChanged(VNATrace* trace, Frequency f)
{
    StoreTraceSetting(trace, [f](VNATrace& t) { t.StatsRangeStop = f.GetHz(); });
}

// --- Panel forms: the active trace ----------------------------------------------------

void MainWindow::traceMathOpChanged(VNATraceMathOp op) { traceMathOpChanged(GetActiveTrace(), op); }

// The extra trace argument selects the work form, so this is no recursion. The active trace is
// looked up when the signal arrives, not when the panel was filled.
void MainWindow::traceMathInterpolateChanged(bool b) { traceMathInterpolateChanged(GetActiveTrace(), b); }

void MainWindow::traceShowMemTraceChanged(bool b) { traceShowMemTraceChanged(GetActiveTrace(), b); }

void MainWindow::traceSmoothEnabledChanged(bool b) { traceSmoothEnabledChanged(GetActiveTrace(), b); }

void MainWindow::traceSmoothAperatureChanged(double d) { traceSmoothAperatureChanged(GetActiveTrace(), d); }

void MainWindow::equationEnabledChanged(bool b) { equationEnabledChanged(GetActiveTrace(), b); }

void MainWindow::traceStatsEnabledChanged(bool b) { traceStatsEnabledChanged(GetActiveTrace(), b); }

void MainWindow::traceStatsAutoRangeChanged(bool b) { traceStatsAutoRangeChanged(GetActiveTrace(), b); }

void MainWindow::traceStatsStartChanged(Frequency f) { traceStatsStartChanged(GetActiveTrace(), f); }

void MainWindow::traceStatsStopChanged(Frequency f) { traceStatsStopChanged(GetActiveTrace(), f); }

// --- The equation editor -----------------------------------------------------------

VNATrace* MainWindow::EquationTarget()
{
    // Remote control runs in the editor's loop and may delete its trace, and
    // with it change the active one: the edits belong to the trace the
    // editor was opened for, or to none.
    if (m_equationEditorTrace != 0)
        return m_core->FindTraceByCreationNumber(m_equationEditorTrace);
    // A creation number of zero means that no editor is open, and only then does the active trace
    // receive the edit.
    return GetActiveTrace();
}

void MainWindow::updateEquation(const QString& equation)
{
    // The string is captured by reference, which relies on the setter running before
    // StoreTraceSetting returns. A deferred setter would need its own copy.
    StoreTraceSetting(EquationTarget(), [&equation](VNATrace& t) { t.EquationString = equation; });
}

void MainWindow::updateEquationEnabled(bool enabled)
{
    // Writes the same field as equationEnabledChanged, but for the editor's trace, which need not
    // be the active one by now.
    StoreTraceSetting(EquationTarget(), [enabled](VNATrace& t) { t.EquationEnabled = enabled; });
}

void MainWindow::editEquation()
{
    // The pointer is used only up to the start of the editor's loop. After exec the trace may be
    // gone, so nothing below that call may touch it.
    const VNATrace* active = GetActiveTrace();
    if (!active)
        return;
    const int activeIndex = activeTraceIndex;
    std::vector<int> others;
    std::vector<int> memories;
    bool enabled = false;
    QString equation;
    {
        // HasMem is also cleared by the measurement thread's memory-math reset.
        MutexLocker lock(traceMutex);
        // Free slots are skipped but still count, because the editor is given table indices. With
        // slots A, empty, C, D, C active and memory in C and D, others becomes {0, 3} and memories
        // {2, 3}: the active trace's own memory is listed too.
        for (int i = 0; i < traces.size(); ++i) {
            const VNATrace* t = traces[i];
            if (!t)
                continue;
            if (t != active)
                others.push_back(i);
            if (t->HasMem)
                memories.push_back(i);
        }
        enabled = active->EquationEnabled;
        // The editor works on copies taken here. The lock ends with this block because exec runs
        // an event loop, and holding traceMutex through it would stall the measurement thread and
        // the stores made by the editor's own signals.
        equation = active->EquationString;
    }

    EquationEditor editor(activeIndex, others, memories, enabled, equation, this);
    connect(&editor, &EquationEditor::equationEnabled, this, &MainWindow::updateEquationEnabled);
    connect(&editor, &EquationEditor::equationChanged, this, &MainWindow::updateEquation);
    // The previous number is put back afterwards instead of zero, because the loop inside exec can
    // open a second editor. When the inner one closes, the outer editor's edits again reach the
    // trace it was opened for.
    const quint64 outer = m_equationEditorTrace;
    m_equationEditorTrace = active->CreationNumber();
    editor.exec();
    m_equationEditorTrace = outer;
}
