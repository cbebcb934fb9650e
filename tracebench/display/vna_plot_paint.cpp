// The paint pass of VNAPlot: layout, grids, labels, readouts and curves.
#include "vna_plot.h"

#include "color_prefs.h"
#include "mutex_locker.h"
#include "plot_texts.h"
#include "preferences.h"
#include "vna_channel.h"
#include "vna_meas.h"
#include "vna_painter.h"
#include "vna_plot_curve.h"

#include <QFontMetrics>
#include <QPaintEngine>
#include <QPen>

#include <cmath>
#include <complex>
#include <memory>
#include <vector>

namespace {

// Both axes use the same ten divisions. ScaleOf derives the value range from this count and the
// grid arrays are sized by it, so the labels, the grid and the mapping stay in step.
constexpr int kDivisions = 10;
// Points along each reactance arc. With the exponent step of 0.02 in DrawSmithChart this is 50
// points per decade over nearly twelve decades.
constexpr int kSmithArcPoints = 600;

bool IsSmith(VNATraceFormat f) { return f == VNATraceFormatSmithRX || f == VNATraceFormatSmithGB; }

int TextWidth(const QFontMetrics& fm, const QRect& r, int align, const QString& text)
{
    return fm.boundingRect(r, align, text).width();
}

// Runs a drawing step with the painter's transform and clipping put back afterwards.
class KeepTransform {
public:
    // Only whether clipping was on is remembered, not the clip itself, so a step run under this
    // guard may switch clipping off but must not set another clip rectangle.
    explicit KeepTransform(QPainter& p) : m_p(p), m_transform(p.transform()), m_clip(p.hasClipping()) {}
    ~KeepTransform()
    {
        m_p.setTransform(m_transform);
        m_p.setClipping(m_clip);
    }
    // A copy would put the painter's state back a second time, at a moment nobody expects.
    KeepTransform(const KeepTransform&) = delete;
    KeepTransform& operator=(const KeepTransform&) = delete;

private:
    QPainter& m_p;
    QTransform m_transform;
    bool m_clip;
};

} // namespace

QPair<double, double> VNAPlot::GetSmithScale(QRectF r) const
{
    const double w = r.width();
    const double h = r.height();
    // Written as negated comparisons so that a NaN size also ends here, before the division.
    if (!(w > 0.0) || !(h > 0.0))
        return {1.0, 1.0};
    if (w >= h)
        return {w / h, 1.0};
    return {1.0, h / w};
}

// Works out the data range the graticule spans for one trace. paintEvent feeds it to
// PlotMapping::Set, and the axis labels and sweep indicators use the same figures, so they agree
// with the curve.
VNAPlot::TraceScale VNAPlot::ScaleOf(const VNATrace& trace, const VNAChannel& channel) const
{
    TraceScale s;
    const VNATraceScale& sc = trace.CurrentScale();
    s.ref = sc.Ref;
    s.div = sc.Div;
    s.refPos = sc.RefPos;
    // On a Smith chart Ref is the half range along the shorter side, and both ranges are symmetric
    // about zero. Div is copied but plays no part in the range.
    if (IsSmith(trace.Format)) {
        const QPair<double, double> k = GetSmithScale(m_graticule);
        s.top = k.second * s.ref;
        s.bottom = -s.top;
        s.xmax = k.first * s.ref;
        s.xmin = -s.xmax;
        return s;
    }
    // RefPos counts divisions down from the top edge. With Ref 0, Div 10 and RefPos 5 the range is
    // 50 to -50; with RefPos 0 the top is Ref itself and the bottom is -100.
    s.top = s.ref + s.refPos * s.div;
    s.bottom = s.ref - (kDivisions - s.refPos) * s.div;
    // A transformed trace has its own x limits; the channel's start and stop frequencies would put
    // its points in the wrong place.
    if (trace.TransformEnabled) {
        s.xmin = trace.Transform.Start;
        s.xmax = trace.Transform.Stop;
    } else {
        s.xmin = channel.Stimulus.StartFreq;
        s.xmax = channel.Stimulus.StopFreq;
    }
    return s;
}

