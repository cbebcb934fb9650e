#include "trace_search.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "vna_meas.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// For every point i, the smallest value (NaNs ignored) between i and the
// nearest point beyond it, in the walking direction, that is higher than v[i];
// or up to the end when there is none. A candidate's walk to that side passes
// exactly when its value minus this minimum reaches the excursion. One pass
// with a stack of blocking points keeps the whole list linear, where walking
// each candidate would be quadratic on flat data.
void WalkMinima(const double* v, int n, bool leftwards, double* out)
{
    // The stack of blocking points and, beside it, the minimum of each one's run.
    std::vector<int> stackIndex;
    std::vector<double> stackMin;
    stackIndex.reserve(256);
    stackMin.reserve(256);
    for (int step = 0; step < n; ++step) {
        const int k = leftwards ? step : n - 1 - step;
        const double p = v[k];
        if (std::isnan(p)) {
            // Never a candidate, never blocks a walk, never passes one.
            out[k] = kInf;
            continue;
        }
        double m = p;
        while (!stackIndex.empty() && !(v[stackIndex.back()] > p)) {
            m = std::min(m, stackMin.back());
            stackIndex.pop_back();
            stackMin.pop_back();
        }
        out[k] = m;
        stackIndex.push_back(k);
        stackMin.push_back(m);
    }
}

} // namespace

QVector<int> GetPeakList(const QVector<double>& v, double threshold, double excursion)
{
    QVector<int> peaks;
    const int n = v.size();
    if (n < 3)
        return peaks;
    const double* p = v.constData();
    std::vector<double> leftMin(static_cast<size_t>(n)), rightMin(static_cast<size_t>(n));
    WalkMinima(p, n, true, leftMin.data());
    WalkMinima(p, n, false, rightMin.data());
    for (int i = 1; i < n - 1; ++i) {
        const double P = p[i];
        if (!(P >= p[i - 1] && P >= p[i + 1] && P > threshold))
            continue;
        if (P - leftMin[size_t(i)] >= excursion && P - rightMin[size_t(i)] >= excursion)
            peaks.append(i);
    }
    return peaks;
}

QVector<Peak> GetSortedPeakList(const QVector<double>& v, double threshold, double excursion)
{
    const QVector<int> idx = GetPeakList(v, threshold, excursion);
    QVector<Peak> peaks;
    peaks.reserve(idx.size());
    for (int i : idx)
        peaks.append(Peak{i, v[i]});
    std::stable_sort(peaks.begin(), peaks.end(), [](const Peak& a, const Peak& b) { return a.value < b.value; });
    return peaks;
}

int GetClosestIndex(double x, const QVector<double>& v, bool& ok)
{
    ok = !v.isEmpty();
    if (!ok)
        return 0;
    int best = 0;
    double bestDist = std::abs(v[0] - x);
    for (int i = 1; i < v.size(); ++i) {
        const double d = std::abs(v[i] - x);
        if (d < bestDist) {
            bestDist = d;
            best = i;
        }
    }
    return best;
}

// ---------------------------------------------------------------------------
// Trace members

namespace {

// First index of the extreme value, NaNs skipped (all NaN: index 0).
template <typename Better, typename Value>
int ExtremeIndex(int n, Value value, Better better)
{
    int best = -1;
    double bestValue = 0.0;
    for (int i = 0; i < n; ++i) {
        const double v = value(i);
        if (std::isnan(v))
            continue;
        if (best < 0 || better(v, bestValue)) {
            best = i;
            bestValue = v;
        }
    }
    return best < 0 ? 0 : best;
}

} // namespace

QPointF VNATrace::GetMarkerMin(bool& ok, int& index) const
{
    ok = HasConsistentData();
    if (!ok)
        return {0.0, 0.0};
    const double* px = x.constData();
    const double* py = y.constData();
    const auto less = [](double a, double b) { return a < b; };
    if (IsSmithFormat()) {
        index = ExtremeIndex(
            x.size(), [&](int i) { return std::sqrt(px[i] * px[i] + py[i] * py[i]); }, less);
        return {px[index], py[index]};
    }
    index = ExtremeIndex(
        y.size(), [&](int i) { return py[i]; }, less);
    return {px[index], py[index]};
}

QPointF VNATrace::GetMarkerPeak(bool& ok, int& index) const
{
    ok = HasConsistentData();
    if (!ok)
        return {0.0, 0.0};
    const double* px = x.constData();
    const double* py = y.constData();
    const auto greater = [](double a, double b) { return a > b; };
    if (IsSmithFormat()) {
        index = ExtremeIndex(
            x.size(), [&](int i) { return std::sqrt(px[i] * px[i] + py[i] * py[i]); }, greater);
        return {px[index], py[index]};
    }
    index = ExtremeIndex(
        y.size(), [&](int i) { return py[i]; }, greater);
    return {px[index], py[index]};
}

void VNATrace::MoveMarkerTo(VNAMarker& m, int index)
{
    m.Enabled = true;
    m.Index = index;
    m.F = x[index];
    m.X = x[index];
    m.Y = y[index];
}

void VNATrace::MarkerPeakLeft(int marker)
{
    if (!MarkerSlotValid(marker) || !HasConsistentData() || IsSmithFormat())
        return;
    VNAMarker& m = Markers[size_t(marker)];
    const QVector<int> peaks = GetPeakList(y, m.Threshold, m.Excursion);
    int target = -1;
    for (int p : peaks) {
        if (p < m.Index)
            target = p;
        else
            break;
    }
    if (target >= 0)
        MoveMarkerTo(m, target);
}

