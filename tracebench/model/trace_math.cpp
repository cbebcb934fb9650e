#include "trace_math.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "complex_division.h"
#include "interpolation.h"
#include "vna_meas.h"

namespace {

inline void ApplyOp(std::complex<double>& d, const std::complex<double>& w, VNATraceMathOp op)
{
    switch (op) {
    case VNATraceMathOpDivide:
        d = Divide(d, w);
        break;
    case VNATraceMathOpSubtract:
        d -= w;
        break;
    case VNATraceMathOpAdd:
        d += w;
        break;
    case VNATraceMathOpMultiply:
        d *= w;
        break;
    case VNATraceMathOpData:
        d = w;
        break;
    default:
        break;
    }
}

// On the data's own grid the memory needs no interpolation: each point is
// its own value.
bool SameGrid(int n, double dataStart, double dataStop, int memN, double memStart, double memStop)
{
    return n == memN && dataStart == memStart && dataStop == memStop;
}

} // namespace

bool TraceMathFits(int dataN, double dataStart, double dataStop, int memN, double memStart, double memStop,
                   bool interpolate)
{
    if (dataN <= 0 || memN <= 0)
        return false;
    const bool sameGrid = SameGrid(dataN, dataStart, dataStop, memN, memStart, memStop);
    if (!interpolate || sameGrid)
        return sameGrid;
    return !(memStart > dataStart || dataStop > memStop);
}

bool TraceMath(QVector<std::complex<double>>& data, double dataStart, double dataStop,
               const QVector<std::complex<double>>& mem, double memStart, double memStop, VNATraceMathOp op,
               bool interpolate)
{
    const int n = data.size();
    const int memN = mem.size();
    if (!TraceMathFits(n, dataStart, dataStop, memN, memStart, memStop, interpolate))
        return false;
    if (op == VNATraceMathOpOff)
        return true;

    if (!interpolate || SameGrid(n, dataStart, dataStop, memN, memStart, memStop)) {
        std::complex<double>* d = data.data();
        const std::complex<double>* m = mem.constData();
        for (int i = 0; i < n; ++i)
            ApplyOp(d[i], m[i], op);
        return true;
    }

    // One point has no step: it sits at its start frequency.
    const double memStep = memN > 1 ? (memStop - memStart) / (memN - 1) : 0.0;
    const double dataStep = n > 1 ? (dataStop - dataStart) / (n - 1) : 0.0;
    std::complex<double>* d = data.data();
    const std::complex<double>* m = mem.constData();
    for (int i = 0; i < n; ++i) {
        std::complex<double> w;
        if (memN == 1) {
            w = m[0];
        } else {
            const double f = (i * dataStep + dataStart - memStart) / memStep;
            // The position is tested in double before it becomes an index, so a
            // NaN or a huge value never reaches the int conversion.
            if (std::isnan(f) || f <= -1.0) {
                w = m[0];
            } else if (f >= double(memN - 1)) {
                w = m[memN - 1];
            } else {
                const int k = int(f);
                w = InterpolateCplx(m[k], m[k + 1], f - k);
            }
        }
        ApplyOp(d[i], w, op);
    }
    return true;
}

bool TraceStatistics(const QVector<double>& v, int start, int stop, double& min, double& max, double& mean,
                     double& stdDev)
{
    if (int64_t(start) >= int64_t(stop) - 1 || start < 0 || stop >= v.size())
        return false;
    const double* p = v.constData();
    double lo = p[start];
    double hi = p[start];
    double sum = 0.0;
    for (int i = start; i <= stop; ++i) {
        sum += p[i];
        if (p[i] < lo)
            lo = p[i];
        if (p[i] > hi)
            hi = p[i];
    }
    const double count = double(stop - start + 1);
    const double m = sum / count;
    double sq = 0.0;
    for (int i = start; i <= stop; ++i)
        sq += (p[i] - m) * (p[i] - m);
    min = lo;
    max = hi;
    mean = m;
    stdDev = std::sqrt(sq / count);
    return true;
}

void VNATrace::SetTrace(const QVector<double>& newX, const QVector<double>& newY)
{
    QVector<double> takenX = newX;
    QVector<double> takenY = newY;
    TakeTrace(takenX, takenY);
}

