#pragma once
// Stages of the per-sweep trace computation that work on one trace alone:
// the format conversion and the limit and ripple tests on the displayed x and y.
// The caller holds the trace mutex; each test takes the trace's own table
// mutex while it reads the table.
#include <complex>

#include <QVector>

class VNATrace;

// LimitPass: false when a point inside a Min row lies below the row's line
// or one inside a Max row above it (row ends included). True with the test
// off.
void RunLimitTest(VNATrace& trace);

// RipplePass and the per-row results: each row's first run of points in its
// range (the trace's last point excluded) is measured and fails when its
// spread exceeds the row's ripple. With the test off the flag is true and the
// results keep their values; rows without a result entry are not tested.
void RunRippleTest(VNATrace& trace);

// x and y by format into outX and outY; a value that is not a format leaves
// both empty. step is the frequency step of the group delay.
void ConvertTraceFormat(int format, const QVector<double>& x, const QVector<std::complex<double>>& y,
                        double step, QVector<double>& outX, QVector<double>& outY);