// One pass collects this plot's traces, lays out the graticule, copies the traces under the mutex,
// and then draws them one after another: grid if still needed, header, axis labels, readouts,
// data. The layout must come before ScaleOf and the drawing steps, which read m_graticule.
void VNAPlot::paintEvent(QPaintEvent*)
{
    m_labelPositions.clear();
    m_plotTraces.clear();

    // Collect the plot's traces; the active one becomes the selected trace.
    const int active = m_activeTraceIndex.load();
    bool activeShown = false;
    for (int t = 0; t < m_traces.size(); ++t) {
        const VNATrace* trace = m_traces[t];
        if (!trace || trace->Plot != m_plotNumber)
            continue;
        // Indices into m_traces are kept, not pointers. The order of this list also decides the
        // header slot of each trace.
        m_plotTraces.append(t);
        if (t == active) {
            m_selectedTrace = t;
            activeShown = true;
        }
    }

    const Preferences* prefs = Preferences::Get();
    const ColorPrefs* colors = ColorPrefs::Get();
    VNAPainter painter(this);
    QPainter& qp = painter.Painter();

    // The highlight is used only when it tells something: several plots are visible, there is more
    // than one trace, and the active one is shown here.
    const bool highlight = prefs->HighlightActivePlot && m_visiblePlotCount && m_visiblePlotCount() > 1 &&
                           m_traces.size() > 1 && activeShown;
    qp.fillRect(rect(), highlight ? colors->activeBackground : colors->background);

    // With the active trace in another plot, the earlier selection stands as long as it is still
    // shown here; otherwise the first trace takes over. An empty plot leaves the selection alone.
    if (!activeShown && !m_plotTraces.isEmpty() && !m_plotTraces.contains(m_selectedTrace))
        m_selectedTrace = m_plotTraces.first();

    // Layout: header rows above the grid, one label row below it.
    const int W = width();
    const int H = height();
    // Two labels share a row: 1 or 2 traces give one row, 3 give two. For no traces -1 / 2
    // truncates to 0, so one row is still reserved.
    const int rows = (m_plotTraces.size() - 1) / 2 + 1;
    const QFontMetrics fm = qp.fontMetrics();
    const QRect area(0, 0, W, H);
    const double textH = fm.boundingRect(area, Qt::AlignBottom, QStringLiteral("0123456789")).height();
    // Sample texts set the side margins, so the graticule does not shift when the actual label
    // values change.
    const int left = TextWidth(fm, area, Qt::AlignLeft, QStringLiteral("-000.00"));
    const int right = TextWidth(fm, area, Qt::AlignLeft, QStringLiteral("03"));
    // Leaves the header rows and half a text height above, and one text height below for the axis
    // ends. With one row, a text height of 16 and H = 400, the top is 24, the height 360 and the
    // bottom 384.
    m_graticule = QRectF(left, (rows + 0.5) * textH, W - right - left, H - (rows + 1.5) * textH);

    QPen pen;
    pen.setColor(colors->graticule);
    qp.setPen(pen);
    qp.drawRects(&m_graticule, 1);

    const int fh = painter.FontHeight();
    const int descent = painter.FontDescent();
    // Running text positions shared by all traces of the pass: marker readouts at the top right,
    // statistics at the top centre, limit verdicts at the bottom left and ripple lines at the top
    // left. Each line drawn moves its position on, so the next trace continues where the last one
    // stopped.
    Anchors anchors;
    anchors.ax = m_graticule.x() + m_graticule.width();
    anchors.ay = m_graticule.y() + fh - descent;
    anchors.bx = int(m_graticule.width() * 0.5 + m_graticule.x());
    anchors.by = int(m_graticule.y() + fh - descent);
    anchors.cx = int(m_graticule.x());
    anchors.cy = int(m_graticule.y() + m_graticule.height() - descent);
    anchors.dx = int(m_graticule.x());
    anchors.dy = anchors.by;

    // Everything is drawn from copies taken in one hold of the trace mutex:
    // the measurement thread never waits for the drawing, and a computation
    // that starts mid-paint does not stall it. The copies share the data
    // arrays with the traces (implicitly shared), so copying costs no points.
    std::vector<std::unique_ptr<const VNATrace>> shown(size_t(m_plotTraces.size()));
    {
        MutexLocker lock(m_traceMutex);
        // Slot n of the copies belongs to entry n of m_plotTraces, so one position serves both
        // lists. The entries are not null, as the collecting loop skipped null traces.
        for (int position = 0; position < m_plotTraces.size(); ++position)
            shown[size_t(position)] = std::make_unique<const VNATrace>(*m_traces[m_plotTraces[position]]);
    }

    // A plot may mix both kinds of trace. Each grid is drawn once, by the first trace that needs
    // it, so the reference line follows the first rectangular trace.
    bool rectangularDrawn = false;
    bool smithDrawn = false;
    for (int position = 0; position < m_plotTraces.size(); ++position) {
        const int t = m_plotTraces[position];
        const VNATrace* trace = shown[size_t(position)].get();
        // A trace whose channel is gone or out of range is left out (its
        // slot in the header stays empty).
        const VNAChannel* channel = ChannelOf(*trace);
        if (!channel)
            continue;

        const TraceScale scale = ScaleOf(*trace, *channel);
        PlotMapping mapping;
        // An unusable mapping does not drop the trace: its header and readouts are still drawn,
        // and DrawTraceData gets a null map. The Smith grid waits for a trace whose mapping works.
        const bool mapped = mapping.Set(m_graticule, scale.xmin, scale.xmax, scale.bottom, scale.top);
        if (IsSmith(trace->Format)) {
            if (!smithDrawn && mapped) {
                DrawSmithGrid(painter, pen, mapping, trace->Format == VNATraceFormatSmithGB);
                smithDrawn = true;
            }
        } else if (!rectangularDrawn) {
            // Needs only the graticule and the reference position, so it is drawn even when the
            // mapping failed.
            DrawRectangularGrid(painter, pen, scale.refPos);
            rectangularDrawn = true;
        }

        // Must follow the grids, which leave the shared pen in the graticule's colour.
        const QColor color = colors->GetTraceColor(t);
        pen.setColor(color);
        qp.setPen(pen);
        DrawHeaderLabel(painter, position, t, *trace, color);
        // There is room for one set of axis labels, so they belong to the selected trace.
        if (t == m_selectedTrace && !IsSmith(trace->Format))
            DrawAxisLabels(painter, *trace, *channel, scale);
        DrawReadouts(painter, t, *trace, anchors, color);
        DrawTraceData(painter, pen, *trace, *channel, mapped ? &mapping : nullptr, scale, anchors);

        // DrawTraceData leaves the data transform and the clip switched on; the next trace's
        // header and readouts are placed in widget pixels outside the graticule.
        painter.LoadIdentity();
        qp.setClipping(false);
    }
}

