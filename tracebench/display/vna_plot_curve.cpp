#include "vna_plot_curve.h"

#include <QLineF>
#include <QPainter>
#include <QPen>
#include <QVector>

#include <algorithm>
#include <cmath>

bool PlotMapping::Set(const QRectF& graticule, double xmin, double xmax, double bottom, double top)
{
    const double xspan = xmax - xmin;
    const double yspan = top - bottom;
    if (!(graticule.width() > 0.0) || !(graticule.height() > 0.0) || xspan == 0.0 || yspan == 0.0)
        return false;
    m_graticule = graticule;
    m_gx = graticule.x();
    m_gy = graticule.y();
    m_xmin = xmin;
    m_top = top;
    m_sx = graticule.width() / xspan;
    m_sy = graticule.height() / yspan;
    for (double v : {m_gx, m_gy, m_xmin, m_top, m_sx, m_sy, xmax, bottom})
        if (!std::isfinite(v))
            return false;
    return m_sx != 0.0 && m_sy != 0.0;
}

QTransform PlotMapping::Transform() const
{
    QTransform t;
    t.translate(m_gx, m_gy);
    t.translate(-m_xmin * m_sx, m_top * m_sy);
    t.scale(m_sx, -m_sy);
    return t;
}

bool PlotMapping::Near(double x, double y, double margin) const
{
    const QPointF p = Map(x, y);
    return std::isfinite(p.x()) && std::isfinite(p.y()) && p.x() >= m_graticule.left() - margin &&
           p.x() <= m_graticule.right() + margin && p.y() >= m_graticule.top() - margin &&
           p.y() <= m_graticule.bottom() + margin;
}

namespace {

bool Finite(const QPointF& p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }

// Points in pixels, split into runs (a run ends at a non-finite value).
struct Runs {
    QVector<QPointF> points;
    QVector<int> starts; // index of each run's first point

    void Begin()
    {
        if (starts.isEmpty() || starts.last() != points.size())
            starts.append(points.size());
    }
    void Add(const QPointF& p)
    {
        if (points.size() > (starts.isEmpty() ? 0 : starts.last()) && points.last() == p)
            return;
        points.append(p);
    }
    int RunEnd(int r) const { return r + 1 < starts.size() ? starts[r + 1] : points.size(); }
};

// Maps the points; true when x (in pixels) never decreases over the finite ones.
bool MapPoints(const PlotMapping& map, const double* x, const double* y, int n, QVector<QPointF>& out)
{
    out.resize(n);
    bool increasing = true;
    double lastX = -INFINITY;
    for (int i = 0; i < n; ++i) {
        const QPointF p = map.Map(x[i], y[i]);
        out[i] = p;
        if (Finite(p)) {
            if (p.x() < lastX)
                increasing = false;
            lastX = p.x();
        }
    }
    return increasing;
}

// Per column of width colW: first, lowest, highest and last point, in the
// order they come.
void ReduceColumns(const QVector<QPointF>& pts, double colW, Runs& out)
{
    int first = -1, low = -1, high = -1, last = -1;
    double column = 0.0;
    auto flush = [&]() {
        if (first < 0)
            return;
        int order[4] = {first, low, high, last};
        std::sort(order, order + 4);
        for (int k = 0; k < 4; ++k)
            if (k == 0 || order[k] != order[k - 1])
                out.Add(pts[order[k]]);
        first = -1;
    };
    out.Begin();
    for (int i = 0; i < pts.size(); ++i) {
        const QPointF& p = pts[i];
        if (!Finite(p)) {
            flush();
            out.Begin();
            continue;
        }
        const double c = std::floor(p.x() / colW);
        if (first < 0 || c != column) {
            flush();
            column = c;
            first = low = high = last = i;
            continue;
        }
        last = i;
        if (p.y() < pts[low].y())
            low = i;
        if (p.y() > pts[high].y())
            high = i;
    }
    flush();
}

double Cross(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }

// Drops points that lie within tol of the line drawn in their place: from an
// anchor, a cone of directions holds every line that passes within tol of all
// points since the anchor; a point outside it starts a new line from the last
// point inside.
void ReducePath(const QVector<QPointF>& pts, double tol, Runs& out)
{
    const double back = tol * 0.25; // how far a point may fall back toward the anchor
    const int n = pts.size();
    int i = 0;
    while (i < n) {
        while (i < n && !Finite(pts[i]))
            ++i;
        if (i >= n)
            break;
        out.Begin();
        QPointF a = pts[i];
        out.Add(a);
        QPointF kept = a;
        bool haveKept = false;
        bool cone = false;
        double lox = 0, loy = 0, hix = 0, hiy = 0, maxDist = 0.0;
        ++i;
        while (i < n) {
            const QPointF& p = pts[i];
            if (!Finite(p))
                break;
            const double dx = p.x() - a.x();
            const double dy = p.y() - a.y();
            const double d2 = dx * dx + dy * dy;
            if (d2 <= tol * tol) {
                kept = p;
                haveKept = true;
                ++i;
                continue;
            }
            const double d = std::sqrt(d2);
            if (cone && (Cross(lox, loy, dx, dy) < 0.0 || Cross(dx, dy, hix, hiy) < 0.0 || d < maxDist - back)) {
                // p needs a new line: it starts at the last point kept.
                out.Add(kept);
                a = kept;
                haveKept = false;
                cone = false;
                maxDist = 0.0;
                continue; // p again, from the new anchor
            }
            const double ux = dx / d, uy = dy / d;
            const double s = tol / d;
            const double c = std::sqrt(1.0 - s * s);
            // The directions in which a line from a passes within tol of p.
            const double plx = ux * c + uy * s, ply = -ux * s + uy * c; // clockwise edge
            const double phx = ux * c - uy * s, phy = ux * s + uy * c;  // counter-clockwise edge
            if (!cone) {
                lox = plx, loy = ply, hix = phx, hiy = phy;
                cone = true;
            } else {
                if (Cross(lox, loy, plx, ply) > 0.0)
                    lox = plx, loy = ply;
                if (Cross(phx, phy, hix, hiy) > 0.0)
                    hix = phx, hiy = phy;
            }
            maxDist = std::max(maxDist, d);
            kept = p;
            haveKept = true;
            ++i;
        }
        if (haveKept)
            out.Add(kept);
    }
}

// Liang-Barsky: cuts the segment to r; false when nothing of it lies in r.
bool ClipSegment(const QRectF& r, QPointF& p0, QPointF& p1, bool& cutStart, bool& cutEnd)
{
    const double dx = p1.x() - p0.x();
    const double dy = p1.y() - p0.y();
    double t0 = 0.0, t1 = 1.0;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {p0.x() - r.left(), r.right() - p0.x(), p0.y() - r.top(), r.bottom() - p0.y()};
    for (int k = 0; k < 4; ++k) {
        if (p[k] == 0.0) {
            if (q[k] < 0.0)
                return false;
            continue;
        }
        const double t = q[k] / p[k];
        if (p[k] < 0.0) {
            if (t > t1)
                return false;
            t0 = std::max(t0, t);
        } else {
            if (t < t0)
                return false;
            t1 = std::min(t1, t);
        }
    }
    cutStart = t0 > 0.0;
    cutEnd = t1 < 1.0;
    const QPointF a = p0;
    if (cutStart)
        p0 = QPointF(a.x() + t0 * dx, a.y() + t0 * dy);
    if (cutEnd)
        p1 = QPointF(a.x() + t1 * dx, a.y() + t1 * dy);
    return true;
}

QRectF Margin(const PlotMapping& map, double penWidth)
{
    const double m = penWidth + 2.0;
    return map.Graticule().adjusted(-m, -m, m, m);
}

// Cuts every run's segments to r and draws what is left.
void DrawRuns(QPainter& painter, const Runs& runs, const QRectF& r, bool segments)
{
    QVector<QPointF> line;
    QVector<QLineF> lines;
    auto emitLine = [&]() {
        if (line.size() >= 2 && !segments)
            painter.drawPolyline(line.constData(), line.size());
        line.clear();
    };
    for (int run = 0; run < runs.starts.size(); ++run) {
        const int begin = runs.starts[run];
        const int end = runs.RunEnd(run);
        for (int i = begin + 1; i < end; ++i) {
            QPointF p0 = runs.points[i - 1];
            QPointF p1 = runs.points[i];
            bool cutStart = false, cutEnd = false;
            if (!ClipSegment(r, p0, p1, cutStart, cutEnd)) {
                emitLine();
                continue;
            }
            if (segments) {
                lines.append(QLineF(p0, p1));
                continue;
            }
            if (cutStart || line.isEmpty()) {
                emitLine();
                line.append(p0);
            }
            line.append(p1);
            if (cutEnd)
                emitLine();
        }
        emitLine();
    }
    if (!lines.isEmpty())
        painter.drawLines(lines.constData(), lines.size());
}

} // namespace

