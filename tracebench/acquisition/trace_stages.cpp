/*
 * Converts complex measurement points into the x and y values of a display format and tests a
 * trace's values against its limit and ripple tables. The tests read trace.x and trace.y, so these
 * must hold the finished points before either test runs. Each test first sets its pass flag, so a
 * disabled test or an empty trace counts as passed, and then holds its own table's mutex while
 * walking the rows.
 */
#include "trace_stages.h"

#include <algorithm>

#include "mutex_locker.h"
#include "vna_meas.h"

void RunLimitTest(VNATrace& trace)
{
    trace.LimitPass = true;
    if (!trace.LimitTest)
        return;
    MutexLocker lock(trace.LimitMutex);
    const int n = std::min(trace.x.size(), trace.y.size());
    // Read only: x is often the grid the computation keeps, and a write
    // access would copy it.
    const double* xs = trace.x.constData();
    const double* ys = trace.y.constData();
    for (const VNALimitRange& row : trace.LimitRanges) {
        if (row.type != VNALimitTypeMin && row.type != VNALimitTypeMax)
            continue;
        for (int k = 0; k < n; ++k) {
            const double x = xs[k];
            // Both ends belong to the range. Written as a negation so that an x that is not a
            // number is skipped too.
            if (!(row.startFreq <= x && x <= row.stopFreq))
                continue;
            // Rounded as the stored tables were always drawn and tested.
            const float f = static_cast<float>((x - row.startFreq) / (row.stopFreq - row.startFreq));
            // For a row from 1 to 2 GHz with offsets -10 and -20, x = 1.25 GHz gives f = 0.25 and
            // a limit of -12.5. At the two ends the stored offset is taken unchanged.
            double limit;
            if (f == 0.0f)
                limit = row.startOffset;
            else if (f == 1.0f)
                limit = row.stopOffset;
            else
                limit = static_cast<double>(1.0f - f) * row.startOffset + static_cast<double>(f) * row.stopOffset;
            const double y = ys[k];
            // A value exactly on the limit passes.
            const bool fails = row.type == VNALimitTypeMin ? limit > y : limit < y;
            if (fails) {
                // Nothing after the first failure changes the result.
                trace.LimitPass = false;
                return;
            }
        }
    }
}

void RunRippleTest(VNATrace& trace)
{
    trace.RipplePass = true;
    if (!trace.RippleLimitTest)
        return;
    MutexLocker lock(trace.RippleMutex);
    const int n = std::min(trace.x.size(), trace.y.size());
    const double* xs = trace.x.constData();
    const double* ys = trace.y.constData();
    // Rows without a matching result entry are not tested, which keeps both indexings in bounds.
    const int rows = std::min(trace.RippleLimitRanges.size(), trace.RippleMeas.size());
    for (int r = 0; r < rows; ++r) {
        const VNARippleLimitRange& row = trace.RippleLimitRanges[r];
        if (row.type == VNARippleLimitTypeOff)
            continue;
        VNARippleMeas& result = trace.RippleMeas[r];
        result.pass = true;
        bool inRun = false;
        for (int k = 0; k < n; ++k) {
            const double x = xs[k];
            // The last point counts as outside, so a run that reaches the end of the sweep is
            // still closed and judged; that point's own value does not enter the minimum or
            // maximum.
            const bool inRange = row.startFreq <= x && x <= row.stopFreq && k != n - 1;
            if (inRange) {
                const double y = ys[k];
                if (!inRun) {
                    result.min = result.max = y;
                    inRun = true;
                } else {
                    result.max = std::max(result.max, y);
                    result.min = std::min(result.min, y);
                }
            } else if (inRun) {
                // Ripple is peak to peak over the run: a minimum of -0.5 and a maximum of 0.4 give
                // 0.9, which fails a limit of 0.8.
                if (result.max - result.min > row.maxRipple) {
                    result.pass = false;
                    trace.RipplePass = false;
                }
                // Only the first run inside the range is measured.
                break;
            }
        }
    }
}

namespace {

// Unshared, keeping the block and its values: every conversion below sizes
// its outputs and writes each point, and neither zeroing a block nor copying
// one that others share (a reader's copy) pays for itself.
void Unshare(QVector<double>& v)
{
    if (!v.isDetached())
        v = QVector<double>();
}

} // namespace

void ConvertTraceFormat(int format, const QVector<double>& x, const QVector<std::complex<double>>& y,
                        double step, QVector<double>& outX, QVector<double>& outY)
{
    Unshare(outX);
    Unshare(outY);
    switch (format) {
    case VNATraceFormatLinMag:
        SParamToLinMag(x, y, outX, outY);
        break;
    case VNATraceFormatLogMag:
        SParamToLogMag(x, y, outX, outY);
        break;
    case VNATraceFormatPhaseRad:
        SParamToPhaseRad(x, y, outX, outY);
        break;
    case VNATraceFormatPhaseDeg:
        SParamToPhaseDeg(x, y, outX, outY);
        break;
    case VNATraceFormatUnwrappedPhase:
        SParamToUnwrappedPhaseDeg(x, y, outX, outY);
        break;
    case VNATraceFormatSWR:
        SParamToSWR(x, y, outX, outY);
        break;
    case VNATraceFormatSmithRX:
    case VNATraceFormatSmithGB:
        SParamToSmith(x, y, outX, outY);
        break;
    case VNATraceFormatReal:
        SParamToReal(x, y, outX, outY);
        break;
    case VNATraceFormatImag:
        SParamToImag(x, y, outX, outY);
        break;
    case VNATraceFormatGroupDelay:
        // The only conversion that uses step.
        SParamToGroupDelay(x, y, outX, outY, step);
        break;
    default:
        // An unknown format yields no points, rather than leaving those of the previous format in
        // place.
        outX.clear();
        outY.clear();
        break;
    }
}