// Draws the inner lines and the solid reference line in widget pixels. On return the caller's pen
// is solid and cosmetic, and antialiasing is on.
void VNAPlot::DrawRectangularGrid(VNAPainter& painter, QPen& pen, double refPos)
{
    QPainter& qp = painter.Painter();
    const Preferences* prefs = Preferences::Get();
    QColor c = ColorPrefs::Get()->graticule;
    c.setAlphaF(0.5);
    pen.setColor(c);
    pen.setWidthF(prefs->GraticuleWidth);
    pen.setCosmetic(true);
    pen.setStyle(prefs->GraticuleDotted ? Qt::DotLine : Qt::SolidLine);
    // Lines parallel to the axes gain nothing from antialiasing; at fractional positions it would
    // smear them over two pixel rows.
    qp.setRenderHint(QPainter::Antialiasing, false);
    qp.setPen(pen);

    const QRectF& g = m_graticule;
    QLineF lines[kDivisions - 1];
    // Nine lines make ten divisions; the outer edges are already there from the frame paintEvent
    // drew.
    for (int i = 1; i < kDivisions; ++i) {
        const double y = g.y() + i * g.height() / kDivisions;
        lines[i - 1] = QLineF(g.x(), y, g.x() + g.width(), y);
    }
    qp.drawLines(lines, kDivisions - 1);

    const double refY = g.y() + refPos * g.height() / kDivisions;
    // The position comes from the trace's settings, so NaN and huge coordinates are kept from
    // QPainter.
    if (std::isfinite(refY) && std::fabs(refY) < 1e6) {
        // A copy carries the solid style, so the pen keeps its dotted style for the vertical lines
        // that follow.
        QPen solid = pen;
        solid.setStyle(Qt::SolidLine);
        qp.setPen(solid);
        qp.drawLine(QLineF(g.x(), refY, g.x() + g.width(), refY));
        qp.setPen(pen);
    }

    for (int i = 1; i < kDivisions; ++i) {
        const double x = g.x() + i * g.width() / kDivisions;
        lines[i - 1] = QLineF(x, g.y(), x, g.y() + g.height());
    }
    qp.drawLines(lines, kDivisions - 1);

    pen.setStyle(Qt::SolidLine);
    qp.setRenderHint(QPainter::Antialiasing, true);
    qp.setPen(pen);
}

