// Files of the instrument's sweep sizes: a Touchstone .s2p written and read,
// a calibration file and a channel's instrument state saved and loaded
// (through a fresh settings store each time, as the program does).
#include <benchmark/benchmark.h>

#include <complex>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "application_settings.h"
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

void BM_CalibrationSave(benchmark::State& st)
{
    const int n = int(st.range(0));
    QTemporaryDir dir;
    const QString path = dir.filePath("bench.vnacal");
    const VNACalibration cal = Calibration(n);
    for (auto _ : st) {
        ApplicationSettings s(path);
        s.Clear();
        cal.Save(s);
        if (s.Sync() != QSettings::NoError) {
            st.SkipWithError("save failed");
            break;
        }
    }
    SetCounters(st);
}
BENCHMARK(BM_CalibrationSave)->Apply(Sizes);

void BM_CalibrationLoad(benchmark::State& st)
{
    const int n = int(st.range(0));
    QTemporaryDir dir;
    const QString path = dir.filePath("bench.vnacal");
    {
        ApplicationSettings s(path);
        Calibration(n).Save(s);
    }
    int copy = 0;
    for (auto _ : st) {
        st.PauseTiming();
        const QString fresh = FreshCopy(path, ++copy);
        st.ResumeTiming();
        ApplicationSettings s(fresh);
        VNACalibration cal;
        bool ok = false;
        QString error;
        cal.Load(s, ok, error);
        if (!ok) {
            st.SkipWithError("load failed");
            break;
        }
        benchmark::DoNotOptimize(cal.MS[0].data());
    }
    SetCounters(st);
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

void BM_ChannelStateSave(benchmark::State& st)
{
    const int n = int(st.range(0));
    QTemporaryDir dir;
    const QString path = dir.filePath("state.ini");
    VNAChannel ch(0);
    FillChannel(ch, n);
    for (auto _ : st) {
        ApplicationSettings s(path);
        s.Clear();
        s.BeginGroup("Channel0");
        ch.Save(s);
        s.EndGroup();
        if (s.Sync() != QSettings::NoError) {
            st.SkipWithError("save failed");
            break;
        }
    }
    SetCounters(st);
}
BENCHMARK(BM_ChannelStateSave)->Apply(Sizes);

void BM_ChannelStateLoad(benchmark::State& st)
{
    const int n = int(st.range(0));
    QTemporaryDir dir;
    const QString path = dir.filePath("state.ini");
    {
        VNAChannel ch(0);
        FillChannel(ch, n);
        ApplicationSettings s(path);
        s.BeginGroup("Channel0");
        ch.Save(s);
        s.EndGroup();
    }
    int copy = 0;
    for (auto _ : st) {
        st.PauseTiming();
        const QString fresh = FreshCopy(path, ++copy);
        st.ResumeTiming();
        ApplicationSettings s(fresh);
        VNAChannel ch(0);
        s.BeginGroup("Channel0");
        ch.Load(s);
        s.EndGroup();
        benchmark::DoNotOptimize(ch.MeasRaw.S11.data());
    }
    SetCounters(st);
}
BENCHMARK(BM_ChannelStateLoad)->Apply(Sizes);

// The preferences and the scratch home, as in bench_calibration.
std::string ScratchHome()
{
    const char* base = std::getenv("TMPDIR");
    std::string dir = std::string(base && *base ? base : "/tmp") + "/tbbench-XXXXXX";
    if (!::mkdtemp(dir.data()))
        return {};
    ::setenv("HOME", dir.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir + "/.config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir + "/.local/share").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (dir + "/.cache").c_str(), 1);
    ::unsetenv("XDG_DOCUMENTS_DIR");
    return dir;
}

void QuietDebug(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtDebugMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

} // namespace

int main(int argc, char** argv)
{
    qInstallMessageHandler(QuietDebug);
    const std::string home = ScratchHome();
    if (home.empty())
        return 2;
    int rc = 0;
    {
        QCoreApplication app(argc, argv);
        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv))
            rc = 1;
        else
            benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    QDir(QString::fromStdString(home)).removeRecursively();
    return rc;
}
