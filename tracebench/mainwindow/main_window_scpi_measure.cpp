// Remote commands: a channel's measurement list, the data of a measurement
// (formatted, corrected, raw, receivers, frequencies, statistics) and every
// trace setting from the measured parameter to the statistics range.
#include "main_window.h"

#include <climits>

#include "mutex_locker.h"
#include "scpi_def.h"
#include "scpi_errors.h"
#include "scpi_parameters.h"
#include "trace_channel_mapper.h"
#include "trace_control_panel.h"
#include "vna_channel.h"
#include "vna_meas.h"

namespace {

const QString kMeasAlreadyDefined = QStringLiteral("Measurement number already defined");
const QString kExpectedReceiver = QStringLiteral("Expected receiver parameter");

} // namespace

// The result tells whether the id belongs to this group, not whether the command succeeded:
// refused suffixes and parameters also return true.
bool MainWindow::SCPIHandleMeasureCommand(Scpi* parser)
{
    const int id = parser->commandId;
    // The test relies on the order of the command ids. A new measurement row must lie between
    // these two bounds to arrive here, and any unrelated id placed between them would be claimed
    // as well.
    if (id < SCPI_CALC_MEAS_CAT_Q || id > SCPI_CALC_MEAS_STAT_DATA_Q)
        return false;
    int ch = 0;
    switch (id) {
    case SCPI_CALC_MEAS_CAT_Q: {
        if (!SCPIChannelSuffix(parser, ch))
            return true;
        // A position may still name a slot that was freed.
        bool any = false;
        for (int pos : traceChannelMapper.GetSCPITracesOnChannel(ch)) {
            if (GetTraceFromSCPISuffix(ch, pos, nullptr)) {
                // Positions count from zero and measurement numbers from one: position 2 is
                // reported as 3, and the define and delete rows turn 3 back into position 2.
                parser->SubmitReply(pos + 1);
                any = true;
            }
        }
        // Without this a channel that has no measurements, or only freed positions, would leave
        // the client waiting for an answer.
        if (!any)
            parser->SubmitReply("EMPTY");
        return true;
    }
    case SCPI_CALC_MEAS_DEF:
        SCPIDefineMeasurement(parser);
        return true;
    case SCPI_CALC_MEAS_DEL: {
        int n = 0;
        // The measurement number is a position on its channel, while traceDelete wants the
        // program's own trace index, which the lookup stores here. If the lookup finds no trace,
        // nothing is deleted.
        int index = -1;
        if (SCPIChannelSuffix(parser, ch) && SCPIMeasNumber(parser, n) &&
            GetTraceFromSCPISuffix(ch, n - 1, &index))
            traceDelete(index);
        return true;
    }
    // This row and the ALL and coupling rows below never look at the channel suffix, so a channel
    // number in their header has no effect.
    case SCPI_CALC_MEAS_DEL_ALL:
        traceDeleteAll();
        return true;
    case SCPI_CALC_MEAS_Y_SCAL_AUTO_ALL:
        traceAutoScaleAll();
        return true;
    case SCPI_CALC_MEAS_Y_SCAL_DEF_ALL:
        traceDefaultScaleAll();
        return true;
    case SCPI_CALC_MEAS_Y_SCAL_COUP_METH: {
        VNATraceScaleCoupling coupling = VNATraceScaleCouplingOff;
        if (scpiParameterToTraceScaleCoupling(parser, coupling))
            traceScaleCouplingChanged(coupling);
        return true;
    }
    case SCPI_CALC_MEAS_Y_SCAL_COUP_METH_Q:
        parser->SubmitReply(traceScaleCouplingToText(traceScaleCoupling));
        return true;
    // These two are kept out of the default branch because that branch insists on an existing
    // measurement, which neither of them needs.
    case SCPI_CALC_MEAS_DATA_X_Q:
    case SCPI_CALC_MEAS_DATA_RCVR_Q:
        if (SCPIChannelSuffix(parser, ch))
            SCPIMeasureDataQuery(parser, ch);
        return true;
    // Every remaining row acts on one existing trace. It is resolved here once, so the function
    // called may use the pointer without testing it.
    default: {
        VNATrace* trace = nullptr;
        int index = -1;
        if (SCPIChannelSuffix(parser, ch) && SCPIMeasSuffix(parser, ch, trace, index, scpiStrInvalidMeasNumber))
            SCPITraceSettingCommand(parser, trace, index);
        return true;
    }
    }
}