void VNATrace::MarkerPeakRight(int marker)
{
    if (!MarkerSlotValid(marker) || !HasConsistentData() || IsSmithFormat())
        return;
    VNAMarker& m = Markers[size_t(marker)];
    const QVector<int> peaks = GetPeakList(y, m.Threshold, m.Excursion);
    for (int p : peaks) {
        if (p > m.Index) {
            MoveMarkerTo(m, p);
            return;
        }
    }
}

void VNATrace::MarkerPeakNext(int marker)
{
    if (!MarkerSlotValid(marker) || !HasConsistentData() || IsSmithFormat())
        return;
    VNAMarker& m = Markers[size_t(marker)];
    const QVector<Peak> peaks = GetSortedPeakList(y, m.Threshold, m.Excursion);
    int target = -1;
    for (const Peak& p : peaks)
        if (p.value <= m.Y && p.index != m.Index)
            target = p.index;
    if (target >= 0)
        MoveMarkerTo(m, target);
}

void VNATrace::UpdateMarkers()
{
    // Shared by all markers of one update: the peak is found once, and on an
    // ascending x axis the nearest point comes from a binary search that picks
    // the same point as the full scan of GetMarkerPos.
    bool peakDone = false, peakOk = false;
    int peakIndex = 0;
    QPointF peak;
    int ascending = -1; // not yet checked
    const int n = x.size();

    for (VNAMarker& m : Markers) {
        if (!m.Enabled || m.Fixed)
            continue;
        if (m.Tracking == VNAMarkerTrackingFunctionMax) {
            if (!peakDone) {
                peak = GetMarkerPeak(peakOk, peakIndex);
                peakDone = true;
            }
            if (peakOk) {
                m.F = peak.x();
                m.X = peak.x();
                m.Y = peak.y();
                m.Index = peakIndex;
            }
        } else if (TransformEnabled) {
            if (IndexValid(m.Index))
                m.Y = y[m.Index];
        } else if (IsSmithFormat()) {
            if (IndexValid(m.Index)) {
                m.X = x[m.Index];
                m.Y = y[m.Index];
            }
        } else {
            if (!HasConsistentData())
                continue;
            const double* px = x.constData();
            if (!(m.F >= px[0] && m.F <= px[n - 1]))
                continue; // outside the trace: the marker stays
            if (ascending < 0) {
                ascending = 1;
                for (int i = 1; i < n; ++i)
                    if (!(px[i] >= px[i - 1])) {
                        ascending = 0;
                        break;
                    }
            }
            int index = 0;
            if (ascending) {
                index = GetClosestIndexAscending(m.F, n, [px](int k) { return px[k]; });
            } else {
                bool ok = false;
                GetMarkerPos(m.F, index, ok);
                if (!ok)
                    continue;
            }
            m.Index = index;
            m.Y = y[index];
        }
    }
}

void VNATrace::PerformBandwidthSearch()
{
    BWSearchEnabled = true;
    // A level at or above the peak has no crossing on either side.
    if (Format != VNATraceFormatLogMag || !(BWSearchLimit < 0.0)) {
        BWFound = false;
        return;
    }
    bool ok = false;
    int p = 0;
    GetMarkerPeak(ok, p);
    if (!ok) {
        BWFound = false;
        return;
    }
    const double* py = y.constData();
    const double* px = x.constData();
    const int count = y.size();
    const double level = py[p] + BWSearchLimit;

    int lo = p;
    while (lo >= 0 && !(py[lo] <= level))
        --lo;
    int hi = p;
    while (hi < count && !(py[hi] <= level))
        ++hi;
    // A crossing at the peak itself (an infinite peak) has no neighbour to
    // interpolate towards.
    if (lo < 0 || hi >= count || lo == p || hi == p) {
        BWFound = false;
        return;
    }
    const double s = (level - py[lo]) / (py[lo + 1] - py[lo]);
    const double u = (level - py[hi]) / (py[hi - 1] - py[hi]);
    BWLowerX = px[lo] + (px[lo + 1] - px[lo]) * s;
    BWLowerY = py[lo] + (py[lo + 1] - py[lo]) * s;
    BWUpperX = px[hi] + (px[hi - 1] - px[hi]) * u;
    BWUpperY = py[hi] + (py[hi - 1] - py[hi]) * u;
    BWPeakX = px[p];
    BWPeakY = py[p];
    BWFound = true;
}

void VNATrace::AutoScale()
{
    if (y.isEmpty() || IsSmithFormat())
        return;
    double lo = kInf, hi = -kInf;
    for (double v : y) {
        if (!std::isfinite(v))
            continue;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    if (lo > hi) // no finite value
        return;

    double r = GetFormatResolution(Format);
    if (Format == VNATraceFormatLogMag)
        r = hi - lo > 1.0 ? 5.0 : 1.0;
    const double h = r / 2.0;

    // Each loop ends once a step no longer changes the value (data near the
    // range of double), otherwise after one step.
    double top = std::ceil(hi / r) * r;
    while (top - hi < h) {
        const double next = top + r;
        if (next == top)
            break;
        top = next;
    }
    double bottom = std::floor(lo / r) * r;
    while (lo - bottom < h) {
        const double next = bottom - r;
        if (next == bottom)
            break;
        bottom = next;
    }

    double span;
    if (Format == VNATraceFormatSWR)
        span = top - 1.0;
    else if (Format == VNATraceFormatLinMag && bottom < 0.0)
        span = top;
    else
        span = top - bottom;

    SetDiv(span / 10.0);
    VNATraceScale& sc = CurrentScale();
    sc.Ref = top - sc.Div * sc.RefPos;
}