// Puts the chart under the curves, from the cached layer or directly, and leaves the painter in
// widget pixels with clipping off.
void VNAPlot::DrawSmithGrid(VNAPainter& painter, QPen& pen, const PlotMapping& map, bool admittance)
{
    QPainter& qp = painter.Painter();
    QTransform t = map.Transform();
    if (admittance) // mirrored left to right about the chart's centre
        t = QTransform().scale(-1.0, 1.0) * t;
    const QColor graticule = ColorPrefs::Get()->graticule;

    // Pixels get the chart from a layer drawn again only when its geometry or
    // colour changes: the eleven antialiased arcs would cost more than all the
    // curves. Other devices (printing, recording) get the lines themselves.
    QPaintEngine* engine = qp.paintEngine();
    if (m_smithGridLayer && engine && engine->type() == QPaintEngine::Raster) {
        // The smallest whole-pixel rectangle around the graticule, so a fractional edge is still
        // covered by the layer.
        const QRect area = m_graticule.toAlignedRect();
        // The engine's device: a widget rendered elsewhere paints on the target.
        const qreal dpr = engine->paintDevice() ? engine->paintDevice()->devicePixelRatioF() : 1.0;
        GridLayer& layer = m_smithLayer;
        // The transform takes in the graticule, the scale and the mirroring, so a switch between
        // the two Smith formats also redraws the layer. One layer is enough because a pass draws
        // at most one Smith grid.
        if (layer.image.isNull() || layer.transform != t || layer.clip != m_graticule ||
            layer.colour != graticule.rgba() || layer.dpr != dpr) {
            // Integer offsets only, so the layer's pixels are those the chart
            // would light on the plot itself.
            const QTransform shift = QTransform::fromTranslate(-area.x(), -area.y());
            // The image is sized in device pixels, while its painter and drawImage keep working in
            // widget pixels through the ratio: an area of 400 by 360 at ratio 2 gives 800 by 720.
            layer.image = QImage(area.size() * dpr, QImage::Format_ARGB32_Premultiplied);
            layer.image.setDevicePixelRatio(dpr);
            // A new QImage holds undefined pixels, and the chart covers only some of them.
            layer.image.fill(Qt::transparent);
            QPainter lp(&layer.image);
            // The clip is set before the transform because it is read in the coordinates valid at
            // the call, here the layer's pixels.
            lp.setClipRect(shift.mapRect(m_graticule));
            lp.setTransform(t * shift);
            lp.setRenderHint(QPainter::Antialiasing, true);
            DrawSmithChart(lp, graticule);
            layer.transform = t;
            layer.clip = m_graticule;
            layer.colour = graticule.rgba();
            layer.dpr = dpr;
        }
        qp.drawImage(area.topLeft(), layer.image);
    } else {
        // Also given in widget pixels, hence before setTransform.
        qp.setClipRect(m_graticule);
        qp.setClipping(true);
        qp.setTransform(t);
        qp.setRenderHint(QPainter::Antialiasing, true);
        DrawSmithChart(qp, graticule);
        qp.setClipping(false);
        painter.LoadIdentity();
    }

    QColor c = graticule;
    c.setAlphaF(0.5);
    pen.setColor(c);
    pen.setWidthF(1.0);
    pen.setCosmetic(true);
    pen.setStyle(Qt::SolidLine);
    qp.setRenderHint(QPainter::Antialiasing, true);
    qp.setPen(pen);
}

