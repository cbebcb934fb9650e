#pragma once
// Peak lists and nearest-point lookup over displayed trace values.
#include <cmath>

#include <QVector>

struct Peak {
    int index = 0;
    double value = 0.0;
};

// Indices of the peaks of v in ascending order: points above threshold that
// stand out by at least excursion on both sides before a higher point.
QVector<int> GetPeakList(const QVector<double>& v, double threshold, double excursion);
// The same peaks sorted by value ascending; equal values keep index order.
QVector<Peak> GetSortedPeakList(const QVector<double>& v, double threshold, double excursion);

// Index of the element of v nearest to x, the first of equals; ok false and 0 for empty v.
int GetClosestIndex(double x, const QVector<double>& v, bool& ok);

// The first i below n with at(i) >= v, or n, for values ascending in i.
template <typename At>
int LowerBoundAscending(double v, int n, At at)
{
    int lo = 0, hi = n;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (at(mid) < v)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// GetClosestIndex by bisection for values at(0..n-1) ascending in i, n > 0:
// the same index as the scan, also the first of equals and 0 for a NaN x.
// On values that do not ascend the index is still one below n.
template <typename At>
int GetClosestIndexAscending(double x, int n, At at)
{
    const int hi = LowerBoundAscending(x, n, at);
    if (hi == 0)
        return 0;
    // The first point of the lower neighbour's run wins a tie.
    const int lo = LowerBoundAscending(at(hi - 1), hi, at);
    if (hi == n || std::abs(at(lo) - x) <= std::abs(at(hi) - x))
        return lo;
    return hi;
}