void DrawCurve(QPainter& painter, const PlotMapping& map, const double* x, const double* y, int n, CurveKind kind)
{
    if (n < 2)
        return;
    const QPen& pen = painter.pen();
    const double width = std::max(1.0, pen.widthF());
    QVector<QPointF> pts;
    const bool increasing = MapPoints(map, x, y, n, pts);
    Runs runs;
    runs.points.reserve(kind == CurveKind::Rectangular && increasing ? int(map.Graticule().width() * 4 + 16) : 1024);
    if (kind == CurveKind::Rectangular && increasing)
        ReduceColumns(pts, std::max(1.0, width / 2), runs);
    else
        ReducePath(pts, std::max(0.5, width / 2), runs);

    const QTransform saved = painter.transform();
    painter.setTransform(QTransform());
    // Wide pens through the stroker cost far more as one long polyline.
    const bool segments = width > 1.0 && pen.style() == Qt::SolidLine;
    DrawRuns(painter, runs, Margin(map, width), segments);
    painter.setTransform(saved);
}

void DrawCurveLiteral(QPainter& painter, const PlotMapping& map, const double* x, const double* y, int n)
{
    const QTransform saved = painter.transform();
    painter.setTransform(map.Transform());
    QVector<QPointF> line;
    auto flush = [&]() {
        if (line.size() >= 2)
            painter.drawPolyline(line.constData(), line.size());
        line.clear();
    };
    for (int i = 0; i < n; ++i) {
        if (!std::isfinite(x[i]) || !std::isfinite(y[i])) {
            flush();
            continue;
        }
        line.append(QPointF(x[i], y[i]));
    }
    flush();
    painter.setTransform(saved);
}

void DrawDataLine(QPainter& painter, const PlotMapping& map, double x0, double y0, double x1, double y1)
{
    QPointF p0 = map.Map(x0, y0);
    QPointF p1 = map.Map(x1, y1);
    if (!Finite(p0) || !Finite(p1))
        return;
    bool cutStart = false, cutEnd = false;
    if (!ClipSegment(Margin(map, std::max(1.0, painter.pen().widthF())), p0, p1, cutStart, cutEnd))
        return;
    const QTransform saved = painter.transform();
    painter.setTransform(QTransform());
    painter.drawLine(QLineF(p0, p1));
    painter.setTransform(saved);
}
