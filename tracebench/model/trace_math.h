#pragma once
// Memory math on complex trace data, and the statistics of a run of values.
#include <complex>

#include <QVector>

#include "vna_enums.h"

struct TraceStats {
    bool valid = false;
    double min = 0.0;
    double max = 0.0;
    double mean = 0.0;
    double stdDev = 0.0;
};

// Combines data with the memory by op, in place. False, data unchanged, when the
// memory does not fit the data (also for op Off, so a stale memory is noticed).
bool TraceMath(QVector<std::complex<double>>& data, double dataStart, double dataStop,
               const QVector<std::complex<double>>& mem, double memStart, double memStop, VNATraceMathOp op,
               bool interpolate);
// Whether TraceMath combines data of dataN points with a memory of memN
// points, the ranges and interpolation given (true means it returns true).
bool TraceMathFits(int dataN, double dataStart, double dataStop, int memN, double memStart, double memStop,
                   bool interpolate);

// Minimum, maximum, mean and population standard deviation of v[start..stop].
// False, outputs untouched, for fewer than three values or a range outside v.
bool TraceStatistics(const QVector<double>& v, int start, int stop, double& min, double& max, double& mean,
                     double& stdDev);