// The checks run from cheap to specific: header numbers, range of the number, then whether the
// position is taken. The trace is created only after all of them pass, so a refused define leaves
// the list unchanged.
void MainWindow::SCPIDefineMeasurement(Scpi* parser)
{
    int ch = 0;
    int n = 0;
    if (!SCPIChannelSuffix(parser, ch) || !SCPIMeasNumber(parser, n))
        return;
    // The list would grow to n entries: bounded like a loaded list.
    if (n < 1 || n > TraceChannelMapper::MaxLoadedPositions) {
        SysErr::AddSystemError(ERR_INVALID_SUFFIX_NUMBER, scpiStrInvalidMeasNumber);
        return;
    }
    // Defining never replaces a measurement. A client that wants to reuse a number has to delete
    // the old one first.
    if (GetTraceFromSCPISuffix(ch, n - 1, nullptr)) {
        SysErr::AddSystemError(ERR_INVALID_SUFFIX_NUMBER, kMeasAlreadyDefined);
        return;
    }
    // A new measurement starts as S11 in log magnitude; the parameter and format rows change it
    // afterwards. The last argument is the zero-based position, so number 1 is stored at position
    // 0.
    m_core->CreateTrace(ch, VNATraceMeasS11, VNATraceFormatLogMag, 0, n - 1);
    UpdateAll(ch);
}

// The rows that address a channel but no trace: X? still wants a
// measurement number, RCVR? ignores it.
void MainWindow::SCPIMeasureDataQuery(Scpi* parser, int channel)
{
    // The channel number has already passed SCPIChannelSuffix in the caller, which is why the
    // pointer is used without a null test. Another caller would have to make the same check first.
    VNAChannel* ch = GetChannel(channel);
    if (parser->commandId == SCPI_CALC_MEAS_DATA_X_Q) {
        int n = 0;
        // The number only has to be readable; it is not looked up. The answer comes from the
        // channel's stimulus settings, so it is the same for all of the channel's measurements.
        if (SCPIMeasNumber(parser, n))
            parser->SubmitReply(ch->Stimulus.GetFreqVector());
        return;
    }
    QString name;
    if (!parser->GetNextParameterString(name, true))
        return;
    // GetReceiver reports through ok whether it knew the name. The flag is examined after the
    // locks are released, so neither the error nor the reply is produced while the measurement
    // thread could be waiting.
    bool ok = false;
    CplxVector data;
    {
        // The program's lock order; the measurement thread averages under
        // avgMutex alone.
        MutexLocker lock(traceMutex);
        // Code that needs both mutexes must take traceMutex first, as here. A thread taking them
        // the other way round could hold one while waiting for the other, and both would stop for
        // good.
        MutexLocker avg(ch->avgMutex);
        data = ch->MeasAvg.GetReceiver(name, ok);
    }
    if (!ok) {
        SysErr::AddSystemError(ERR_INVALID_PARAMETER, kExpectedReceiver);
        return;
    }
    parser->SubmitReply(data);
}