// Draws in chart units, where the outer circle has radius 1 about the origin; the caller supplies
// transform and clip. The brush is put back, the pen is not.
void VNAPlot::DrawSmithChart(QPainter& qp, const QColor& graticule)
{
    const QBrush savedBrush = qp.brush();
    // Otherwise drawEllipse would fill the circles with the painter's current brush.
    qp.setBrush(Qt::NoBrush);
    QColor c = graticule;
    c.setAlphaF(1.0);
    QPen pen(c, 1.0);
    // Without a cosmetic pen the width of 1.0 would be scaled by the transform to a whole chart
    // unit, half the chart's width.
    pen.setCosmetic(true);
    qp.setPen(pen);
    qp.drawEllipse(QRectF(-1.0, -1.0, 2.0, 2.0));

    c.setAlphaF(0.5);
    pen.setColor(c);
    qp.setPen(pen);
    // Constant resistance circles. Centre and radius add up to 1, so they all touch at (1, 0); r =
    // 1 gives centre 0.5 and radius 0.5, from the middle of the chart to its right edge.
    for (double r : {0.2, 0.5, 1.0, 2.0, 5.0}) {
        const double radius = 1.0 / (1.0 + r);
        const double centre = r / (1.0 + r);
        qp.drawEllipse(QPointF(centre, 0.0), radius, radius);
    }

    constexpr double z0 = 50.0;
    QPointF arc[kSmithArcPoints];
    // Each arc holds the reactance at x times z0 while the resistance runs; x = 0 gives the
    // horizontal axis.
    for (double x : {0.0, 0.2, 0.5, 1.0, 2.0, 5.0, -0.2, -0.5, -1.0, -2.0, -5.0}) {
        for (int k = 0; k < kSmithArcPoints; ++k) {
            // Logarithmic steps from 0.01 to about 9.5e9, so the arc starts close to the outer
            // circle and ends practically at (1, 0).
            const double R = std::pow(10.0, 0.02 * k) / 100.0;
            // The reflection coefficient (Z - z0) / (Z + z0) with Z = R + j z0 x. For R = 50 and x
            // = 1 it is 50j / (100 + 50j) = 0.2 + 0.4j.
            const std::complex<double> g = std::complex<double>(R - z0, z0 * x) / std::complex<double>(R + z0, z0 * x);
            arc[k] = QPointF(g.real(), g.imag());
        }
        qp.drawPolyline(arc, kSmithArcPoints);
    }
    qp.setBrush(savedBrush);
}

void VNAPlot::DrawHeaderLabel(VNAPainter& painter, int position, int t, const VNATrace& trace, const QColor& color)
{
    QPainter& qp = painter.Painter();
    const QString text = plottext::HeaderLabel(t, trace);
    // Even positions start at the left edge, odd ones at half the width, two to a row. Position 3
    // in a 600 pixel wide widget lands at x = 300 in the second row.
    const int x = (width() * (position % 2)) / 2;
    const int y = painter.FontHeight() * (position / 2 + 1) - painter.FontDescent();
    // The box covers the text as drawn (descenders included) from the
    // label's left edge, which also keeps the first row inside the widget.
    QRect box = qp.fontMetrics().boundingRect(text);
    // The bounding rectangle is relative to the baseline, so its top is negative and adding it to
    // y gives the upper edge of the text.
    box.moveTo(x, y + box.top());

    // The active label is black on the trace's colour. Hovering gives a faint fill, and not on the
    // active label, which is already filled.
    if (t == m_activeTraceIndex.load()) {
        qp.fillRect(box, color);
        painter.SetPenColor(Qt::black);
    } else if (t == m_hoverTrace) {
        QColor faint = color;
        faint.setAlpha(60);
        qp.fillRect(box, faint);
    }
    painter.DrawString(text, x, y, Qt::AlignLeft);
    // The axis labels and readouts that follow rely on the trace's colour being set again.
    painter.SetPenColor(color);
    // Boxes are in widget pixels and carry the index into m_traces, not the header position.
    m_labelPositions.append({t, box});
}