void VNATrace::TakeTrace(QVector<double>& newX, QVector<double>& newY)
{
    const bool restart = x.size() != newX.size() || y.size() != newY.size() || HoldRestartFlag;
    if (IsSmithFormat() || TransformEnabled) {
        x.swap(newX);
        y.swap(newY);
        HoldRestartFlag = false;
        return;
    }
    x.swap(newX);
    const bool holding = HoldType == VNATraceHoldMin || HoldType == VNATraceHoldMax;
    if (!holding || restart) {
        y.swap(newY);
        HoldRestartFlag = false;
        return;
    }
    double* held = y.data();
    const double* in = newY.constData();
    const int n = y.size();
    if (HoldType == VNATraceHoldMin) {
        for (int i = 0; i < n; ++i)
            if (in[i] < held[i])
                held[i] = in[i];
    } else {
        for (int i = 0; i < n; ++i)
            if (in[i] > held[i])
                held[i] = in[i];
    }
}

void VNATrace::SmoothTrace()
{
    if (!SmoothEnabled || IsSmithFormat())
        return;
    const int n = y.size();
    // The aperture is worked out in double: a wild percentage from a file must
    // not reach the int conversion. Beyond 2n the window covers everything anyway.
    const double ad = std::trunc(double(x.size()) * (SmoothPercent / 100.0));
    if (!(ad > 1.0) || n == 0)
        return;
    const int a = ad > 2.0 * n + 1.0 ? 2 * n + 1 : int(ad);
    const int h = a / 2;
    if (h == 0)
        return;

    // Sliding window over the unsmoothed values, its sum kept with a running
    // error term (two-sum) so that adding and dropping values for 64001 points
    // stays as exact as summing each window afresh. Non-finite values are
    // counted apart, so one infinity or NaN spoils only the windows that hold
    // it, as a plain sum over each window would.
    // The unsmoothed values in the thread's kept array: a fresh copy of a
    // long sweep costs more in page faults than the smoothing.
    thread_local std::vector<double> src;
    src.assign(y.cbegin(), y.cend());
    const double* v = src.data();
    double* out = y.data();
    double sum = 0.0, err = 0.0;
    int nan = 0, posInf = 0, negInf = 0;
    auto add = [&](double value, int sign) {
        if (std::isfinite(value)) {
            const double term = sign > 0 ? value : -value;
            const double t = sum + term;
            const double z = t - sum;
            err += (sum - (t - z)) + (term - z);
            sum = t;
        } else if (std::isnan(value)) {
            nan += sign;
        } else {
            (value > 0 ? posInf : negInf) += sign;
        }
    };
    int lo = 0, hi = -1; // current window [lo, hi]
    for (int c = 0; c < n; ++c) {
        const int wantLo = std::max(0, c - h);
        const int wantHi = std::min(n - 1, c + h);
        while (hi < wantHi)
            add(v[++hi], +1);
        while (lo < wantLo)
            add(v[lo++], -1);
        double mean;
        if (nan > 0 || (posInf > 0 && negInf > 0))
            mean = std::numeric_limits<double>::quiet_NaN();
        else if (posInf > 0)
            mean = std::numeric_limits<double>::infinity();
        else if (negInf > 0)
            mean = -std::numeric_limits<double>::infinity();
        else
            mean = (sum + err) / (hi - lo + 1);
        out[c] = mean;
    }
}

TraceStats VNATrace::GetStatistics(const QVector<double>& xAxis) const
{
    TraceStats st;
    const int n = xAxis.size();
    if (n == 0)
        return st;

    QVector<double> logMag;
    const QVector<double>* values = &y;
    if (IsSmithFormat()) {
        if (x.size() != y.size())
            return st;
        logMag.resize(y.size());
        ConvertLogMagValid(x, y, logMag);
        values = &logMag;
    }
    // Indices come from the x axis; they must also lie in the values.
    if (n > values->size())
        return st;

    const double lo = StatsAutoRange ? xAxis[0] : StatsRangeStart;
    const double hi = StatsAutoRange ? xAxis[n - 1] : StatsRangeStop;
    int start = n - 1;
    if (xAxis[0] >= lo) {
        start = 0;
    } else {
        for (int i = 0; i < n; ++i)
            if (xAxis[i] >= lo) {
                start = i;
                break;
            }
    }
    int stop = 0;
    for (int i = n - 1; i >= 0; --i)
        if (xAxis[i] <= hi) {
            stop = i;
            break;
        }
    st.valid = TraceStatistics(*values, start, stop, st.min, st.max, st.mean, st.stdDev);
    return st;
}
