// One plot of eight 64001-point traces painted into a prepared image, as the
// program repaints after every sweep update: the channel's averaged data
// stand mid-sweep, each trace carries four markers, one trace statistics
// and a bandwidth search. Default preferences unless a case says otherwise.
//
// And the running window: the whole main window shown (on the offscreen
// platform unless QT_QPA_PLATFORM says otherwise) on the emulated instrument
// in real time, sweeping 64001 points continuously into eight traces on two
// plots, rectangular and Smith, with markers: repaints per second, the paint
// time of each plot, how late the GUI thread serves a due 16 ms timer, and
// how long it then waits for the trace mutex.
// The emulator stands in for libusb when its folder leads LD_LIBRARY_PATH,
// as `make bench` sets it.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QImage>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_env.h"
#include "hidden.h"
#include "main_window.h"
#include "mutex_locker.h"
#include "vna_channel.h"
#include "vna_plot.h"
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
    bool gridLayer = true; // the Smith chart's lines from the kept layer
    std::string name;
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
        VNAPlotTestPeer::SetSmithGridLayer(*m_tables.plot, c.gridLayer);
        m_image = QImage(c.size, QImage::Format_ARGB32_Premultiplied);
    }

    void Paint() { m_tables.plot->render(&m_image); }
    const QImage& Image() const { return m_image; }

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
    // TB_BENCH_DISPLAY_PNG=<folder>: each case's picture, to look at.
    const QString folder = qEnvironmentVariable("TB_BENCH_DISPLAY_PNG");
    if (!folder.isEmpty()) {
        const QString name = QString::fromStdString(c.name).replace(QLatin1Char('/'), QLatin1Char('_'));
        scene.Image().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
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
    Case lines = smith;
    lines.gridLayer = false;
    cases.push_back({"Paint/SmithRX/chart_lines_each_paint", lines});
    Case twenty = smith;
    twenty.turns = 20.0;
    cases.push_back({"Paint/SmithRX/twenty_turns", twenty});
    for (Named& n : cases) {
        n.c.name = n.name;
        benchmark::RegisterBenchmark(n.name.c_str(), Paint, n.c)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Repetitions(5)
            ->ReportAggregatesOnly(true);
    }
}

// ---- The running window ------------------------------------------------------------

enum PlotKind : int { kRectangular, kSmith, kPlotKinds };
constexpr int kSweepPoints = 64001;

double Percentile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * double(v.size())))];
}

// Times every paint of the two plots: the plot's own event handling runs
// inside the filter, which then reports the event as handled.
class PaintClock : public QObject {
public:
    PaintClock(VNAPlot* rectangular, VNAPlot* smith) : m_plots{rectangular, smith}
    {
        for (VNAPlot* p : m_plots)
            p->installEventFilter(this);
    }
    ~PaintClock() override
    {
        for (const QPointer<VNAPlot>& p : m_plots)
            if (p)
                p->removeEventFilter(this);
    }
    void Clear()
    {
        for (std::vector<double>& v : m_ms)
            v.clear();
    }
    const std::vector<double>& Ms(PlotKind kind) const { return m_ms[size_t(kind)]; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        for (size_t k = 0; k < m_plots.size(); ++k) {
            if (watched != m_plots[k])
                continue;
            QElapsedTimer t;
            t.start();
            static_cast<QObject*>(m_plots[k].data())->event(event); // the plot's own handling
            m_ms[k].push_back(double(t.nsecsElapsed()) / 1e6);
            return true;
        }
        return false;
    }

private:
    std::array<QPointer<VNAPlot>, kPlotKinds> m_plots;
    std::array<std::vector<double>, kPlotKinds> m_ms;
};

// A single-shot precise 16 ms timer restarted at each timeout: how late each
// timeout came, and how long the GUI thread then waits for the trace mutex
// (what a paint waits while the measurement thread computes).
class TimerLateness : public QObject {
public:
    static constexpr int kIntervalMs = 16;
    explicit TimerLateness(QMutex& traceMutex) : m_traceMutex(traceMutex)
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_lateMs.push_back(std::max(0.0, double(m_since.nsecsElapsed()) / 1e6 - kIntervalMs));
            QElapsedTimer wait;
            wait.start();
            {
                MutexLocker lock(m_traceMutex);
                m_lockWaitMs.push_back(double(wait.nsecsElapsed()) / 1e6);
            }
            Arm();
        });
        Arm();
    }
    void Clear()
    {
        m_lateMs.clear();
        m_lockWaitMs.clear();
    }
    const std::vector<double>& LateMs() const { return m_lateMs; }
    const std::vector<double>& LockWaitMs() const { return m_lockWaitMs; }

private:
    void Arm()
    {
        m_since.start();
        m_timer.start(kIntervalMs);
    }
    QMutex& m_traceMutex;
    QTimer m_timer;
    QElapsedTimer m_since;
    std::vector<double> m_lateMs;
    std::vector<double> m_lockWaitMs;
};

void RunEventLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Every trace holds a whole sweep: its last point measured (a point not
// yet measured is zero, which log magnitude shows at -200 dB).
bool WholeCurves(MainWindow& w)
{
    MutexLocker lock(w.traceMutex);
    for (const VNATrace* t : w.traces) {
        if (!t || t->y.size() != kSweepPoints)
            return false;
        const double last = t->y.last();
        const bool measured = t->IsSmithFormat() ? (last != 0.0 || t->x.last() != 0.0) : last > -150.0;
        if (!measured)
            return false;
    }
    return true;
}

void RunningWindow(benchmark::State& st)
{
    constexpr int kPoints = kSweepPoints;
    constexpr int kMarkersPerTrace = 4;
    constexpr double kWidestIFBW = 100e3;
    constexpr int kFirstSweepMs = 180000;
    constexpr int kMeasureMs = 10000;
    Hidden::Set(true); // no box may wait for an answer
    ColorPrefs::Get()->LoadDefaultsDark();
    auto w = std::make_unique<MainWindow>();
    if (!w->device.Connected()) {
        st.SkipWithError("no instrument: run with the emulator first in LD_LIBRARY_PATH (make bench)");
        return;
    }
    w->show();
    // Plot 0 holds the first S11 trace; three more there, four on a Smith chart.
    w->addTraces(0, {VNATraceMeasS21, VNATraceMeasS12, VNATraceMeasS22}, VNATraceFormatLogMag, 0);
    w->addTraces(0, {VNATraceMeasS11, VNATraceMeasS22, VNATraceMeasS11, VNATraceMeasS22}, VNATraceFormatSmithRX,
                 -1);
    w->MeasStop();
    VNAChannel* ch = w->channels[0];
    ch->Stimulus.SweepPoints = kPoints;
    // The widest IF bandwidth: the shortest sweep, the most updates to paint.
    ch->Stimulus.IFBW = kWidestIFBW;
    {
        MutexLocker lock(w->traceMutex);
        for (VNATrace* t : w->traces) {
            if (!t)
                continue;
            for (int m = 0; m < kMarkersPerTrace; ++m) {
                VNAMarker& mk = t->Markers[size_t(m)];
                mk.Enabled = true;
                mk.F = ch->Stimulus.StartFreq + (m + 1) * (ch->Stimulus.StopFreq - ch->Stimulus.StartFreq) / 5;
            }
            t->Markers[0].Tracking = VNAMarkerTrackingFunctionMax;
        }
    }
    w->MeasStart();
    w->continuousPressed();
    w->UpdateControlPanels();
    VNAPlot* rectangular = w->plots[0];
    VNAPlot* smith = w->plots[1];
    if (!rectangular || !smith) {
        st.SkipWithError("the two plots were not made");
        return;
    }
    PaintClock paints(rectangular, smith);
    TimerLateness lateness(w->traceMutex);
    int sweepUpdates = 0;
    QObject counter;
    QObject::connect(w.get(), &MainWindow::updatePlotsSignal, &counter, [&sweepUpdates] { ++sweepUpdates; });
    // Figures of a window showing whole curves: after the first sweep.
    QElapsedTimer firstSweep;
    firstSweep.start();
    while (!WholeCurves(*w) && firstSweep.elapsed() < kFirstSweepMs)
        RunEventLoop(100);
    const double firstSweepSeconds = double(firstSweep.elapsed()) / 1000.0;
    for (auto _ : st) {
        paints.Clear();
        lateness.Clear();
        sweepUpdates = 0;
        RunEventLoop(kMeasureMs);
    }
    const double seconds = kMeasureMs / 1000.0;
    st.counters["updates_signalled_per_s"] = sweepUpdates / seconds;
    st.counters["rect_paints_per_s"] = double(paints.Ms(kRectangular).size()) / seconds;
    st.counters["smith_paints_per_s"] = double(paints.Ms(kSmith).size()) / seconds;
    st.counters["rect_paint_ms_median"] = Percentile(paints.Ms(kRectangular), 0.5);
    st.counters["rect_paint_ms_p99"] = Percentile(paints.Ms(kRectangular), 0.99);
    st.counters["smith_paint_ms_median"] = Percentile(paints.Ms(kSmith), 0.5);
    st.counters["smith_paint_ms_p99"] = Percentile(paints.Ms(kSmith), 0.99);
    st.counters["timer_late_ms_median"] = Percentile(lateness.LateMs(), 0.5);
    st.counters["timer_late_ms_p99"] = Percentile(lateness.LateMs(), 0.99);
    st.counters["gui_lock_wait_ms_median"] = Percentile(lateness.LockWaitMs(), 0.5);
    st.counters["gui_lock_wait_ms_p99"] = Percentile(lateness.LockWaitMs(), 0.99);
    st.counters["first_sweep_s"] = firstSweepSeconds;
    if (!WholeCurves(*w))
        st.SkipWithError("the traces never held a whole sweep of 64001 points");
    w->close();
    w.reset();
    QApplication::processEvents();
}

} // namespace

int main(int argc, char** argv)
{
    Register();
    benchmark::RegisterBenchmark("RunningWindow/8x64001/emulator_real_time", RunningWindow)
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kSecond);
    return benchenv::RunGuiBenchmarks(argc, argv);
}