void VNAPlot::DrawAxisLabels(VNAPainter& painter, const VNATrace& trace, const VNAChannel& channel,
                             const TraceScale& scale)
{
    const QRectF& g = m_graticule;
    const int ascent = painter.Ascent();
    // Eleven labels for ten divisions, both edges included. With a top of 50 and Div 10 they run
    // 50, 40 down to -50.
    for (int k = 0; k <= kDivisions; ++k) {
        const double value = scale.top - k * scale.div;
        // Half the ascent below the grid line puts the middle of the digits about level with it.
        const int y = int(ascent * 0.5 + (g.height() / kDivisions) * k + g.y());
        painter.DrawString(plottext::VerticalAxisLabel(value), int(g.x()), y, Qt::AlignRight);
    }
    const plottext::AxisEnds ends = plottext::HorizontalAxisLabels(
        trace, channel.GetShortName(), channel.Stimulus.StartFreq, channel.Stimulus.StopFreq);
    // One ascent below the bottom edge is the baseline in the text row that paintEvent kept free.
    const int y = int(ascent + g.y() + g.height());
    painter.DrawString(ends.left, int(g.x()), y, Qt::AlignLeft);
    painter.DrawString(ends.right, int(g.x() + g.width()), y, Qt::AlignRight);
}

// Writes the trace's text blocks in widget pixels, so it must run before DrawTraceData switches to
// the data transform. The anchors are changed for the traces still to come.
void VNAPlot::DrawReadouts(VNAPainter& painter, int t, const VNATrace& trace, Anchors& anchors, const QColor& color)
{
    QPainter& qp = painter.Painter();
    const int fh = painter.FontHeight();
    QStringList centre;
    if (trace.StatsEnabled)
        centre += plottext::StatisticsLines(trace);
    if (trace.BWSearchEnabled)
        centre += plottext::BandwidthLines(trace);
    for (const QString& line : qAsConst(centre)) {
        painter.DrawString(line, anchors.bx, anchors.by, Qt::AlignRight);
        anchors.by += fh;
    }

    if (trace.LimitTest) {
        const QString label = plottext::LimitLabel(t);
        painter.DrawString(label, anchors.cx, anchors.cy, Qt::AlignLeft);
        painter.SetPenColor(trace.LimitPass ? Qt::green : Qt::red);
        // The verdict starts where the label ends, in its own colour; the trace's colour is set
        // again straight after.
        painter.DrawString(plottext::LimitVerdict(trace.LimitPass), anchors.cx + qp.fontMetrics().horizontalAdvance(label),
                           anchors.cy, Qt::AlignLeft);
        painter.SetPenColor(color);
        // Limit lines stack upwards from the bottom edge, the other blocks downwards from the top.
        anchors.cy -= fh;
    }

    if (trace.RippleLimitTest) {
        QVector<plottext::RippleLine> lines;
        {
            MutexLocker lock(trace.RippleMutex);
            lines = plottext::RippleLines(trace);
        }
        const QFontMetrics fm = qp.fontMetrics();
        // Label, verdict and detail form one line: x advances by the width of each piece, and the
        // verdict alone changes colour.
        for (const plottext::RippleLine& line : qAsConst(lines)) {
            int x = anchors.dx;
            painter.DrawString(line.label, x, anchors.dy, Qt::AlignLeft);
            x += fm.horizontalAdvance(line.label);
            painter.SetPenColor(line.pass ? Qt::green : Qt::red);
            painter.DrawString(line.verdict, x, anchors.dy, Qt::AlignLeft);
            x += fm.horizontalAdvance(line.verdict);
            painter.SetPenColor(color);
            painter.DrawString(line.detail, x, anchors.dy, Qt::AlignLeft);
            anchors.dy += fh;
        }
    }
    DrawTitle(painter);
}

