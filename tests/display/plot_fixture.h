#pragma once
// The tables a plot reads (normally the main window's), built directly:
// eight channels, a trace table, the active indices, 32 plot slots and the
// trace mutex, with one plot on them. Also the friend through which tests
// (and the display benchmark) see what the last paint left behind.

#include "color_prefs.h"
#include "preferences.h"
#include "vna_channel.h"
#include "vna_meas.h"
#include "vna_plot.h"

#include <QImage>

#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

class VNAPlotTestPeer {
public:
    static const QVector<int>& PlotTraces(const VNAPlot& p) { return p.m_plotTraces; }
    static int SelectedTrace(const VNAPlot& p) { return p.m_selectedTrace; }
    static void SetSelectedTrace(VNAPlot& p, int t) { p.m_selectedTrace = t; }
    static const QRectF& Graticule(const VNAPlot& p) { return p.m_graticule; }
    static const QVector<VNAPlot::TraceLabelPos>& LabelPositions(const VNAPlot& p) { return p.m_labelPositions; }
    static int HoverTrace(const VNAPlot& p) { return p.m_hoverTrace; }
    static void SetLiteralCurves(VNAPlot& p, bool on) { p.m_literalCurves = on; }
    static void SetSmithGridLayer(VNAPlot& p, bool on) { p.m_smithGridLayer = on; }
};

// Preferences and colours of the process, put back when the test ends.
class DisplayPrefsGuard {
public:
    DisplayPrefsGuard()
        : m_prefs(*Preferences::Get()), m_antialias(m_prefs.TraceAntialiasing), m_thickness(m_prefs.TraceThickness),
          m_gratWidth(m_prefs.GraticuleWidth), m_dotted(m_prefs.GraticuleDotted),
          m_highlight(m_prefs.HighlightActivePlot), m_sweep(m_prefs.ShowSweepIndicator)
    {
        ColorPrefs::Get()->LoadDefaultsDark();
    }
    ~DisplayPrefsGuard()
    {
        m_prefs.TraceAntialiasing = m_antialias;
        m_prefs.TraceThickness = m_thickness;
        m_prefs.GraticuleWidth = m_gratWidth;
        m_prefs.GraticuleDotted = m_dotted;
        m_prefs.HighlightActivePlot = m_highlight;
        m_prefs.ShowSweepIndicator = m_sweep;
        ColorPrefs::Get()->LoadDefaultsDark();
    }
    // Exact pixels: no antialiasing, thin solid lines.
    void Crisp()
    {
        m_prefs.TraceAntialiasing = false;
        m_prefs.TraceThickness = 1.0;
        m_prefs.GraticuleWidth = 1.0;
        m_prefs.GraticuleDotted = false;
    }

private:
    Preferences& m_prefs;
    bool m_antialias;
    double m_thickness, m_gratWidth;
    bool m_dotted, m_highlight, m_sweep;
};

struct PlotTables {
    PlotTables()
    {
        for (int i = 0; i < 8; ++i) {
            m_channelStore.emplace_back(new VNAChannel(i));
            channels.append(m_channelStore.back().get());
        }
        plots.fill(nullptr, 32);
        plot.reset(new VNAPlot(channels, traces, activeChannel, activeTrace, plots, traceMutex,
                               [this]() { return visiblePlots; }));
        plots[0] = plot.get();
        plot->resize(600, 400);
    }
    ~PlotTables()
    {
        plot.reset();
        for (VNATrace* t : traces)
            delete t;
    }

    // A trace at the end of the table (or in slot `slot`), drawn on plot `onPlot`.
    int AddTrace(VNATraceFormat format, int onPlot = 0, int slot = -1)
    {
        auto* t = new VNATrace;
        t->SetFormat(format);
        t->SetPlot(onPlot);
        t->SetChannel(0);
        if (slot < 0) {
            traces.append(t);
            return traces.size() - 1;
        }
        if (traces.size() <= slot)
            traces.resize(slot + 1);
        traces[slot] = t;
        return slot;
    }
    VNATrace& Trace(int t) { return *traces[t]; }

    // n points from start to stop with y = f(i).
    template <typename F>
    static void Fill(VNATrace& t, int n, double start, double stop, F f)
    {
        t.x.resize(n);
        t.y.resize(n);
        for (int i = 0; i < n; ++i) {
            t.x[i] = start + (stop - start) * i / std::max(1, n - 1);
            t.y[i] = f(i);
        }
    }

    QImage Grab()
    {
        return plot->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    QVector<VNAChannel*> channels;
    QVector<VNATrace*> traces;
    int activeChannel = 0;
    std::atomic<int> activeTrace{0};
    QVector<VNAPlot*> plots;
    QMutex traceMutex;
    int visiblePlots = 1;
    std::unique_ptr<VNAPlot> plot;

private:
    std::vector<std::unique_ptr<VNAChannel>> m_channelStore;
};
