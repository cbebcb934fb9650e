// Remote commands of a measurement's limit-line and ripple-limit tests, its
// time-domain transform and its time gate. Every row addresses a trace by
// channel and measurement number. Settings go through the window's own
// operations (stores under traceMutex, then the refresh); tables through the
// core's replacement (traceMutex, then the table's mutex). Queries copy under
// traceMutex, since the measurement thread writes the pass flags and, under
// auto scale, the transform's window.
#include "main_window.h"

#include <cmath>

#include "mutex_locker.h"
#include "scpi_def.h"
#include "scpi_errors.h"
#include "scpi_parameters.h"
#include "time_domain_edits.h"
#include "vna_channel.h"
#include "vna_meas.h"

namespace {

// Values in one limit row, in the order LimitRows reads them: type, start frequency, stop
// frequency, start offset, stop offset. The count check and the row stride both use this number,
// so a new field needs all three places changed together.
constexpr int kLimitColumns = 5;
// Values in one ripple row: type, start frequency, stop frequency, largest ripple.
constexpr int kRippleColumns = 4;

// The rows whose trace is missing report the measurement number; the others
// the measure suffix.
const QString& MissingTraceText(int id)
{
    // The range test relies on the transform ids being contiguous from the first to the last one
    // named here; a transform row added outside it would report the suffix text.
    const bool number = id == SCPI_CALC_MEAS_LIM_FAIL_Q || id == SCPI_CALC_MEAS_RLIM_FAIL_Q ||
                        (id >= SCPI_CALC_MEAS_TRAN_TIME_STAT && id <= SCPI_CALC_MEAS_TRAN_TIME_SCAL_SPAN_Q);
    return number ? scpiStrInvalidMeasNumber : scpiStrInvalidMeasSuffix;
}

// A time for the window and gate operations. The reader gives only finite
// values; the gate stores whatever it is given, so that is checked here.
bool ReadTime(Scpi* parser, double& seconds)
{
    // Read into a local first, so the caller's variable is written only on success.
    double value = 0.0;
    if (!parser->GetNextParameterTime(value))
        return false;
    if (!std::isfinite(value)) {
        SysErr::AddSystemError(ERR_INVALID_PARAMETER, QStringLiteral("Expected time parameter"));
        return false;
    }
    seconds = value;
    return true;
}

// All remaining parameters as table rows of `columns` values, or nothing
// (queued) when their count does not fill whole rows. Values are plain
// numbers without units; text that is no number reads as 0.
bool TableParameters(Scpi* parser, int columns, QStringList& values)
{
    // No parameters at all pass the check, since 0 leaves no remainder, and the table is then
    // replaced by an empty one, just as the delete rows do. Seven values for the five-column limit
    // table leave a remainder of 2 and are refused, with the table untouched.
    values = parser->GetParameters();
    if (values.size() % columns == 0)
        return true;
    SysErr::AddSystemError(ERR_INVALID_PARAMETER,
                           QStringLiteral("Invalid number of parameters, should be multiple of %1").arg(columns));
    return false;
}

// Depends on TableParameters having accepted the list: the count is then a multiple of the
// columns, and the highest index, i + 4, stays inside it. Ten values make two rows, the second
// starting at index 5.
QVector<VNALimitRange> LimitRows(const QStringList& v)
{
    QVector<VNALimitRange> rows(v.size() / kLimitColumns);
    for (int r = 0; r < rows.size(); ++r) {
        const int i = r * kLimitColumns;
        // Any integer is kept: types other than off, min and max test nothing.
        rows[r].type = static_cast<VNALimitType>(v[i].toInt(nullptr, 10));
        rows[r].startFreq = v[i + 1].toDouble();
        rows[r].stopFreq = v[i + 2].toDouble();
        rows[r].startOffset = v[i + 3].toDouble();
        rows[r].stopOffset = v[i + 4].toDouble();
    }
    return rows;
}

// Works like LimitRows with four values to a row and needs the same check beforehand. The eighth
// value, at index 7, is the largest ripple of the second row.
QVector<VNARippleLimitRange> RippleRows(const QStringList& v)
{
    QVector<VNARippleLimitRange> rows(v.size() / kRippleColumns);
    for (int r = 0; r < rows.size(); ++r) {
        const int i = r * kRippleColumns;
        // toInt() accepts whole numbers only, so a type sent as "1.5" is read as 0, not as 1.
        rows[r].type = static_cast<VNARippleLimitType>(v[i].toInt(nullptr, 10));
        rows[r].startFreq = v[i + 1].toDouble();
        rows[r].stopFreq = v[i + 2].toDouble();
        rows[r].maxRipple = v[i + 3].toDouble();
    }
    return rows;
}

} // namespace

