// Remote commands: a measurement's markers (state, type, delta, position,
// searches and their criteria, tracking, the reference marker), its
// bandwidth search, and the program's marker coupling.
//
// The measurement thread writes marker positions, the bandwidth result and
// (through coupling and tracking) marker flags while it computes, so every
// query copies under traceMutex; the settings go through the window's
// marker operations, which store under it.
#include "main_window.h"

#include "mutex_locker.h"
#include "scpi_def.h"
#include "scpi_errors.h"
#include "scpi_parameters.h"
#include "vna_meas.h"

namespace {

// Rows that name a marker but act on the reference marker.
bool IsReferenceRow(int id)
{
    // The handler still parses and checks the marker number in these headers and only then
    // replaces it with kRefMarker. That lets the REF rows share their case bodies with the
    // numbered rows.
    switch (id) {
    case SCPI_CALC_MEAS_MARK_REF_STAT:
    case SCPI_CALC_MEAS_MARK_REF_STAT_Q:
    case SCPI_CALC_MEAS_MARK_REF_TYPE:
    case SCPI_CALC_MEAS_MARK_REF_TYPE_Q:
    case SCPI_CALC_MEAS_MARK_REF_X:
    case SCPI_CALC_MEAS_MARK_REF_X_Q:
    case SCPI_CALC_MEAS_MARK_REF_Y_Q:
        return true;
    default:
        return false;
    }
}

// A copy of what read() returns, taken under the trace lock.
template <typename Read>
auto Locked(QMutex& mutex, Read read)
{
    // The return value is built before the lock's destructor runs, so the copy is complete when
    // the mutex is released. The auto return type drops references, so a read that yields a
    // reference still gives the caller its own copy; a returned pointer would leave the data
    // behind it unguarded.
    MutexLocker lock(mutex);
    return read();
}

} // namespace

// The channel is resolved first because the measurement number is looked up on that channel. On
// false the caller must not touch trace, which may still be null.
bool MainWindow::SCPIMarkerTrace(Scpi* parser, VNATrace*& trace, int& traceIndex)
{
    int ch = 0;
    return SCPIChannelSuffix(parser, ch) && SCPIMeasSuffix(parser, ch, trace, traceIndex, scpiStrInvalidMeasSuffix);
}

// All three header numbers are read before the trace is looked up, so a bad marker suffix ends the
// command before the measurement is searched for. The outputs may be used only after a true
// result.
bool MainWindow::SCPIMarkerAddress(Scpi* parser, VNATrace*& trace, int& traceIndex, int& marker)
{
    int ch = 0;
    int n = -1;
    return SCPIChannelSuffix(parser, ch) && SCPIMeasNumber(parser, n) && SCPIMarkerSuffix(parser, marker) &&
           SCPIMeasTrace(ch, n, trace, traceIndex, scpiStrInvalidMeasSuffix);
}

