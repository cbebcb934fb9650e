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

// floor() without the library call of baseline x86-64; huge values pass through.
double Floor(double v)
{
    if (!(v > -1e15 && v < 1e15))
        return v;
    const double t = double(static_cast<long long>(v));
    return t > v ? t - 1.0 : t;
}

// Per column of width colW: the lowest and the highest point, in the order
// they come. The column's first and last points lie on the bar between them,
// and the line between two columns' extremes stays within the two columns'
// bars, so nothing moves by more than a column; the bars are drawn once
// instead of up to three times. The column's points are found in data units
// (the mapping is monotonic), so only the kept ones are mapped. False, out
// unusable, as soon as x goes back.
bool ReduceColumns(const PlotMapping& map, const double* x, const double* y, int n, double colW, Runs& out)
{
    if (!map.XIncreasesRight())
        return false;
    const double perColumn = 1.0 / colW;
    double prevX = -INFINITY;
    out.Begin();
    int i = 0;
    while (i < n) {
        if (!std::isfinite(x[i]) || !std::isfinite(y[i])) {
            out.Begin();
            ++i;
            continue;
        }
        if (x[i] < prevX)
            return false;
        const QPointF start = map.Map(x[i], y[i]);
        if (!Finite(start)) {
            out.Begin();
            ++i;
            continue;
        }
        const double columnEnd = map.DataX((Floor(start.x() * perColumn) + 1.0) * colW);
        int low = i, high = i;
        double ymin = y[i], ymax = y[i];
        prevX = x[i];
        int j = i + 1;
        for (; j < n; ++j) {
            const double xj = x[j];
            const double yj = y[j];
            if (!(xj < columnEnd) || !std::isfinite(yj))
                break;
            if (xj < prevX)
                return false;
            prevX = xj;
            if (yj < ymin)
                ymin = yj, low = j;
            if (yj > ymax)
                ymax = yj, high = j;
        }
        const int a = std::min(low, high), b = std::max(low, high);
        out.Add(map.Map(x[a], y[a]));
        if (b != a)
            out.Add(map.Map(x[b], y[b]));
        i = j;
    }
    return true;
}

double Cross(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }

// Drops points that lie within tol of the line drawn in their place: from an
// anchor, a cone of directions holds every line that passes within tol of all
// points since the anchor; a point outside it starts a new line from the last
// point inside. A dense curve has many points per pixel: a point within
// merge of the last one the cone took is passed over before the costly cone
// test, which moves the drawn line by at most merge more.
void ReducePath(const PlotMapping& map, const double* x, const double* y, int n, double tol, double merge, Runs& out)
{
    const double tol2 = tol * tol;
    const double merge2 = merge * merge;
    const double back = tol * 0.25; // how far a point may fall back toward the anchor
    int i = 0;
    while (i < n) {
        QPointF a = map.Map(x[i], y[i]);
        if (!Finite(a)) {
            ++i;
            continue;
        }
        out.Begin();
        out.Add(a);
        QPointF kept = a;
        QPointF last = a; // the run's last point, passed over or not
        bool haveKept = false;
        bool cone = false;
        double lox = 0, loy = 0, hix = 0, hiy = 0, maxD2 = 0.0;
        ++i;
        while (i < n) {
            const QPointF p = map.Map(x[i], y[i]);
            if (!Finite(p))
                break;
            const double mx = p.x() - kept.x();
            const double my = p.y() - kept.y();
            if (mx * mx + my * my <= merge2) {
                last = p;
                ++i;
                continue;
            }
            const double dx = p.x() - a.x();
            const double dy = p.y() - a.y();
            const double d2 = dx * dx + dy * dy;
            if (d2 <= tol2) {
                kept = last = p;
                haveKept = true;
                ++i;
                continue;
            }
            bool restart = cone && (Cross(lox, loy, dx, dy) < 0.0 || Cross(dx, dy, hix, hiy) < 0.0);
            // Falling back toward the anchor is rare; only then is the distance needed.
            if (!restart && d2 < maxD2)
                restart = std::sqrt(d2) < std::sqrt(maxD2) - back;
            if (restart) {
                // p needs a new line: it starts at the last point kept.
                out.Add(kept);
                a = kept;
                haveKept = false;
                cone = false;
                maxD2 = 0.0;
                continue; // p again, from the new anchor
            }
            // The two directions from a that touch the circle of radius tol
            // around p, unnormalised: d turned by -/+ atan(t).
            const double t = tol / std::sqrt(d2 - tol2);
            const double plx = dx + dy * t, ply = dy - dx * t;
            const double phx = dx - dy * t, phy = dy + dx * t;
            if (!cone) {
                lox = plx, loy = ply, hix = phx, hiy = phy;
                cone = true;
            } else {
                if (Cross(lox, loy, plx, ply) > 0.0)
                    lox = plx, loy = ply;
                if (Cross(phx, phy, hix, hiy) > 0.0)
                    hix = phx, hiy = phy;
            }
            maxD2 = std::max(maxD2, d2);
            kept = last = p;
            haveKept = true;
            ++i;
        }
        if (haveKept)
            out.Add(kept);
        out.Add(last); // the run ends where its data end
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

void DrawCurve(QPainter& painter, const PlotMapping& map, const double* x, const double* y, int n, CurveKind kind,
               double mergePixels)
{
    if (n < 2)
        return;
    const QPen& pen = painter.pen();
    const double width = std::max(1.0, pen.widthF());
    Runs runs;
    runs.points.reserve(int(map.Graticule().width() * 4 + 16));
    if (kind != CurveKind::Rectangular || !ReduceColumns(map, x, y, n, std::max(1.0, width / 2), runs)) {
        runs = Runs();
        const double tol = std::max(0.5, width / 2);
        ReducePath(map, x, y, n, tol, mergePixels, runs);
    }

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
