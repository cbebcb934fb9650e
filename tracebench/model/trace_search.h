#pragma once
// Peak lists and nearest-point lookup over displayed trace values.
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
