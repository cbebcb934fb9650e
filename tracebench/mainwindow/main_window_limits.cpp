// Limit-line and ripple-limit tests of the active trace: the "Limits" panel,
// its switches and the table editors. The tests run in the trace computation;
// switches are stored under traceMutex, tables under traceMutex and then the
// table's own mutex (AcquisitionCore), and the channel is recomputed after.
#include "main_window.h"

#include "limit_line_editor.h"
#include "limit_line_panel.h"
#include "mutex_locker.h"
#include "vna_meas.h"

namespace {

// Runs the editor over a copy of the trace's table, with the unit of its
// format; true and the edited table when accepted. Measurement and remote
// control go on in the editor's loop and may delete the trace: it is not
// touched after exec(), the caller finds it again by its creation number.
template <typename Editor, typename Range>
bool EditRanges(QMutex& traceMutex, VNATrace& trace, QVector<Range> VNATrace::*table, QMutex VNATrace::*tableMutex,
                QVector<Range>& edited)
{
    QVector<Range> ranges;
    VNATraceFormat format = VNATraceFormatLogMag;
    {
        MutexLocker lock(traceMutex);
        MutexLocker tableLock(trace.*tableMutex);
        ranges = trace.*table;
        format = trace.Format;
    }
    Editor editor(ranges, GetUnitString(format), nullptr);
    if (editor.exec() != QDialog::Accepted)
        return false;
    edited = editor.ranges;
    return true;
}

} // namespace

void MainWindow::BuildLimits()
{
    limitLinePanel = new LimitLinePanel(this);
    panelPlaces->Place(PANEL_LIMITS, limitLinePanel);

    using P = LimitLinePanel;
    using W = MainWindow;
    connect(limitLinePanel, &P::limitTestChanged, this, &W::limitTest);
    connect(limitLinePanel, &P::limitShowChanged, this, &W::limitShow);
    connect(limitLinePanel, &P::limitSoundChanged, this, &W::limitSound);
    connect(limitLinePanel, &P::limitDefine, this, &W::limitDefine);
    connect(limitLinePanel, &P::rippleLimitTestChanged, this, &W::rippleLimitTest);
    connect(limitLinePanel, &P::rippleLimitShowChanged, this, &W::rippleLimitShow);
    connect(limitLinePanel, &P::rippleLimitDefine, this, &W::rippleLimitDefine);
}

void MainWindow::limitTest(bool b)
{
    StoreTraceSetting(GetActiveTrace(), [b](VNATrace& t) { t.LimitTest = b; });
}

void MainWindow::limitShow(bool b)
{
    StoreTraceSetting(GetActiveTrace(), [b](VNATrace& t) { t.LimitShow = b; });
}

void MainWindow::limitSound(bool b)
{
    StoreTraceSetting(GetActiveTrace(), [b](VNATrace& t) { t.LimitSound = b; });
}

void MainWindow::rippleLimitTest(bool b)
{
    StoreTraceSetting(GetActiveTrace(), [b](VNATrace& t) { t.RippleLimitTest = b; });
}

void MainWindow::rippleLimitShow(bool b)
{
    StoreTraceSetting(GetActiveTrace(), [b](VNATrace& t) { t.RippleLimitShow = b; });
}

void MainWindow::limitDefine()
{
    VNATrace* trace = GetActiveTrace();
    if (!trace)
        return;
    const quint64 number = trace->CreationNumber();
    QVector<VNALimitRange> edited;
    if (!EditRanges<LimitLineRangeEditor>(traceMutex, *trace, &VNATrace::LimitRanges, &VNATrace::LimitMutex, edited))
        return;
    VNATrace* target = m_core->FindTraceByCreationNumber(number);
    if (m_core->ReplaceLimitRanges(target, edited))
        RecomputeTraceChannel(target->Channel);
}

void MainWindow::rippleLimitDefine()
{
    VNATrace* trace = GetActiveTrace();
    if (!trace)
        return;
    const quint64 number = trace->CreationNumber();
    QVector<VNARippleLimitRange> edited;
    if (!EditRanges<RippleLimitLineRangeEditor>(traceMutex, *trace, &VNATrace::RippleLimitRanges,
                                                &VNATrace::RippleMutex, edited))
        return;
    VNATrace* target = m_core->FindTraceByCreationNumber(number);
    if (m_core->ReplaceRippleLimitRanges(target, edited))
        RecomputeTraceChannel(target->Channel);
}
