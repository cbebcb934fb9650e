#pragma once
// Data of the instrument's sweep sizes shared by the file benchmarks: a
// stimulus, S-parameters, a measured SOLT calibration and a channel as an
// instrument-state file holds it.
#include <benchmark/benchmark.h>

#include <complex>

#include <QFile>
#include <QString>

#include "vna_calibration.h"
#include "vna_channel.h"

namespace benchdata {

using cplx = std::complex<double>;

inline void Sizes(benchmark::internal::Benchmark* b)
{
    for (int n : {1601, 16001, 64001})
        b->Arg(n);
    b->Unit(benchmark::kMillisecond);
}

inline VNAStimulus Stimulus(int n)
{
    VNAStimulus s;
    s.StartFreq = 40e6;
    s.StopFreq = 40e9;
    s.SweepPoints = n;
    return s;
}

inline SParameters Data(int n)
{
    SParameters s;
    s.Resize(n);
    for (int i = 0; i < n; ++i) {
        const double ph = -0.01 * i;
        s.S11[i] = std::polar(0.2 + 1e-6 * i, ph);
        s.S21[i] = std::polar(0.9 - 1e-6 * i, 2 * ph);
        s.S12[i] = std::polar(0.9 - 1e-6 * i, 2 * ph + 0.1);
        s.S22[i] = std::polar(0.3, -ph);
    }
    return s;
}

// A SOLT calibration with every measured vector filled, as a measurement
// leaves it.
inline VNACalibration Calibration(int n)
{
    VNACalibration cal;
    cal.SetCalType(VNACalTypeSOLT, 0);
    cal.SetStimulus(Stimulus(n));
    for (int k = 0; k < VNACalibration::TwoPortStandards; ++k) {
        cal.MS[k].resize(n);
        cal.MS_HDR[k].resize(n);
        for (int i = 0; i < n; ++i)
            cal.MS[k][i] = cal.MS_HDR[k][i] = std::polar(0.2 + 0.05 * k, 0.01 * i * (k + 1));
    }
    for (int k = 0; k < VNACalibration::TwoPortMaps; ++k)
        cal.StdMap[k].AddStd(k + 1, 0, 999e9);
    cal.loaded = true;
    return cal;
}

// One channel of an instrument-state file: stimulus, the sweep in its three
// stages, the user calibration, port extension and fixtures.
inline void FillChannel(VNAChannel& ch, int n)
{
    ch.Enabled = true;
    ch.Stimulus = Stimulus(n);
    const SParameters d = Data(n);
    for (SParametersRaw* raw : {&ch.MeasRaw, &ch.MeasAvg}) {
        raw->Resize(n);
        raw->S11 = raw->S11HDR = raw->a1Fwd = d.S11;
        raw->S21 = raw->S21HDR = raw->b2Fwd = d.S21;
        raw->S12 = raw->S12HDR = raw->b1Rev = d.S12;
        raw->S22 = raw->S22HDR = raw->a2Rev = d.S22;
    }
    ch.MeasCal = d;
    ch.calibration = Calibration(n);
}

// The settings layer keeps what it parsed per file name and time: a load
// from the same file would be answered from memory. Each pass reads a copy
// under a new name, as the program reads a file it has not seen.
inline QString FreshCopy(const QString& path, int n)
{
    const QString copy = path + QString::number(n);
    QFile::remove(path + QString::number(n - 1));
    QFile::copy(path, copy);
    return copy;
}

} // namespace benchdata