void VNAPlot::DrawTitle(VNAPainter& painter)
{
    if (m_title.isEmpty())
        return;
    QPainter& qp = painter.Painter();
    // Font and colour are put back at the end, since later labels are drawn with the painter's
    // current font.
    const QFont savedFont = qp.font();
    const QColor savedColor = qp.pen().color();
    QFont big = savedFont;
    big.setPointSize(savedFont.pointSize() + 5);
    qp.setFont(big);
    painter.SetPenColor(Qt::gray);
    const int ascent = painter.Ascent();
    painter.DrawString(m_title, int(ascent + m_graticule.x()), int(ascent + m_graticule.y()), Qt::AlignLeft);
    qp.setFont(savedFont);
    painter.SetPenColor(savedColor);
}

// Draws curves, limit lines, markers and indicators under the data transform. With a null map only
// the marker readouts are written, as they need no position in the graticule. The transform and
// clip are left on for paintEvent to reset.
void VNAPlot::DrawTraceData(VNAPainter& painter, QPen& pen, const VNATrace& trace, const VNAChannel& channel,
                            const PlotMapping* map, const TraceScale& scale, Anchors& anchors)
{
    QPainter& qp = painter.Painter();
    const Preferences* prefs = Preferences::Get();
    const int fh = painter.FontHeight();
    // A glyph is about one text height; farther out it cannot show.
    const double glyphMargin = 2.0 * fh;

    if (map) {
        // The graticule is in widget pixels, so the clip has to be set before the data transform.
        qp.setClipRect(m_graticule);
        qp.setClipping(true);
        qp.setTransform(map->Transform());
    }
    pen.setWidthF(prefs->TraceThickness);
    pen.setStyle(Qt::SolidLine);
    // Keeps the line width in pixels; under the data transform it would otherwise be stretched by
    // the axis scales.
    pen.setCosmetic(true);
    qp.setPen(pen);
    const QPainter::RenderHints hints = qp.renderHints();
    qp.setRenderHint(QPainter::Antialiasing, prefs->TraceAntialiasing);

    const CurveKind kind = trace.IsSmithFormat() ? CurveKind::Path : CurveKind::Rectangular;
    auto curve = [&](const QVector<double>& x, const QVector<double>& y) {
        // The shorter array sets the count, so neither is read past its end.
        const int n = std::min(x.size(), y.size());
        if (m_literalCurves)
            DrawCurveLiteral(qp, *map, x.constData(), y.constData(), n);
        else
            DrawCurve(qp, *map, x.constData(), y.constData(), n, kind);
    };
    if (map) {
        curve(trace.x, trace.y);
        // The memory curve uses its own x values, and the dashed style is undone at once because
        // the limit lines use the same pen.
        if (trace.ShowMemTrace && !trace.memX.isEmpty()) {
            pen.setStyle(Qt::DashLine);
            qp.setPen(pen);
            curve(trace.memX, trace.memY);
            pen.setStyle(Qt::SolidLine);
            qp.setPen(pen);
        }
        if (trace.LimitTest && trace.LimitShow) {
            MutexLocker lock(trace.LimitMutex);
            for (const VNALimitRange& r : trace.LimitRanges)
                if (r.type != VNALimitTypeOff)
                    DrawDataLine(qp, *map, r.startFreq, r.startOffset, r.stopFreq, r.stopOffset);
        }
        if (trace.RippleLimitTest && trace.RippleLimitShow) {
            MutexLocker lock(trace.RippleMutex);
            for (int k = 0; k < trace.RippleLimitRanges.size(); ++k) {
                const VNARippleLimitRange& r = trace.RippleLimitRanges[k];
                // A range that is off, or that has no measurement at its index yet, has no band to
                // draw.
                if (r.type == VNARippleLimitTypeOff || k >= trace.RippleMeas.size())
                    continue;
                // The allowed band is centred on the measured values, not on a fixed level. For
                // min -1, max 3 and maxRipple 6 the middle is 1 and the lines lie at 4 and -2.
                const double mid = (trace.RippleMeas[k].min + trace.RippleMeas[k].max) / 2;
                DrawDataLine(qp, *map, r.startFreq, mid + r.maxRipple / 2, r.stopFreq, mid + r.maxRipple / 2);
                DrawDataLine(qp, *map, r.startFreq, mid - r.maxRipple / 2, r.stopFreq, mid - r.maxRipple / 2);
            }
        }
    }
    // Marker glyphs are drawn with a one pixel pen and the earlier antialiasing, whatever the
    // trace preferences say.
    pen.setWidthF(1.0);
    qp.setPen(pen);
    qp.setRenderHint(QPainter::Antialiasing, hints.testFlag(QPainter::Antialiasing));

    for (int slot = 0; slot < kNumMarkers; ++slot) {
        const VNAMarker& m = trace.Markers[size_t(slot)];
        if (!m.Enabled)
            continue;
        // The glyph is skipped when it could not show, but the readout below is still written.
        // Markers are numbered from 1.
        if (map && map->Near(m.X, m.Y, glyphMargin))
            painter.DrawMarker(slot + 1, m.X, m.Y);
        // The readout needs widget pixels and no clip. The guard ends with each loop pass, so the
        // next glyph is placed under the data transform again.
        KeepTransform keep(qp);
        painter.LoadIdentity();
        qp.setClipping(false);
        painter.DrawString(plottext::MarkerReadout(trace, slot), int(anchors.ax), int(anchors.ay), Qt::AlignRight);
        anchors.ay += fh;
    }
    if (!map)
        return;

    if (prefs->ShowSweepIndicator) {
        const int points = channel.Stimulus.SweepPoints;
        // Each position is loaded once, so the range checks and the index use the same value even
        // if the sweep moves on meanwhile.
        const int f = channel.MeasAvg.fwdPos.load();
        const int r = channel.MeasAvg.revPos.load();
        // Shown only partway through a sweep: 0 and the full count draw nothing. Position 50 marks
        // x[49]; the array size is checked too, since the trace may hold fewer points than the
        // stimulus asks for.
        if (f > 0 && f < points && f - 1 < trace.x.size()) {
            const double x = trace.x[f - 1];
            if (map->Near(x, scale.bottom, glyphMargin))
                painter.DrawPartialSweepIndicator(x, scale.bottom, true);
        }
        if (r > 0 && r < points && r - 1 < trace.x.size() && r - 1 < trace.y.size()) {
            const double x = trace.x[r - 1];
            const double v = trace.y[r - 1];
            double y = v;
            bool up = false;
            // This indicator sits on the curve, held within the vertical range. With a scale of 50
            // to -50 a value of 70 is drawn at 50, and -80 at -50 with the direction flag turned.
            if (v > scale.top) {
                y = scale.top;
            } else if (v < scale.bottom) {
                y = scale.bottom;
                up = true;
            }
            if (map->Near(x, y, glyphMargin))
                painter.DrawPartialSweepIndicator(x, y, up);
        }
    }

    // The peak and the two band edges are marked only after a successful search.
    if (trace.BWSearchEnabled && trace.BWFound) {
        const QPointF points[3] = {{trace.BWPeakX, trace.BWPeakY},
                                   {trace.BWLowerX, trace.BWLowerY},
                                   {trace.BWUpperX, trace.BWUpperY}};
        for (const QPointF& p : points)
            if (map->Near(p.x(), p.y(), glyphMargin))
                painter.DrawMarker(VNAPainter::BandwidthPointLabel, p.x(), p.y());
    }
}