// Channel and measurement are resolved once before the switch, so the cases can use the trace
// without testing it. Setters read their parameter first and call the window's operation only if
// that succeeded, so a bad parameter changes nothing.
bool MainWindow::SCPIHandleLimitTransformCommand(Scpi* parser)
{
    const int id = parser->commandId;
    // An id outside the range is turned away before any suffix is read, so the parser is left as
    // it was. The test relies on the limit, ripple, transform and gate ids lying together between
    // these two ends.
    if (id < SCPI_CALC_MEAS_LIM_STAT || id > SCPI_CALC_MEAS_FILT_GATE_TIME_SHAP_Q)
        return false;
    int ch = 0;
    int traceIndex = -1;
    VNATrace* trace = nullptr;
    if (!SCPIChannelSuffix(parser, ch) || !SCPIMeasSuffix(parser, ch, trace, traceIndex, MissingTraceText(id)))
        return true;

    // A copy of what the query replies, taken under traceMutex.
    auto reply = [&](auto read) {
        // The inner lambda runs at once, and its lock ends with it, so traceMutex is already free
        // when the reply is submitted. The readers return by value, so nothing in the copy refers
        // back to the trace.
        const auto copy = [&] {
            MutexLocker lock(traceMutex);
            return read(*trace);
        }();
        parser->SubmitReply(copy);
    };
    // A limit or ripple switch; then the tests run again, or only the plots
    // show the change.
    auto storeFlag = [&](bool VNATrace::*flag, bool recompute) {
        // The member pointer names the switch to store, which lets one body serve all the limit
        // and ripple switches. A parameter that cannot be read leaves both the switch and the
        // display alone.
        bool on = false;
        if (!parser->GetNextParameterBool(on))
            return;
        {
            // The inner block releases traceMutex before UpdateAll or updatePlots is called; only
            // the store itself is covered.
            MutexLocker lock(traceMutex);
            trace->*flag = on;
        }
        // The test and sound switches ask for the full update. The two display switches change
        // what is drawn but no test result, so refreshing the plots is enough.
        if (recompute)
            UpdateAll();
        else
            updatePlots();
    };

    // Shared by the cases below, and passed on only after the matching reader has reported
    // success.
    bool on = false;
    double value = 0.0;
    QStringList values;
    switch (id) {
    // --- limit and ripple tests
    case SCPI_CALC_MEAS_LIM_STAT:
        storeFlag(&VNATrace::LimitTest, true);
        return true;
    case SCPI_CALC_MEAS_LIM_STAT_Q:
        reply([](const VNATrace& t) { return t.LimitTest; });
        return true;
    case SCPI_CALC_MEAS_LIM_DISP_STAT:
        storeFlag(&VNATrace::LimitShow, false);
        return true;
    case SCPI_CALC_MEAS_LIM_DISP_STAT_Q:
        reply([](const VNATrace& t) { return t.LimitShow; });
        return true;
    case SCPI_CALC_MEAS_LIM_SOUN_STAT:
        storeFlag(&VNATrace::LimitSound, true);
        return true;
    case SCPI_CALC_MEAS_LIM_SOUN_STAT_Q:
        reply([](const VNATrace& t) { return t.LimitSound; });
        return true;
    case SCPI_CALC_MEAS_LIM_DATA:
        // A list with a wrong count never reaches the core, so the old table survives it. The
        // update follows only when the core reports success.
        if (TableParameters(parser, kLimitColumns, values) && m_core->ReplaceLimitRanges(trace, LimitRows(values)))
            UpdateAll();
        return true;
    case SCPI_CALC_MEAS_LIM_DATA_DEL:
        // Deleting is a replacement by an empty table, so it takes the same path through the core
        // as new data.
        if (m_core->ReplaceLimitRanges(trace, {}))
            UpdateAll();
        return true;
    // The reply is the pass state: true when the test is off or the trace passed, false when the
    // test is on and the trace failed.
    case SCPI_CALC_MEAS_LIM_FAIL_Q:
        // A trace without the test never fails.
        reply([](const VNATrace& t) { return !t.LimitTest || t.LimitPass; });
        return true;
    case SCPI_CALC_MEAS_RLIM_STAT:
        storeFlag(&VNATrace::RippleLimitTest, true);
        return true;
    case SCPI_CALC_MEAS_RLIM_STAT_Q:
        reply([](const VNATrace& t) { return t.RippleLimitTest; });
        return true;
    case SCPI_CALC_MEAS_RLIM_DISP_STAT:
        storeFlag(&VNATrace::RippleLimitShow, false);
        return true;
    case SCPI_CALC_MEAS_RLIM_DISP_STAT_Q:
        reply([](const VNATrace& t) { return t.RippleLimitShow; });
        return true;
    case SCPI_CALC_MEAS_RLIM_DATA:
        // Same order as for the limit table: count check, conversion, replacement, and the update
        // only if all went well.
        if (TableParameters(parser, kRippleColumns, values) &&
            m_core->ReplaceRippleLimitRanges(trace, RippleRows(values)))
            UpdateAll();
        return true;
    case SCPI_CALC_MEAS_RLIM_DEL:
        if (m_core->ReplaceRippleLimitRanges(trace, {}))
            UpdateAll();
        return true;
    // Follows the rule of the limit query. Both flags are read under one lock, so the reply cannot
    // combine a new switch with an older result.
    case SCPI_CALC_MEAS_RLIM_FAIL_Q:
        reply([](const VNATrace& t) { return !t.RippleLimitTest || t.RipplePass; });
        return true;

    // --- time-domain transform
    case SCPI_CALC_MEAS_TRAN_TIME_STAT:
        if (parser->GetNextParameterBool(on))
            transformEnabled(trace, on);
        return true;
    case SCPI_CALC_MEAS_TRAN_TIME_STAT_Q:
        reply([](const VNATrace& t) { return t.TransformEnabled; });
        return true;
    case SCPI_CALC_MEAS_TRAN_TIME_TYPE: {
        // Only a starting value for the reader; an unrecognised word leaves the trace's transform
        // type as it is.
        VNATransformType type = VNATransformTypeBandpass;
        if (scpiParameterToTransformType(parser, type))
            transformTypeChanged(trace, type);
        return true;
    }
    case SCPI_CALC_MEAS_TRAN_TIME_TYPE_Q:
        reply([](const VNATrace& t) { return transformTypeToText(t.Transform.Type); });
        return true;
    case SCPI_CALC_MEAS_TRAN_TIME_WIND_TYPE: {
        VNATransformWindow window = VNATransformWindowNormal;
        if (scpiParameterToTransformWindow(parser, window))
            transformWindowChanged(trace, window);
        return true;
    }
    case SCPI_CALC_MEAS_TRAN_TIME_WIND_TYPE_Q:
        reply([](const VNATrace& t) { return transformWindowToText(t.Transform.Window); });
        return true;
    case SCPI_CALC_MEAS_TRAN_TIME_KBES:
        if (parser->GetNextParameterDouble(value))
            transformWindowBetaChanged(trace, value);
        return true;
    case SCPI_CALC_MEAS_TRAN_TIME_KBES_Q:
        reply([](const VNATrace& t) { return t.Transform.WindowBeta; });
        return true;
    case SCPI_CALC_MEAS_TRAN_TIME_SLPF:
        // The grid belongs to the channel's stimulus and not to the trace, so setting it affects
        // the other traces of that channel too. If the channel is not found, nothing changes and
        // no error is queued here.
        if (const VNAChannel* channel = GetChannel(trace->Channel)) {
            // A new grid stops and restarts the sweep: not beside a dialog
            // that drives the instrument. An unchanged one is no change.
            if (m_core->DialogOwnsInstrument() && LowpassGridFor(channel->Stimulus)) {
                SysErr::AddSystemError(ERR_INVALID_OPERATION, scpiStrInstrumentInUse);
                return true;
            }
            // Also reached while a dialog owns the instrument, provided LowpassGridFor has no new
            // grid to offer.
            transformSetLPFreqs(trace);
        }
        return true;
    case SCPI_CALC_MEAS_TRAN_TIME_SLPF_Q:
        // The answer depends on the channel's stimulus alone, so traces of the same channel get
        // the same one. A channel that is not found adds no reply.
        if (const VNAChannel* channel = GetChannel(trace->Channel))
            parser->SubmitReply(channel->Stimulus.IsTDLowpassCompatible());
        return true;
    case SCPI_CALC_MEAS_TRAN_TIME_MARK_MODE: {
        VNATransformMarkerMode mode = VNATransformMarkerModeAuto;
        if (scpiParameterToTransformMarkerMode(parser, mode))
            transformMarkerModeChanged(trace, mode);
        return true;
    }
    case SCPI_CALC_MEAS_TRAN_TIME_MARK_MODE_Q:
        // Marker mode, and units below, reply the enumerator's number, where transform type and
        // window reply a word. Reordering either enum would therefore change what remote clients
        // read.
        reply([](const VNATrace& t) { return int(t.Transform.MarkerMode); });
        return true;
    case SCPI_CALC_MEAS_TRAN_TIME_MARK_UNIT: {
        VNATransformUnits units = VNATransformUnitsTime;
        if (scpiParameterToTransformUnits(parser, units))
            transformUnitsChanged(trace, units);
        return true;
    }
    case SCPI_CALC_MEAS_TRAN_TIME_MARK_UNIT_Q:
        reply([](const VNATrace& t) { return int(t.Transform.Units); });
        return true;
    case SCPI_CALC_MEAS_TRAN_TIME_MARK_VELF:
        if (parser->GetNextParameterDouble(value))
            transformVFChanged(trace, value);
        return true;
    case SCPI_CALC_MEAS_TRAN_TIME_MARK_VELF_Q:
        reply([](const VNATrace& t) { return t.Transform.VelocityF; });
        return true;
    case SCPI_CALC_MEAS_TRAN_TIME_SCAL_AUTO_STAT:
        if (parser->GetNextParameterBool(on))
            transformAutoScaleChanged(trace, on);
        return true;
    case SCPI_CALC_MEAS_TRAN_TIME_SCAL_AUTO_STAT_Q:
        reply([](const VNATrace& t) { return t.Transform.AutoScale; });
        return true;
    case SCPI_CALC_MEAS_TRAN_TIME_SCAL_STAR:
        // Start, stop, center and span all pass through ReadTime, so a missing or non-finite time
        // ends the command before the window is touched.
        if (ReadTime(parser, value))
            transformStartChanged(trace, value);
        return true;
    case SCPI_CALC_MEAS_TRAN_TIME_SCAL_STAR_Q:
        reply([](const VNATrace& t) { return t.Transform.Start; });
        return true;
    case SCPI_CALC_MEAS_TRAN_TIME_SCAL_STOP:
        if (ReadTime(parser, value))
            transformStopChanged(trace, value);
        return true;
    case SCPI_CALC_MEAS_TRAN_TIME_SCAL_STOP_Q:
        reply([](const VNATrace& t) { return t.Transform.Stop; });
        return true;
    case SCPI_CALC_MEAS_TRAN_TIME_SCAL_CENT:
        if (ReadTime(parser, value))
            transformCenterChanged(trace, value);
        return true;
    case SCPI_CALC_MEAS_TRAN_TIME_SCAL_CENT_Q:
        // Center and span are not read from fields of their own but derived from the two ends. A
        // window from -1 ns to 3 ns replies a center of 1 ns and a span of 4 ns. Both ends are
        // read under one lock, so they belong to the same window.
        reply([](const VNATrace& t) { return (t.Transform.Start + t.Transform.Stop) / 2; });
        return true;
    case SCPI_CALC_MEAS_TRAN_TIME_SCAL_SPAN:
        if (ReadTime(parser, value))
            transformSpanChanged(trace, value);
        return true;
    case SCPI_CALC_MEAS_TRAN_TIME_SCAL_SPAN_Q:
        reply([](const VNATrace& t) { return t.Transform.Stop - t.Transform.Start; });
        return true;

    // --- time gate
    case SCPI_CALC_MEAS_FILT_GATE_TIME_STAT:
        if (parser->GetNextParameterBool(on))
            gatingEnabled(trace, on);
        return true;
    case SCPI_CALC_MEAS_FILT_GATE_TIME_STAT_Q:
        reply([](const VNATrace& t) { return t.Gate.Enabled; });
        return true;
    case SCPI_CALC_MEAS_FILT_GATE_TIME_STAR:
        if (ReadTime(parser, value))
            gatingStartChanged(trace, value);
        return true;
    case SCPI_CALC_MEAS_FILT_GATE_TIME_STAR_Q:
        reply([](const VNATrace& t) { return t.Gate.Start; });
        return true;
    case SCPI_CALC_MEAS_FILT_GATE_TIME_STOP:
        if (ReadTime(parser, value))
            gatingStopChanged(trace, value);
        return true;
    case SCPI_CALC_MEAS_FILT_GATE_TIME_STOP_Q:
        reply([](const VNATrace& t) { return t.Gate.Stop; });
        return true;
    case SCPI_CALC_MEAS_FILT_GATE_TIME_CENT:
        if (ReadTime(parser, value))
            gatingCenterChanged(trace, value);
        return true;
    case SCPI_CALC_MEAS_FILT_GATE_TIME_CENT_Q:
        // Derived as for the transform window: a gate from 2 ns to 10 ns has its center at 6 ns
        // and a span of 8 ns.
        reply([](const VNATrace& t) { return (t.Gate.Start + t.Gate.Stop) / 2; });
        return true;
    case SCPI_CALC_MEAS_FILT_GATE_TIME_SPAN:
        if (ReadTime(parser, value))
            gatingSpanChanged(trace, value);
        return true;
    case SCPI_CALC_MEAS_FILT_GATE_TIME_SPAN_Q:
        reply([](const VNATrace& t) { return t.Gate.Stop - t.Gate.Start; });
        return true;
    case SCPI_CALC_MEAS_FILT_GATE_TIME_TYPE: {
        VNAGateType type = VNAGateTypeBandpass;
        if (scpiParameterToGateType(parser, type))
            gatingTypeChanged(trace, type);
        return true;
    }
    case SCPI_CALC_MEAS_FILT_GATE_TIME_TYPE_Q:
        // Gate type and shape reply words through their text functions, so these replies do not
        // depend on the enumerators' numbers.
        reply([](const VNATrace& t) { return gateTypeToText(t.Gate.Type); });
        return true;
    case SCPI_CALC_MEAS_FILT_GATE_TIME_SHAP: {
        VNAGateShape shape = VNAGateShapeNormal;
        if (scpiParameterToGateShape(parser, shape))
            gatingShapeChanged(trace, shape);
        return true;
    }
    case SCPI_CALC_MEAS_FILT_GATE_TIME_SHAP_Q:
        reply([](const VNATrace& t) { return gateShapeToText(t.Gate.Shape); });
        return true;
    // Reached by an id that lies inside the range but has no case. The suffixes have been read by
    // then, unlike with the early return at the top.
    default:
        return false;
    }
}