// trace and traceIndex name the same measurement, already resolved by the caller, and trace must
// not be null. Which one is passed on depends on the operation: parameter, format, delay and
// offset changes take the index, while plot, scale, math, smoothing and statistics changes take
// the pointer.
void MainWindow::SCPITraceSettingCommand(Scpi* parser, VNATrace* trace, int traceIndex)
{
    bool on = false;
    double value = 0.0;
    switch (parser->commandId) {
    // --- Data ---------------------------------------------------------------
    case SCPI_CALC_MEAS_DATA_FDATA_Q: {
        // Copying a QVector only shares its buffer, so the lock is held briefly even for long
        // traces. If the measurement thread writes to the trace later, its vector detaches and
        // these copies keep the old points.
        QVector<double> x;
        QVector<double> y;
        bool smith = false;
        {
            MutexLocker lock(traceMutex);
            x = trace->x;
            y = trace->y;
            // The format is read in the same lock as the points. Read later, it could already
            // belong to a new format, and the reply would have the wrong layout for the data
            // copied.
            smith = trace->IsSmithFormat();
        }
        // In a Smith format a point needs both coordinates, so x and y are sent together; the
        // other formats send y alone.
        if (smith)
            parser->SubmitReply(x, y);
        else
            parser->SubmitReply(y);
        return;
    }
    case SCPI_CALC_MEAS_DATA_SDATA_Q:
    case SCPI_CALC_MEAS_DATA_RDATA_Q: {
        CplxVector data;
        {
            MutexLocker lock(traceMutex);
            // The trace's own channel; a file may have named none.
            VNAChannel* ch = GetChannel(trace->Channel);
            // Leaving from inside the block is fine for the mutex: the locker's destructor
            // releases it.
            if (!ch)
                return;
            // The two queries differ only in their source: SDATA? reads the channel's MeasWork,
            // for which traceMutex is enough, and RDATA? reads MeasAvg, which also needs avgMutex.
            if (parser->commandId == SCPI_CALC_MEAS_DATA_SDATA_Q) {
                data = ch->MeasWork.GetSParam(trace->Meas);
            } else {
                MutexLocker avg(ch->avgMutex);
                data = ch->MeasAvg.GetSParam(trace->Meas);
            }
        }
        parser->SubmitReply(data);
        return;
    }
    case SCPI_CALC_MEAS_STAT_DATA_Q: {
        QString which;
        if (!parser->GetNextParameterString(which, true))
            return;
        // The whole record is copied although one value is sent, so the lock need not be held
        // while the requested name is compared.
        TraceStats stats;
        {
            MutexLocker lock(traceMutex);
            stats = trace->Stats;
        }
        // The comparison is exact and case-sensitive against four lower-case words.
        if (which == QLatin1String("min"))
            parser->SubmitReply(stats.min);
        else if (which == QLatin1String("max"))
            parser->SubmitReply(stats.max);
        else if (which == QLatin1String("mean"))
            parser->SubmitReply(stats.mean);
        else if (which == QLatin1String("stdev"))
            parser->SubmitReply(stats.stdDev);
        return;
    }

    // --- Plot, parameter, format, hold ----------------------------------------
    case SCPI_CALC_MEAS_DISP: {
        // Plot numbers are one higher in commands than in the trace: 1 stores 0, 3 stores 2, and 0
        // stores -1.
        int w = 0;
        // Any number; only INT_MIN has no w - 1, and stays off every plot.
        if (parser->GetNextParameterInt(w, true))
            tracePlotChanged(trace, w == INT_MIN ? INT_MIN : w - 1);
        return;
    }
    case SCPI_CALC_MEAS_DISP_Q:
        // The sum is made in 64 bits because a stored INT_MAX plus one does not fit an int;
        // widened, it gives 2147483648.
        parser->SubmitReply(QString::number(qint64(trace->Plot) + 1));
        return;
    case SCPI_CALC_MEAS_PAR: {
        // As in the other rows that read a keyword, this start value is never applied by itself: a
        // refused parameter skips the operation.
        VNATraceMeas meas = VNATraceMeasS11;
        if (scpiParameterToMeas(parser, meas))
            traceMeasChanged(traceIndex, meas);
        return;
    }
    case SCPI_CALC_MEAS_PAR_Q:
        parser->SubmitReply(measToText(trace->Meas));
        return;
    case SCPI_CALC_MEAS_FORM: {
        VNATraceFormat format = VNATraceFormatLogMag;
        if (scpiParameterToTraceFormat(parser, format))
            traceFormatChanged(traceIndex, format);
        return;
    }
    case SCPI_CALC_MEAS_FORM_Q:
        parser->SubmitReply(traceFormatToText(trace->Format));
        return;
    case SCPI_CALC_MEAS_HOLD_CLE:
    case SCPI_CALC_MEAS_HOLD_TYPE: {
        VNATraceHold hold = VNATraceHoldOff;
        const bool restart = parser->commandId == SCPI_CALC_MEAS_HOLD_CLE;
        // The clear row has no parameter. Testing restart first keeps the reader from being called
        // for it, which would otherwise find nothing to read and end the command.
        if (!restart && !scpiParameterToTraceHoldType(parser, hold))
            return;
        {
            // No recomputation: the channel's next computation holds afresh.
            MutexLocker lock(traceMutex);
            // Clearing keeps the hold type and only starts it afresh; the other row sets the type
            // just read.
            if (restart)
                trace->HoldRestart();
            else
                trace->SetHold(hold);
        }
        // The hold is written straight to the trace instead of through a window operation, so the
        // panel has to be refreshed here. It happens after the block so that traceMutex is already
        // free.
        tracePanel->UpdateControls();
        return;
    }
    case SCPI_CALC_MEAS_HOLD_TYPE_Q:
        parser->SubmitReply(traceHoldTypeToText(trace->HoldType));
        return;

    // --- Scale ------------------------------------------------------------------
    case SCPI_CALC_MEAS_Y_SCAL_RLEV:
        // The set rows from here down share one pattern: the operation runs only if the reader
        // delivered a value, so a missing or malformed parameter leaves the old setting in place.
        if (parser->GetNextParameterDouble(value))
            traceRefChanged(trace, value);
        return;
    case SCPI_CALC_MEAS_Y_SCAL_RLEV_Q:
        // The three scale queries go through CurrentScale() and not through fields of the trace
        // itself, so they must be kept on the same path if the scale storage changes.
        parser->SubmitReply(trace->CurrentScale().Ref);
        return;
    case SCPI_CALC_MEAS_Y_SCAL_DIV:
        if (parser->GetNextParameterDouble(value))
            traceDivChanged(trace, value);
        return;
    case SCPI_CALC_MEAS_Y_SCAL_DIV_Q:
        parser->SubmitReply(trace->CurrentScale().Div);
        return;
    case SCPI_CALC_MEAS_Y_SCAL_RPOS:
        if (parser->GetNextParameterDouble(value))
            traceRefPosChanged(trace, value);
        return;
    case SCPI_CALC_MEAS_Y_SCAL_RPOS_Q:
        parser->SubmitReply(trace->CurrentScale().RefPos);
        return;
    // Autoscale and default scale take no parameter and act on this trace alone; the ALL forms are
    // handled before a trace is looked up.
    case SCPI_CALC_MEAS_Y_SCAL_AUTO:
        traceAutoScale(trace);
        return;
    case SCPI_CALC_MEAS_Y_SCAL_DEF:
        traceDefaultScale(trace);
        return;

    // --- Memory and math -----------------------------------------------------------
    case SCPI_CALC_MEAS_MATH_MEM:
        traceStoreMem(trace);
        return;
    case SCPI_CALC_MEAS_MATH_FUNC: {
        VNATraceMathOp op = VNATraceMathOpOff;
        if (scpiParameterToTraceMathOp(parser, op))
            traceMathOpChanged(trace, op);
        return;
    }
    case SCPI_CALC_MEAS_MATH_FUNC_Q:
        parser->SubmitReply(traceMathOpToText(trace->MathOp));
        return;
    case SCPI_CALC_MEAS_MATH_INT_STAT:
        if (parser->GetNextParameterBool(on))
            traceMathInterpolateChanged(trace, on);
        return;
    case SCPI_CALC_MEAS_MATH_INT_STAT_Q:
        parser->SubmitReply(trace->MathInterpolate);
        return;
    case SCPI_CALC_MEAS_MATH_MEM_DISP_STAT:
        if (parser->GetNextParameterBool(on))
            traceShowMemTraceChanged(trace, on);
        return;
    case SCPI_CALC_MEAS_MATH_MEM_DISP_STAT_Q:
        parser->SubmitReply(trace->ShowMemTrace);
        return;

    // --- Delay and offsets (the clamped ones refuse what is not finite) ---------
    case SCPI_CALC_MEAS_CORR_EDEL_TIME:
        if (parser->GetNextParameterTime(value))
            traceElecDelayChanged(traceIndex, value);
        return;
    case SCPI_CALC_MEAS_CORR_EDEL_TIME_Q:
        parser->SubmitReply(trace->ElecDelay);
        return;
    case SCPI_CALC_MEAS_OFFS_MAGN:
        if (parser->GetNextParameterFiniteDouble(value))
            traceOffsetMagChanged(traceIndex, value);
        return;
    case SCPI_CALC_MEAS_OFFS_MAGN_Q:
        parser->SubmitReply(trace->OffsetMag);
        return;
    case SCPI_CALC_MEAS_OFFS_MAGN_SLOP:
        if (parser->GetNextParameterFiniteDouble(value))
            traceOffsetMagSlopeChanged(traceIndex, value);
        return;
    case SCPI_CALC_MEAS_OFFS_MAGN_SLOP_Q:
        parser->SubmitReply(trace->OffsetMagSlope);
        return;
    case SCPI_CALC_MEAS_OFFS_PHAS:
        if (parser->GetNextParameterFiniteDouble(value))
            traceOffsetPhaseChanged(traceIndex, value);
        return;
    case SCPI_CALC_MEAS_OFFS_PHAS_Q:
        parser->SubmitReply(trace->OffsetPhase);
        return;

    // --- Smoothing and statistics -------------------------------------------------
    case SCPI_CALC_MEAS_SMO_STAT:
        if (parser->GetNextParameterBool(on))
            traceSmoothEnabledChanged(trace, on);
        return;
    case SCPI_CALC_MEAS_SMO_STAT_Q:
        parser->SubmitReply(trace->SmoothEnabled);
        return;
    case SCPI_CALC_MEAS_SMO_APER:
        if (parser->GetNextParameterDouble(value))
            traceSmoothAperatureChanged(trace, value);
        return;
    case SCPI_CALC_MEAS_SMO_APER_Q:
        parser->SubmitReply(trace->SmoothPercent);
        return;
    case SCPI_CALC_MEAS_STAT_STAT:
        if (parser->GetNextParameterBool(on))
            traceStatsEnabledChanged(trace, on);
        return;
    case SCPI_CALC_MEAS_STAT_STAT_Q:
        parser->SubmitReply(trace->StatsEnabled);
        return;
    case SCPI_CALC_MEAS_STAT_AUTO_STAT:
        if (parser->GetNextParameterBool(on))
            traceStatsAutoRangeChanged(trace, on);
        return;
    case SCPI_CALC_MEAS_STAT_AUTO_STAT_Q:
        parser->SubmitReply(trace->StatsAutoRange);
        return;
    // The limits of the statistics range are read as frequencies and stored separately from the
    // automatic-range switch, which has its own row above.
    case SCPI_CALC_MEAS_STAT_STAR:
        if (parser->GetNextParameterFreq(value))
            traceStatsStartChanged(trace, value);
        return;
    case SCPI_CALC_MEAS_STAT_STAR_Q:
        parser->SubmitReply(trace->StatsRangeStart);
        return;
    case SCPI_CALC_MEAS_STAT_STOP:
        if (parser->GetNextParameterFreq(value))
            traceStatsStopChanged(trace, value);
        return;
    case SCPI_CALC_MEAS_STAT_STOP_Q:
        parser->SubmitReply(trace->StatsRangeStop);
        return;
    // The caller reports the command as handled whatever happens here. A row added within the id
    // range but without a case would be accepted silently, with neither a change nor a reply.
    default:
        return;
    }
}
