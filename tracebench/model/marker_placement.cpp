/*
 * Finds the point a marker lands on by a nearest-value search, over a channel's frequency list or
 * a trace's x values, and turns it into marker fields. CoupledMarkerPlacement picks the search by
 * the target's format and only fills a MarkerPlacement. PlaceMarker writes that into a marker as a
 * separate step, so a search that finds nothing has not touched the marker.
 */
#include "marker_placement.h"

#include <cmath>

#include "trace_search.h"
#include "vna_stimulus.h"

double GridFrequency(const VNAStimulus& stimulus, int point)
{
    return stimulus.StartFreq + point * stimulus.StepSize();
}

bool NearestFrequencyPoint(const VNAStimulus& stimulus, double f, int& index, double& frequency)
{
    if (std::isnan(f))
        return false;
    const int n = stimulus.SweepPoints;
    const double step = stimulus.StepSize();
    if (stimulus.SweepType == VNASweepTypeLinear && n > 0 && step >= 0.0) {
        // The list GetFreqVector would build, without building it: coupling
        // runs after every sweep.
        const double start = stimulus.StartFreq;
        // Same grid as GridFrequency: with a start of 1 GHz, a step of 1 MHz and 11 points, an f
        // of 1.0034 GHz gives index 3 and 1.003 GHz.
        const auto at = [start, step](int k) { return k * step + start; };
        index = GetClosestIndexAscending(f, n, at);
        frequency = at(index);
        return true;
    }
    const QVector<double> freqs = stimulus.GetFreqVector();
    bool ok = false;
    index = GetClosestIndex(f, freqs, ok);
    if (ok)
        frequency = freqs[index];
    return ok;
}

bool NearestTracePoint(const VNATrace& trace, double x, int& index)
{
    if (!trace.HasConsistentData())
        return false;
    const double* px = trace.x.constData();
    const int n = trace.x.size();
    // Written as a negated range test so that a NaN x, for which both comparisons are false, is
    // refused as well.
    if (!(x >= px[0] && x <= px[n - 1]))
        return false;
    index = GetClosestIndexAscending(x, n, [px](int k) { return px[k]; });
    return true;
}

bool CoupledMarkerPlacement(const VNAMarker& source, const VNATrace& target, const VNAStimulus* targetStimulus,
                            MarkerPlacement& out)
{
    // A Smith marker takes X and Y from GetMarkerPos, so its frequency has to come from the
    // stimulus instead of the displayed x.
    if (target.IsSmithFormat()) {
        if (!targetStimulus)
            return false;
        int index = 0;
        double frequency = 0.0;
        if (!NearestFrequencyPoint(*targetStimulus, source.F, index, frequency))
            return false;
        bool ok = false;
        const QPointF p = target.GetMarkerPos(index, ok);
        if (!ok)
            return false;
        out = MarkerPlacement{index, frequency, p.x(), p.y()};
        return true;
    }
    int index = 0;
    if (!NearestTracePoint(target, source.F, index))
        return false;
    const double x = target.x[index];
    out = MarkerPlacement{index, x, x, target.y[index]};
    return true;
}

void PlaceMarker(VNAMarker& marker, const MarkerPlacement& placement)
{
    marker.Enabled = true;
    marker.Index = placement.index;
    marker.F = placement.f;
    marker.X = placement.x;
    marker.Y = placement.y;
}

void CopyMarkerPosition(const VNAMarker& from, VNAMarker& to)
{
    to.Index = from.Index;
    to.F = from.F;
    to.X = from.X;
    to.T = from.T;
    to.Y = from.Y;
}
