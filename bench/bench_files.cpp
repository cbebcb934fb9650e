// Files of the instrument's sweep sizes: a Touchstone .s2p written and read,
// a calibration file and a channel's instrument state saved and loaded
// (through a fresh settings store each time, as the program does).
#include <benchmark/benchmark.h>

#include <complex>

#include <QFile>
#include <QTemporaryDir>

#include "application_settings.h"
#include "bench_data.h"
#include "bench_env.h"
#include "touchstone.h"
#include "vna_calibration.h"
#include "vna_channel.h"

namespace {

using namespace benchdata;

// Items are sweep points: 100 passes over 1601 points count as 160100, so the rates of different
// sizes can be compared.
void SetCounters(benchmark::State& st)
{
    st.SetItemsProcessed(int64_t(st.iterations()) * st.range(0));
}

void BM_TouchstoneWrite(benchmark::State& st)
{
    const int n = int(st.range(0));
    QTemporaryDir dir;
    const QString path = dir.filePath("bench.s2p");
    // Stimulus and data are built once, outside the loop, so only the formatting and writing are
    // timed.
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
    // The file is written once before timing starts; without it there is nothing to read, so the
    // function returns before the loop.
    if (!StoreSNPFile(path, Stimulus(n), Data(n), false, 0, error)) {
        st.SkipWithError("write failed");
        return;
    }
    for (auto _ : st) {
        // Declared inside the loop so that each read starts from empty arrays and its allocations
        // count in the figure.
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
        ApplicationSettings s(path, ApplicationSettings::Replace);
        write(s);
        // Calling Sync here keeps the write inside the timed pass and gives a status to check,
        // which the destructor could not return.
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
        // Making the copy is not part of a load, so the clock stands still for it. The number
        // passed to FreshCopy rises from 1, a different one for each pass.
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
    // Built once and captured by reference; the passes only save it.
    const VNACalibration cal = Calibration(int(st.range(0)));
    TimeSaves(st, dir.filePath("bench.vnacal"), [&](ApplicationSettings& s) { cal.Save(s); });
}
BENCHMARK(BM_CalibrationSave)->Apply(Sizes);

void BM_CalibrationLoad(benchmark::State& st)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("bench.vnacal");
    {
        // The block destroys this store before TimeLoads makes its first copy of the file, since
        // no Sync is called here.
        ApplicationSettings s(path);
        Calibration(int(st.range(0))).Save(s);
    }
    TimeLoads(st, path, [](ApplicationSettings& s) {
        VNACalibration cal;
        // Starts as false, so a load that never sets it is reported as a failure.
        bool ok = false;
        QString error;
        cal.Load(s, ok, error);
        benchmark::DoNotOptimize(cal.MS[0].data());
        return ok;
    });
}
BENCHMARK(BM_CalibrationLoad)->Apply(Sizes);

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
        // This channel serves only to write the file; each timed load fills a new one of its own.
        VNAChannel ch(0);
        FillChannel(ch, int(st.range(0)));
        ApplicationSettings s(path);
        SaveChannel(s, ch);
    }
    TimeLoads(st, path, [](ApplicationSettings& s) {
        VNAChannel ch(0);
        // Must be the group name SaveChannel uses, otherwise the keys would be looked up in the
        // wrong place.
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
