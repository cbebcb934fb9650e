// Limit-line and ripple-limit tests of the active trace: the "Limits" panel,
// its switches and the table editors. The tests run in the trace computation;
// switches are stored under traceMutex, tables under traceMutex and then the
// table's own mutex (AcquisitionCore), and the channel is recomputed after.
#include "main_window.h"

#include <functional>

#include "limit_line_editor.h"
#include "limit_line_panel.h"
#include "mutex_locker.h"
#include "vna_meas.h"

namespace {

// Runs the editor over a copy of the trace's table, with the unit of its
// format. Measurement and remote control go on in the editor's loop and may
// delete the trace, so it is not touched after exec(): an accepted table
// goes to the trace the editor was opened for if that one still exists
// (replace), and its channel is recomputed.
template <typename Editor, typename Range>
void DefineRanges(AcquisitionCore& core, VNATrace& trace, QVector<Range> VNATrace::*table,
                  QMutex VNATrace::*tableMutex, bool (AcquisitionCore::*replace)(VNATrace*, const QVector<Range>&),
                  const std::function<void(int)>& recompute)
{
    QVector<Range> ranges;
    VNATraceFormat format = VNATraceFormatLogMag;
    {
        MutexLocker lock(core.traceMutex);
        MutexLocker tableLock(trace.*tableMutex);
        ranges = trace.*table;
        format = trace.Format;
    }
    const quint64 number = trace.CreationNumber();
    Editor editor(ranges, GetUnitString(format), nullptr);
    if (editor.exec() != QDialog::Accepted)
        return;
    VNATrace* target = core.FindTraceByCreationNumber(number);
    if ((core.*replace)(target, editor.ranges))
        recompute(target->Channel);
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
    if (VNATrace* trace = GetActiveTrace())
        DefineRanges<LimitLineRangeEditor>(*m_core, *trace, &VNATrace::LimitRanges, &VNATrace::LimitMutex,
                                           &AcquisitionCore::ReplaceLimitRanges,
                                           [this](int channel) { RecomputeTraceChannel(channel); });
}

void MainWindow::rippleLimitDefine()
{
    if (VNATrace* trace = GetActiveTrace())
        DefineRanges<RippleLimitLineRangeEditor>(*m_core, *trace, &VNATrace::RippleLimitRanges,
                                                 &VNATrace::RippleMutex, &AcquisitionCore::ReplaceRippleLimitRanges,
                                                 [this](int channel) { RecomputeTraceChannel(channel); });
}
