// One plot of eight 64001-point traces painted into a prepared image, as the
// program repaints after every sweep update: the channel's averaged data
// stand mid-sweep, each trace carries four markers, one trace statistics
// and a bandwidth search. Default preferences unless a case says otherwise.
#include <benchmark/benchmark.h>

#include <QImage>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "bench_env.h"
// The tables and the plot, as the display tests build them.
#include "../tests/display/plot_fixture.h"

namespace {

constexpr int kPoints = 64001;
constexpr int kTraces = 8;

enum class DataSet { LogMag, SmithRX, SmithGB };

struct Case {
    DataSet data = DataSet::LogMag;
    QSize size{1000, 600};
    bool antialias = true;
    double thickness = 1.0;
    double turns = 3.0; // Smith: times the reflection circles the chart
    bool literal = false;
};

class Scene {
public:
    explicit Scene(const Case& c)
    {
        VNAChannel& ch = *m_tables.channels[0];
        ch.Stimulus.StartFreq = 40e6;
        ch.Stimulus.StopFreq = 40e9;
        ch.Stimulus.SweepPoints = kPoints;
        ch.MeasAvg.fwdPos = kPoints / 2;
        ch.MeasAvg.revPos = kPoints / 2;

        std::mt19937 rng(1);
        std::normal_distribution<double> noise(0.0, 1.0);
        for (int k = 0; k < kTraces; ++k) {
            VNATrace& t = m_tables.Trace(m_tables.AddTrace(c.data == DataSet::LogMag    ? VNATraceFormatLogMag
                                                           : c.data == DataSet::SmithRX ? VNATraceFormatSmithRX
                                                                                        : VNATraceFormatSmithGB));
            t.x.resize(kPoints);
            t.y.resize(kPoints);
            for (int i = 0; i < kPoints; ++i) {
                const double f = 40e6 + (40e9 - 40e6) * i / (kPoints - 1);
                if (c.data == DataSet::LogMag) {
                    // Band-pass-like: pass band near 10 GHz, the stop band in a few dB of noise.
                    const double d = (f - 10e9 - 1e9 * k) / 1.5e9;
                    const double shape = -2.0 - 70.0 * d * d * d * d / (1.0 + d * d * d * d);
                    t.x[i] = f;
                    t.y[i] = shape + (shape < -40.0 ? 3.0 : 0.2) * noise(rng) - 2.0 * k;
                } else {
                    const double a = 2.0 * M_PI * c.turns * i / (kPoints - 1) + k;
                    const double m = 0.9 - 0.7 * i / (kPoints - 1);
                    t.x[i] = m * std::cos(a) + 3e-4 * noise(rng);
                    t.y[i] = m * std::sin(a) + 3e-4 * noise(rng);
                }
            }
            if (c.data == DataSet::LogMag)
                t.CurrentScale() = {0.0, 10.0, 1.0};
            for (int m = 0; m < 4; ++m) {
                const int i = (m + 1) * kPoints / 5;
                VNAMarker& mk = t.Markers[size_t(m)];
                mk.Enabled = true;
                mk.Index = i;
                mk.F = 40e6 + (40e9 - 40e6) * i / (kPoints - 1);
                mk.X = t.x[i];
                mk.Y = t.y[i];
            }
            if (k == 0) {
                t.StatsEnabled = true;
                t.Stats = t.GetStatistics(t.x);
                t.BWSearchEnabled = true;
                t.PerformBandwidthSearch();
            }
        }
        m_tables.plot->resize(c.size);
        VNAPlotTestPeer::SetLiteralCurves(*m_tables.plot, c.literal);
        m_image = QImage(c.size, QImage::Format_ARGB32_Premultiplied);
    }

    void Paint() { m_tables.plot->render(&m_image); }

private:
    PlotTables m_tables;
    QImage m_image;
};

void Paint(benchmark::State& state, Case c)
{
    Preferences* prefs = Preferences::Get();
    ColorPrefs::Get()->LoadDefaultsDark();
    const bool aa = prefs->TraceAntialiasing;
    const double thickness = prefs->TraceThickness;
    prefs->TraceAntialiasing = c.antialias;
    prefs->TraceThickness = c.thickness;
    prefs->GraticuleDotted = true;
    prefs->ShowSweepIndicator = true;
    prefs->HighlightActivePlot = true;
    Scene scene(c);
    scene.Paint(); // fonts and glyph caches
    for (auto _ : state)
        scene.Paint();
    prefs->TraceAntialiasing = aa;
    prefs->TraceThickness = thickness;
}

void Register()
{
    struct Named {
        std::string name;
        Case c;
    };
    Case smith;
    smith.data = DataSet::SmithRX;
    std::vector<Named> cases;
    for (DataSet d : {DataSet::LogMag, DataSet::SmithRX}) {
        const char* set = d == DataSet::LogMag ? "LogMag" : "SmithRX";
        Case base;
        base.data = d;
        Case noAA = base;
        noAA.antialias = false;
        Case thick = base;
        thick.thickness = 5.0;
        Case big = base;
        big.size = QSize(1920, 1000);
        Case literal = base;
        literal.literal = true;
        cases.push_back({set, base});
        cases.push_back({set, noAA});
        cases.push_back({set, thick});
        cases.push_back({set, big});
        cases.push_back({set, literal});
        const char* suffixes[] = {"/defaults", "/no_antialiasing", "/thickness_5", "/1920x1000", "/literal_baseline"};
        for (int i = 0; i < 5; ++i)
            cases[cases.size() - 5 + size_t(i)].name = std::string("Paint/") + set + suffixes[i];
    }
    Case gb;
    gb.data = DataSet::SmithGB;
    cases.push_back({"Paint/SmithGB/defaults", gb});
    Case twenty = smith;
    twenty.turns = 20.0;
    cases.push_back({"Paint/SmithRX/twenty_turns", twenty});
    for (const Named& n : cases)
        benchmark::RegisterBenchmark(n.name.c_str(), Paint, n.c)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Repetitions(5)
            ->ReportAggregatesOnly(true);
}

} // namespace

int main(int argc, char** argv)
{
    Register();
    return benchenv::RunGuiBenchmarks(argc, argv);
}