// True means the id belongs to this group, even when a suffix or parameter was refused and nothing
// was changed. False is returned just for ids outside the group, before any header number is read
// for them.
bool MainWindow::SCPIHandleMarkerCommand(Scpi* parser)
{
    const int id = parser->commandId;
    VNATrace* trace = nullptr;
    int traceIndex = -1;
    bool on = false;
    double value = 0.0;

    // Rows without a measurement.
    switch (id) {
    case SCPI_CALC_MEAS_MARK_COUP: {
        // The initial value is only a placeholder for the reader: when the parameter is refused,
        // markerSetCoupling is not called and the coupling stays as it was.
        MarkerCouplingMethod method = MarkerCouplingMethodOff;
        if (scpiParameterToMarkerCouplingMethod(parser, method))
            markerSetCoupling(method);
        return true;
    }
    case SCPI_CALC_MEAS_MARK_COUP_Q:
        // The coupling is read with an atomic load, so this query does without traceMutex.
        parser->SubmitReply(markerCouplingMethodToString(markerCoupling.load()));
        return true;
    default:
        break;
    }

    // Rows of the whole measurement: a marker number in the header is ignored.
    switch (id) {
    case SCPI_CALC_MEAS_MARK_AOFF:
        if (SCPIMarkerTrace(parser, trace, traceIndex))
            markerDisableAllTrace(trace);
        return true;
    case SCPI_CALC_MEAS_MARK_BWID_STAT:
        // The order of the two tests matters: the parameter is read only once the measurement is
        // known, and the operation runs only when both succeeded.
        if (SCPIMarkerTrace(parser, trace, traceIndex) && parser->GetNextParameterBool(on))
            markerBWEnable(trace, on);
        return true;
    case SCPI_CALC_MEAS_MARK_BWID_STAT_Q:
        if (SCPIMarkerTrace(parser, trace, traceIndex))
            parser->SubmitReply(Locked(traceMutex, [trace] { return trace->BWSearchEnabled; }));
        return true;
    case SCPI_CALC_MEAS_MARK_BWID_THR:
        if (SCPIMarkerTrace(parser, trace, traceIndex) && parser->GetNextParameterFiniteDouble(value))
            markerBWLimitChanged(trace, value);
        return true;
    case SCPI_CALC_MEAS_MARK_BWID_THR_Q:
        if (SCPIMarkerTrace(parser, trace, traceIndex))
            parser->SubmitReply(Locked(traceMutex, [trace] { return trace->BWSearchLimit; }));
        return true;
    case SCPI_CALC_MEAS_MARK_BWID_TRAC:
        if (SCPIMarkerTrace(parser, trace, traceIndex) && parser->GetNextParameterBool(on))
            markerBWTrackingEnable(trace, on);
        return true;
    case SCPI_CALC_MEAS_MARK_BWID_TRAC_Q:
        if (SCPIMarkerTrace(parser, trace, traceIndex))
            parser->SubmitReply(Locked(traceMutex, [trace] { return trace->BWSearchTracking; }));
        return true;
    case SCPI_CALC_MEAS_MARK_BWID_DATA_Q: {
        if (!SCPIMarkerTrace(parser, trace, traceIndex))
            return true;
        // The five fields are copied in a single lock. Taking the lock once per field could pair
        // the found flag of one sweep with the edges or peak of the next.
        struct Result {
            bool enabled, found;
            double lower, upper, peak;
        };
        const Result r = Locked(traceMutex, [trace] {
            return Result{trace->BWSearchEnabled, trace->BWFound, trace->BWLowerX, trace->BWUpperX, trace->BWPeakY};
        });
        // With the search off the reply still has four values, all zero, so a client can parse a
        // fixed layout: found, lower edge, upper edge, peak. With the search on but nothing found,
        // the first value is false and the other three are whatever the trace holds.
        if (!r.enabled) {
            for (int i = 0; i < 4; ++i)
                parser->SubmitReply(0);
            return true;
        }
        parser->SubmitReply(r.found);
        parser->SubmitReply(r.lower);
        parser->SubmitReply(r.upper);
        parser->SubmitReply(r.peak);
        return true;
    }
    default:
        break;
    }

    // Rows of one marker: the ids from DELTa to Y? are all per-marker rows.
    if (id < SCPI_CALC_MEAS_MARK_DELT || id > SCPI_CALC_MEAS_MARK_Y_Q)
        return false;
    // From here on the command counts as handled: an unusable channel, measurement or marker
    // number ends it with true, without reaching the switch below.
    int k = 0;
    if (!SCPIMarkerAddress(parser, trace, traceIndex, k))
        return true;
    // This has to precede the lambda below, which captures k by value. In the other order a REF
    // query would read the marker numbered in the header while a REF set acted on the reference
    // marker.
    if (IsReferenceRow(id))
        k = kRefMarker;
    // Copied under the lock: the measurement thread moves markers.
    const auto marker = [this, trace, k] { return Locked(traceMutex, [trace, k] { return trace->Markers[size_t(k)]; }); };

    // No lock is held across this switch. The set rows call operations that take traceMutex
    // themselves, and a plain QMutex cannot be locked twice by one thread; the query rows lock
    // only inside marker().
    switch (id) {
    case SCPI_CALC_MEAS_MARK_STAT:
    case SCPI_CALC_MEAS_MARK_REF_STAT:
        if (parser->GetNextParameterBool(on))
            markerEnable(trace, k, on);
        break;
    case SCPI_CALC_MEAS_MARK_STAT_Q:
    case SCPI_CALC_MEAS_MARK_REF_STAT_Q:
        parser->SubmitReply(marker().Enabled);
        break;
    case SCPI_CALC_MEAS_MARK_TYPE:
    case SCPI_CALC_MEAS_MARK_REF_TYPE:
        // The shared bool carries the type here: true is a fixed marker, matching the Fixed flag
        // that the type query turns back into text.
        if (scpiParameterToMarkerType(parser, on))
            markerFixed(trace, k, on);
        break;
    case SCPI_CALC_MEAS_MARK_TYPE_Q:
    case SCPI_CALC_MEAS_MARK_REF_TYPE_Q:
        parser->SubmitReply(markerTypeToText(marker().Fixed));
        break;
    case SCPI_CALC_MEAS_MARK_X:
    case SCPI_CALC_MEAS_MARK_REF_X:
        // Also on a transformed trace, where the number is taken as seconds.
        if (parser->GetNextParameterFreq(value))
            markerSetX(traceIndex, k, value);
        break;
    case SCPI_CALC_MEAS_MARK_X_Q:
    case SCPI_CALC_MEAS_MARK_REF_X_Q:
        parser->SubmitReply(marker().X);
        break;
    case SCPI_CALC_MEAS_MARK_Y_Q:
    case SCPI_CALC_MEAS_MARK_REF_Y_Q:
        parser->SubmitReply(marker().Y);
        break;
    case SCPI_CALC_MEAS_MARK_DELT:
        if (parser->GetNextParameterBool(on))
            markerDelta(trace, k, on);
        break;
    case SCPI_CALC_MEAS_MARK_DELT_Q:
        parser->SubmitReply(marker().Delta);
        break;
    case SCPI_CALC_MEAS_MARK_FUNC_PEAK_EXC:
        if (parser->GetNextParameterFiniteDouble(value))
            markerExcursionChanged(trace, k, value);
        break;
    case SCPI_CALC_MEAS_MARK_FUNC_PEAK_EXC_Q:
        parser->SubmitReply(marker().Excursion);
        break;
    case SCPI_CALC_MEAS_MARK_FUNC_PEAK_THR:
        if (parser->GetNextParameterFiniteDouble(value))
            markerThresholdChanged(trace, k, value);
        break;
    case SCPI_CALC_MEAS_MARK_FUNC_PEAK_THR_Q:
        parser->SubmitReply(marker().Threshold);
        break;
    case SCPI_CALC_MEAS_MARK_FUNC_TRAC: {
        VNAMarkerTrackingFunction tracking = VNAMarkerTrackingFunctionOff;
        if (scpiParameterToMarkerTrackingFunction(parser, tracking))
            markerTrackingChanged(trace, k, tracking);
        break;
    }
    case SCPI_CALC_MEAS_MARK_FUNC_TRAC_Q:
        parser->SubmitReply(markerTrackingFunctionToText(marker().Tracking));
        break;
    case SCPI_CALC_MEAS_MARK_FUNC_EXEC: {
        VNAMarkerFunction function = VNAMarkerFunctionMax;
        // This break leaves the outer switch, so a refused function name runs no search. The
        // breaks in the inner switch leave only that one, and the break after it keeps control
        // from running on into the default.
        if (!scpiParameterToMarkerFunction(parser, function))
            break;
        switch (function) {
        case VNAMarkerFunctionMax: markerPeakMax(traceIndex, k); break;
        case VNAMarkerFunctionMin: markerPeakMin(traceIndex, k); break;
        case VNAMarkerFunctionRightPeak: markerPeakRight(traceIndex, k); break;
        case VNAMarkerFunctionLeftPeak: markerPeakLeft(traceIndex, k); break;
        case VNAMarkerFunctionNextPeak: markerPeakNext(traceIndex, k); break;
        }
        break;
    }
    // An id inside the range but without a case ends here: it is reported as handled, with no
    // reply and no change. A new per-marker row therefore needs its own case above.
    default:
        break;
    }
    return true;
}
