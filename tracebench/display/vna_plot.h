#pragma once
// One plot: the traces whose plot number is this plot's, drawn on a
// rectangular grid or a Smith chart with a header label per trace, axis
// labels, readouts and curves. The plot never changes the model: every wish
// (select, place or move a marker, shift a reference, change a trace,
// autoscale, markers, export, delete, close) leaves as a signal.
//
// GUI thread only. The tables belong to the main window; the plot reads the
// trace table and the traces' plot numbers, formats and measurements without
// the trace mutex (only the GUI thread changes them) and holds the mutex
// while a paint copies its traces (their data arrays are shared, not copied)
// and for the reference drag's read; the drawing itself runs without it. The
// active trace index is atomic because the measurement thread reads it too.

#include <QImage>
#include <QMutex>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QTransform>
#include <QVector>
#include <QWidget>

#include <atomic>
#include <functional>

#include "vna_enums.h"

class QAction;
class QMenu;
class QPainter;
class VNAChannel;
class VNAPainter;
class VNATrace;
class PlotMapping;

class VNAPlot : public QWidget {
    Q_OBJECT
public:
    struct TraceLabelPos {
        int trace = -1; // trace-table index
        QRect rect;     // the header label's box in widget pixels
    };

    VNAPlot(QVector<VNAChannel*>& channels, QVector<VNATrace*>& traces, int& activeChannelIndex,
            std::atomic<int>& activeTraceIndex, QVector<VNAPlot*>& plots, QMutex& traceMutex,
            std::function<int()> visiblePlotCount, QWidget* parent = nullptr);

    void SetPlotNumber(int n);
    int GetPlotNumber() const { return m_plotNumber; }
    void SetTitle(const QString& t);
    QString GetTitle() const { return m_title; }

    // Value ranges of the Smith chart over r: the longer side gets the larger
    // range so the chart stays round; (1, 1) for a rectangle without area.
    QPair<double, double> GetSmithScale(QRectF r) const;

public slots:
    void queryAndSetTitle();
    void clearTitle();
    // Announces the close; the receiver may delete the plot inside the emit.
    void aboutToDestroy();

signals:
    void plotClosing(int plotNumber);
    void selectedTraceChanged(int traceIndex);
    void plotNumberChanged(int);
    void markerPlaced(int traceIndex, double ratio);
    void moveMarker(int traceIndex, bool left);
    void traceRefChanged(int traceIndex, double newRef);
    void setTracePlot(int traceIndex, int plot);
    void setTraceMeas(int traceIndex, VNATraceMeas meas);
    void setTraceFormat(int traceIndex, VNATraceFormat format);
    void autoScaleTrace(int traceIndex);
    void autoScaleTrace(VNATrace* trace);
    void addMarker(int traceIndex);
    void markerPeakMax(int traceIndex, int markerIndex);
    void markerPeakMin(int traceIndex, int markerIndex);
    void markerDisableAllOnTrace(int traceIndex);
    void markerDisableAllOnChannel();
    void exportTrace(int traceIndex);
    void deleteTrace(int traceIndex);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private slots:
    void traceMeasSelected();
    void traceFormatSelected();
    void tracePlotSelected();
    void traceAutoScaleSelected();
    void traceAddMarkerSelected();
    void traceMarkerPeakSelected();
    void traceMarkerMinSelected();
    void traceMarkerDisableAll();
    void traceExportSelected();
    void traceDeleteSelected();
    void traceAutoScaleAll();

private:
    friend class VNAPlotTestPeer;

    // Running text positions of one pass, shared by all its traces.
    struct Anchors {
        double ax = 0.0, ay = 0.0; // markers, top right
        int bx = 0, by = 0;        // statistics and bandwidth, top centre
        int cx = 0, cy = 0;        // limit results, bottom left, upward
        int dx = 0, dy = 0;        // ripple results, top left
    };
    // The figures of one trace's drawing.
    struct TraceScale {
        double ref = 0.0, div = 0.0, refPos = 0.0;
        double top = 0.0, bottom = 0.0, xmin = 0.0, xmax = 0.0;
    };

    // Position in m_plotTraces of the header label under p; -1 when p is
    // in the header but on no label, -2 when p is below the header.
    int HeaderHit(QPoint p) const;
    // The active trace when it is shown here, else the plot's first; -1 for none.
    int TargetTrace() const;
    QRect LeftBand() const;
    // The trace-table entry at t, or null.
    VNATrace* TraceAt(int t) const;
    VNAChannel* ChannelOf(const VNATrace& trace) const;

    TraceScale ScaleOf(const VNATrace& trace, const VNAChannel& channel) const;
    void DrawRectangularGrid(VNAPainter& painter, QPen& pen, double refPos);
    void DrawSmithGrid(VNAPainter& painter, QPen& pen, const PlotMapping& map, bool admittance);
    // The chart in data coordinates: the unit circle in the graticule colour,
    // the other circles and the arcs half transparent.
    static void DrawSmithChart(QPainter& qp, const QColor& graticule);
    void DrawHeaderLabel(VNAPainter& painter, int position, int t, const VNATrace& trace, const QColor& color);
    void DrawAxisLabels(VNAPainter& painter, const VNATrace& trace, const VNAChannel& channel,
                        const TraceScale& scale);
    void DrawReadouts(VNAPainter& painter, int t, const VNATrace& trace, Anchors& anchors, const QColor& color);
    void DrawTitle(VNAPainter& painter);
    void DrawTraceData(VNAPainter& painter, QPen& pen, const VNATrace& trace, const VNAChannel& channel,
                       const PlotMapping* map, const TraceScale& scale, Anchors& anchors);

    QMenu* BuildTraceMenu(int t);
    QMenu* BuildPlotMenu();
    // The trace-table index carried by the triggering action; -1 without one.
    int SenderIndex() const;
    QVariantMap SenderMap() const;

    std::function<int()> m_visiblePlotCount;
    int m_plotNumber = 0;
    int m_selectedTrace = 0;
    QVector<int> m_plotTraces;
    QRectF m_graticule;
    int m_refDragY = 0;
    QVector<VNAChannel*>& m_channels;
    int& m_activeChannelIndex;
    QVector<VNATrace*>& m_traces;
    std::atomic<int>& m_activeTraceIndex;
    QVector<VNAPlot*>& m_plots;
    QMutex& m_traceMutex;
    bool m_markerDragging = false;
    bool m_refDragging = false;
    int m_hoverTrace = -1;
    QString m_title;
    QVector<TraceLabelPos> m_labelPositions;
    // The plain polyline instead of the thinned curve: the measure of the
    // thinning in tests and the benchmark's baseline.
    bool m_literalCurves = false;
    // The Smith chart's lines as last drawn on pixels, with what they depend on.
    struct GridLayer {
        QImage image;
        QTransform transform;
        QRectF clip;
        QRgb colour = 0;
        qreal dpr = 0.0;
    };
    GridLayer m_smithLayer;
    // Off: the chart's lines are drawn on every device each time (the
    // layer's reference in tests and the benchmark's baseline).
    bool m_smithGridLayer = true;
};
