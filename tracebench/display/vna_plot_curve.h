#pragma once
// Drawing a trace's curve fast enough for every sweep update. The points are
// mapped to widget pixels and thinned each pass (no cache): where x never
// decreases, each pixel column (or half pen width) keeps its lowest and
// highest point in order; elsewhere points within half a pixel (or half the
// pen width) of the line drawn in their place are dropped, and points that
// crowd within a quarter pixel of the last one taken are passed over
// unexamined (they are that close to the line too, and their jitter would
// only add corners). The curve breaks at non-finite values, and segments
// are cut to a margin around the graticule, so no huge coordinate reaches
// QPainter. GUI thread only.

#include <QPointF>
#include <QRectF>
#include <QTransform>

class QPainter;

// Data values to widget pixels: x right, y up, the graticule spanning
// xmin..xmax and bottom..top.
class PlotMapping {
public:
    // False, mapping unusable, when the graticule or either range has no
    // extent or a figure is not finite.
    bool Set(const QRectF& graticule, double xmin, double xmax, double bottom, double top);

    QPointF Map(double x, double y) const { return {m_gx + (x - m_xmin) * m_sx, m_gy + (m_top - y) * m_sy}; }
    // The same mapping as a painter transform.
    QTransform Transform() const;
    // Whether a glyph drawn at (x, y) could show: the point lies within
    // margin pixels of the graticule.
    bool Near(double x, double y, double margin) const;
    const QRectF& Graticule() const { return m_graticule; }
    // The data x at which pixel x px lies.
    double DataX(double px) const { return m_xmin + (px - m_gx) / m_sx; }
    bool XIncreasesRight() const { return m_sx > 0.0; }

private:
    QRectF m_graticule;
    double m_gx = 0.0, m_gy = 0.0, m_xmin = 0.0, m_top = 0.0, m_sx = 1.0, m_sy = 1.0;
};

enum class CurveKind {
    Rectangular, // x usually never decreases
    Path,        // the Smith chart: any direction
};

// How close in pixels to the last point taken a point of a curve that may go
// in any direction is passed over unexamined (0: every point examined).
constexpr double kCurveMergePixels = 0.25;

// The curve through the first n points of x and y with the painter's pen,
// drawn in device pixels (the painter's transform is left as it was). A pen
// wider than one pixel draws separate segments, except dashed pens.
void DrawCurve(QPainter& painter, const PlotMapping& map, const double* x, const double* y, int n, CurveKind kind,
               double mergePixels = kCurveMergePixels);

// One polyline through every point under the mapping's transform, broken at
// non-finite values only: the reference the thinned curve is measured
// against, and the baseline of the benchmark.
void DrawCurveLiteral(QPainter& painter, const PlotMapping& map, const double* x, const double* y, int n);

// A straight line between two data points, cut to the graticule's margin.
void DrawDataLine(QPainter& painter, const PlotMapping& map, double x0, double y0, double x1, double y1);
