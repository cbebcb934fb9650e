// Files of the instrument's sweep sizes: a Touchstone .s2p written and read,
// a calibration file and a channel's instrument state saved and loaded
// (through a fresh settings store each time, as the program does).
#include <benchmark/benchmark.h>

#include <complex>

#include <QFile>
#include <QTemporaryDir>

#include "application_settings.h"
#include "bench_env.h"
#include "touchstone.h"
#include "vna_calibration.h"
#include "vna_channel.h"

namespace {

using cplx = std::complex<double>;

void Sizes(benchmark::internal::Benchmark* b)
{
    for (int n : {1601, 16001, 64001})
        b->Arg(n);
    b->Unit(benchmark::kMillisecond);
}

VNAStimulus Stimulus(int n)
{
    VNAStimulus s;
    s.StartFreq = 40e6;
    s.StopFreq = 40e9;
    s.SweepPoints = n;
    return s;
}

SParameters Data(int n)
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
VNACalibration Calibration(int n)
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

// The settings layer keeps what it parsed per file name and time: a load
// from the same file would be answered from memory. Each pass reads a copy
// under a new name, as the program reads a file it has not seen.
QString FreshCopy(const QString& path, int n)
{
    const QString copy = path + QString::number(n);
    QFile::remove(path + QString::number(n - 1));
    QFile::copy(path, copy);
    return copy;
}

void SetCounters(benchmark::State& st)
{
    st.SetItemsProcessed(int64_t(st.iterations()) * st.range(0));
}

void BM_TouchstoneWrite(benchmark::State& st)
{
    const int n = int(st.range(0));
    QTemporaryDir dir;
    const QString path = dir.filePath("bench.s2p");
    const VNAStimulus stim = Stimulus(n);
    const SParameters data = Data(n);
    QString error;
    for (auto _ : st) {
        if (!StoreSNPFile(path, stim, data, false, 0, error)) {
            st.SkipWithError("write failed");
            break;
        }
    }
    SetCounters(st);
}
BENCHMARK(BM_TouchstoneWrite)->Apply(Sizes);

void BM_TouchstoneRead(benchmark::State& st)
{
    const int n = int(st.range(0));
    QTemporaryDir dir;
    const QString path = dir.filePath("bench.s2p");
    QString error;
    if (!StoreSNPFile(path, Stimulus(n), Data(n), false, 0, error)) {
        st.SkipWithError("write failed");
        return;
    }
    for (auto _ : st) {
        QVector<double> f;
        SParameters s;
        if (!LoadS2PFile(path, false, f, s, error)) {
            st.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(s.S21.data());
    }
    SetCounters(st);
}
BENCHMARK(BM_TouchstoneRead)->Apply(Sizes);

// Saves through a fresh store each pass, as the program saves.
template <typename Write>
void TimeSaves(benchmark::State& st, const QString& path, Write write)
{
    for (auto _ : st) {
        ApplicationSettings s(path);
        s.Clear();
        write(s);
        if (s.Sync() != QSettings::NoError) {
            st.SkipWithError("save failed");
            break;
        }
    }
    SetCounters(st);
}

// Loads a fresh copy of path each pass; read returns false on failure.
template <typename Read>
void TimeLoads(benchmark::State& st, const QString& path, Read read)
{
    int copy = 0;
    for (auto _ : st) {
        st.PauseTiming();
        const QString fresh = FreshCopy(path, ++copy);
        st.ResumeTiming();
        ApplicationSettings s(fresh);
        if (!read(s)) {
            st.SkipWithError("load failed");
            break;
        }
    }
    SetCounters(st);
}

void BM_CalibrationSave(benchmark::State& st)
{
    QTemporaryDir dir;
    const VNACalibration cal = Calibration(int(st.range(0)));
    TimeSaves(st, dir.filePath("bench.vnacal"), [&](ApplicationSettings& s) { cal.Save(s); });
}
BENCHMARK(BM_CalibrationSave)->Apply(Sizes);

void BM_CalibrationLoad(benchmark::State& st)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("bench.vnacal");
    {
        ApplicationSettings s(path);
        Calibration(int(st.range(0))).Save(s);
    }
    TimeLoads(st, path, [](ApplicationSettings& s) {
        VNACalibration cal;
        bool ok = false;
        QString error;
        cal.Load(s, ok, error);
        benchmark::DoNotOptimize(cal.MS[0].data());
        return ok;
    });
}
BENCHMARK(BM_CalibrationLoad)->Apply(Sizes);

// One channel of an instrument-state file: stimulus, the sweep in its three
// stages, the user calibration, port extension and fixtures.
void FillChannel(VNAChannel& ch, int n)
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

// The channel in its group of a state file.
void SaveChannel(ApplicationSettings& s, const VNAChannel& ch)
{
    s.BeginGroup("Channel0");
    ch.Save(s);
    s.EndGroup();
}

void BM_ChannelStateSave(benchmark::State& st)
{
    QTemporaryDir dir;
    VNAChannel ch(0);
    FillChannel(ch, int(st.range(0)));
    TimeSaves(st, dir.filePath("state.ini"), [&](ApplicationSettings& s) { SaveChannel(s, ch); });
}
BENCHMARK(BM_ChannelStateSave)->Apply(Sizes);

void BM_ChannelStateLoad(benchmark::State& st)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("state.ini");
    {
        VNAChannel ch(0);
        FillChannel(ch, int(st.range(0)));
        ApplicationSettings s(path);
        SaveChannel(s, ch);
    }
    TimeLoads(st, path, [](ApplicationSettings& s) {
        VNAChannel ch(0);
        s.BeginGroup("Channel0");
        ch.Load(s);
        s.EndGroup();
        benchmark::DoNotOptimize(ch.MeasRaw.S11.data());
        return true;
    });
}
BENCHMARK(BM_ChannelStateLoad)->Apply(Sizes);

} // namespace

int main(int argc, char** argv)
{
    return benchenv::RunBenchmarks(argc, argv);
}
