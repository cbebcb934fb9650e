// The paint pass, checked on a recording paint device (what is drawn, with
// which pen and where) and on pixels where the look is the point.
#include "plot_fixture.h"
#include "plot_texts.h"
#include "recording_device.h"
#include "screenshot.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace {

// Renders the whole widget once, in the constructor, so the operations are a snapshot of the plot
// at that moment. A test that changes a trace or a preference afterwards has to build another
// Recorded to see the effect. The paint also brings the layout up to date, which is why the tests
// build this before they read the graticule or the label positions through the peer.
struct Recorded {
    explicit Recorded(VNAPlot& plot) : dev(plot.size()) { plot.render(&dev); }
    RecordingDevice dev;
};

QColor GridColour()
{
    // Read from the current colour preferences on each call, so the expected colour follows a
    // change of scheme during a test.
    QColor c = ColorPrefs::Get()->graticule;
    // Callers compare with ==, so a different opacity in the plot makes the grid lines drop out of
    // the counts altogether.
    c.setAlphaF(0.5);
    return c;
}

// Lines drawn in the grid's half-transparent graticule colour.
QVector<QLineF> GridLines(const RecordingDevice& dev)
{
    // Joins the lines of the matching operations into one flat list, which loses their pens. A
    // test that needs the dash style has to walk the operations itself.
    QVector<QLineF> out;
    for (const DrawOp& op : dev.OfKind(DrawOp::Lines))
        if (op.pen.color() == GridColour())
            out += op.lines;
    return out;
}

// Polylines of exactly n points (the Smith chart's arcs have 600).
int PolylinesOf(const RecordingDevice& dev, int n)
{
    // The size has to match exactly. With n = 600 this picks out the chart's arcs, so a data curve
    // recorded with 600 points in one polyline would be miscounted as an arc; keep test traces at
    // other lengths.
    int count = 0;
    for (const DrawOp& op : dev.OfKind(DrawOp::Polyline))
        if (op.points.size() == n)
            ++count;
    return count;
}

// Member order matters here: prefs is built before the tables and destroyed after them, so the
// guard outlives the plot.
class PlotRender : public ::testing::Test {
protected:
    DisplayPrefsGuard prefs;
    PlotTables tables;
    // Bound to the object the tables own, so it must stay declared after them.
    VNAPlot& plot = *tables.plot;
    // A copy taken when the test starts. It keeps the old value if a test later loads other
    // colours.
    const QColor background = ColorPrefs::Get()->background;
};

// The header holds two labels to a row and keeps one row even without traces, so 0, 1, 3 and 5
// traces need 1, 1, 2 and 3 rows. The graticule starts half a text height below the header and
// ends one text height above the widget's bottom: with 3 traces the top is at 2.5 textH, the
// height is H - 3.5 textH, and the bottom is at H - textH.
TEST_F(PlotRender, GraticuleLayoutFollowsTheHeaderRows)
{
    const QFontMetrics fm(plot.font());
    const int W = plot.width(), H = plot.height();
    const QRect area(0, 0, W, H);
    const double textH = fm.boundingRect(area, Qt::AlignBottom, QStringLiteral("0123456789")).height();
    // The side margins are measured with sample strings in the plot's own font, so the expected
    // rectangle holds for whichever font the platform supplies.
    const int left = fm.boundingRect(area, Qt::AlignLeft, QStringLiteral("-000.00")).width();
    const int right = fm.boundingRect(area, Qt::AlignLeft, QStringLiteral("03")).width();
    struct Row {
        int traces;
        int rows;
    } rows[] = {{0, 1}, {1, 1}, {3, 2}, {5, 3}};
    // The table is not emptied between rows, and the inner loop can just add traces, so the rows
    // must stay in ascending order of trace count.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.traces);
        while (tables.traces.size() < r.traces)
            tables.AddTrace(VNATraceFormatLogMag);
        Recorded rec(plot);
        const QRectF expected(left, (r.rows + 0.5) * textH, W - right - left, H - (r.rows + 1.5) * textH);
        EXPECT_EQ(VNAPlotTestPeer::Graticule(plot), expected);
        // The frame is the one rectangle operation that holds exactly the graticule, in the opaque
        // graticule colour. Counting it also catches a frame drawn once per trace.
        int frames = 0;
        for (const DrawOp& op : rec.dev.OfKind(DrawOp::Rects)) {
            frames += op.rects == QVector<QRectF>{expected} && op.pen.color() == ColorPrefs::Get()->graticule;
        }
        EXPECT_EQ(frames, 1);
    }
}

TEST_F(PlotRender, HeaderLabelsTextsPositionsAndBoxes)
{
    for (int i = 0; i < 5; ++i)
        tables.AddTrace(i == 2 ? VNATraceFormatSmithRX : VNATraceFormatLogMag);
    // Trace 1 is the active one, so its text is expected in black and the other four in their
    // trace colours.
    tables.activeTrace = 1;
    Recorded rec(plot);
    const QFontMetrics fm(plot.font());
    const auto& labels = VNAPlotTestPeer::LabelPositions(plot);
    ASSERT_EQ(labels.size(), 5);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const QString text = plottext::HeaderLabel(i, tables.Trace(i));
        EXPECT_TRUE(text.startsWith(QString::asprintf("Tr%d ", i + 1)));
        // The text is looked up by its full content, so the expected position below is that of the
        // baseline: label 3 goes to half the width and 2 * height - descent, label 4 to x = 0 and
        // 3 * height - descent.
        const DrawOp* op = rec.dev.FindText(text);
        ASSERT_NE(op, nullptr);
        // Two columns, left to right, then down: the fifth is left in row 3.
        const QPointF expected((plot.width() * (i % 2)) / 2, fm.height() * (i / 2 + 1) - fm.descent());
        EXPECT_EQ(op->pos, expected);
        // boundingRect() is relative to the baseline, so its top is negative. Adding it to the
        // baseline's y gives the upper edge of the box, while x is set to the label's start and
        // any left bearing of the first glyph is dropped.
        QRect box = fm.boundingRect(text);
        box.moveTo(expected.toPoint().x(), expected.toPoint().y() + box.top());
        EXPECT_EQ(labels[i].trace, i);
        EXPECT_EQ(labels[i].rect, box);
        EXPECT_EQ(op->pen.color(), i == 1 ? QColor(Qt::black) : ColorPrefs::Get()->GetTraceColor(i));
    }
}

// The colour most pixels of r have.
QRgb Dominant(const QImage& img, const QRect& r)
{
    // The rectangle must lie inside the image, as pixel() has no valid result outside it. An empty
    // rectangle gives 0. Equal counts are settled by the hash's iteration order, so use this where
    // one colour clearly prevails, as a label's fill does over its glyphs.
    QHash<QRgb, int> counts;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            ++counts[img.pixel(x, y)];
    QRgb best = 0;
    // Starts below any possible count, so the first entry is taken whatever its colour.
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    return best;
}

TEST_F(PlotRender, ActiveLabelIsFilledAndHoveredLabelFaint)
{
    prefs.Crisp();
    tables.AddTrace(VNATraceFormatLogMag);
    tables.AddTrace(VNATraceFormatLogMag);
    tables.AddTrace(VNATraceFormatLogMag);
    tables.activeTrace = 0;
    // The first paint places the labels; until then there is no rectangle to aim the mouse at.
    plot.grab();
    // A copy, because the hover leads to another paint before the rectangles are used again.
    const auto labels = VNAPlotTestPeer::LabelPositions(plot);
    ASSERT_EQ(labels.size(), 3);
    // Hover the second label.
    QMouseEvent move(QEvent::MouseMove, QPointF(labels[1].rect.center()), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    // sendEvent() delivers before it returns, so the hover state can be checked on the next line
    // and the following grab shows it.
    QApplication::sendEvent(&plot, &move);
    ASSERT_EQ(VNAPlotTestPeer::HoverTrace(plot), 1);
    const QImage img = tables.Grab();

    const QColor c0 = ColorPrefs::Get()->GetTraceColor(0);
    // The fill covers more of the box than the text does, so the most frequent pixel colour is
    // that of the fill.
    EXPECT_EQ(QColor(Dominant(img, labels[0].rect)), c0);
    int black = 0;
    for (int y = labels[0].rect.top(); y <= labels[0].rect.bottom(); ++y)
        for (int x = labels[0].rect.left(); x <= labels[0].rect.right(); ++x)
            black += img.pixel(x, y) == qRgb(0, 0, 0);
    EXPECT_GT(black, 10); // black text on the filled box

    // The hovered box is the trace colour blended at 60/255. A channel value of 200 becomes 47,
    // and one of 0 stays 0. The tolerance of 2 leaves room for the rounding of the blend.
    const QColor c1 = ColorPrefs::Get()->GetTraceColor(1);
    const QColor faint(Dominant(img, labels[1].rect));
    // Alpha 60 of 255 over the black background.
    EXPECT_NEAR(faint.red(), c1.red() * 60 / 255, 2);
    EXPECT_NEAR(faint.green(), c1.green() * 60 / 255, 2);
    EXPECT_NEAR(faint.blue(), c1.blue() * 60 / 255, 2);
    // The third label is neither active nor hovered, so its box must stay unfilled.
    EXPECT_EQ(QColor(Dominant(img, labels[2].rect)), background);
}

TEST_F(PlotRender, RectangularGridOnceWithTheFirstTracesReferenceLine)
{
    const int a = tables.AddTrace(VNATraceFormatLogMag);
    tables.AddTrace(VNATraceFormatLogMag);
    tables.AddTrace(VNATraceFormatPhaseDeg);
    // The third scale value is the reference position in divisions from the top, so 3.0 puts the
    // solid line at 3/10 of the height. The second trace asks for 7.0, which must have no effect
    // because the first rectangular trace decides.
    tables.Trace(a).CurrentScale() = {0.0, 10.0, 3.0};
    tables.Trace(1).CurrentScale() = {0.0, 10.0, 7.0};
    Recorded rec(plot);
    const QRectF g = VNAPlotTestPeer::Graticule(plot);
    const QVector<QLineF> lines = GridLines(rec.dev);
    // Ten divisions each way need nine inner lines, as the outer edges belong to the frame: 9 + 9
    // dotted lines and one solid reference line make 19. Three traces that each drew a grid would
    // give a multiple of that.
    ASSERT_EQ(lines.size(), 19);
    int horizontal = 0, vertical = 0, reference = 0;
    for (const DrawOp& op : rec.dev.OfKind(DrawOp::Lines)) {
        if (op.pen.color() != GridColour())
            continue;
        for (const QLineF& l : op.lines) {
            // A solid pen tells the reference line from the dotted horizontals. The position
            // cannot do so, since at 3.0 it falls on a division line. Exact comparison of y1 and
            // y2 is enough because the lines run along the axes.
            if (l.y1() == l.y2() && op.pen.style() == Qt::SolidLine) {
                ++reference;
                EXPECT_DOUBLE_EQ(l.y1(), g.y() + 3.0 * g.height() / 10);
            } else if (l.y1() == l.y2()) {
                ++horizontal;
            } else {
                ++vertical;
            }
            EXPECT_EQ(op.pen.style() == Qt::DotLine || op.pen.style() == Qt::SolidLine, true);
            EXPECT_TRUE(op.pen.isCosmetic());
        }
    }
    EXPECT_EQ(horizontal, 9);
    EXPECT_EQ(vertical, 9);
    EXPECT_EQ(reference, 1);
    EXPECT_EQ(PolylinesOf(rec.dev, 600), 0);
}

// The drawing order is part of the check: the opaque unit circle comes first, then the circles of
// constant resistance r in ascending order. Such a circle has its centre at r / (1 + r) and the
// radius 1 / (1 + r), so r = 1 gives 0.5 and 0.5, and all of them touch at (1, 0).
TEST_F(PlotRender, SmithChartArcsAndCircles)
{
    tables.AddTrace(VNATraceFormatSmithRX);
    Recorded rec(plot);
    EXPECT_EQ(PolylinesOf(rec.dev, 600), 11);
    // The half-transparent chart shares its colour with the rectangular grid, so this shows that
    // no straight grid line was drawn along with it.
    EXPECT_TRUE(GridLines(rec.dev).isEmpty());
    const QVector<DrawOp> ellipses = rec.dev.OfKind(DrawOp::Ellipse);
    ASSERT_EQ(ellipses.size(), 6);
    EXPECT_EQ(ellipses[0].ellipse, QRectF(-1, -1, 2, 2));
    EXPECT_DOUBLE_EQ(ellipses[0].pen.color().alphaF(), 1.0);
    const double r[] = {0.2, 0.5, 1, 2, 5};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        // Index 0 is the unit circle, so circle i is found at i + 1.
        const QRectF e = ellipses[i + 1].ellipse;
        EXPECT_NEAR(e.center().x(), r[i] / (1 + r[i]), 1e-12);
        EXPECT_NEAR(e.center().y(), 0.0, 1e-12);
        EXPECT_NEAR(e.width() / 2, 1 / (1 + r[i]), 1e-12);
        EXPECT_NEAR(ellipses[i + 1].pen.color().alphaF(), 0.5, 0.01);
    }
    // The chart's unit circle spans the graticule's shorter side.
    const QRectF g = VNAPlotTestPeer::Graticule(plot);
    // The ellipse was recorded in chart units, with -1 to 1 on both axes. The transform saved with
    // the operation takes it to widget pixels, where it can be compared with the graticule.
    const QRectF unit = ellipses[0].transform.mapRect(ellipses[0].ellipse);
    EXPECT_NEAR(unit.height(), std::min(g.width(), g.height()), 1e-6);
    EXPECT_NEAR(unit.center().x(), g.center().x(), 1e-6);
    EXPECT_NEAR(unit.center().y(), g.center().y(), 1e-6);
}

// The largest difference of one colour channel between two pictures of one size.
int MaxChannelDifference(const QImage& a, const QImage& b)
{
    // Both images must have the same size, since b is read at the coordinates of a; the caller
    // asserts that first. Alpha is ignored, and empty images give 0.
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q))});
        }
    return worst;
}

// The chart's lines come from a layer kept between paints; each step changes
// what the layer depends on, and the plot must look as with the lines drawn
// directly: only antialiasing rounding may differ.
TEST_F(PlotRender, SmithChartLayerFollowsGeometryAndColours)
{
    const int t = tables.AddTrace(VNATraceFormatSmithRX);
    VNATrace& trace = tables.Trace(t);
    // Fill supplies y from the function, and the loop after it replaces x, so the points lie on a
    // circle of radius 0.6 around the chart's centre, run through nearly twice.
    PlotTables::Fill(trace, 400, 1e9, 2e9, [](int i) { return 0.6 * std::sin(i * 0.03); });
    for (int i = 0; i < 400; ++i)
        trace.x[i] = 0.6 * std::cos(i * 0.03);
    // The changes add up: a step starts from the state the one before it left, so a failure may
    // depend on earlier steps, and reordering them changes what is tested. The second step changes
    // nothing, to cover a repaint with the layer already there.
    struct Step {
        const char* name;
        std::function<void()> change;
        qreal dpr;
    } steps[] = {
        {"first paint", [] {}, 1.0},
        {"again unchanged", [] {}, 1.0},
        {"admittance", [&] { trace.SetFormat(VNATraceFormatSmithGB); }, 1.0},
        {"zoomed", [&] { trace.CurrentScale().Ref = 0.5; }, 1.0},
        {"resized", [&] { plot.resize(531, 377); }, 1.0},
        {"header row added", [&] { tables.AddTrace(VNATraceFormatSmithRX); tables.AddTrace(VNATraceFormatLogMag); }, 1.0},
        {"light colours", [] { ColorPrefs::Get()->LoadDefaultsLight(); }, 1.0},
        {"device pixel ratio 2", [] {}, 2.0},
    };
    // Paints one picture with or without the kept layer. The image has size * dpr pixels and
    // carries the same ratio, so the plot still paints in logical units: 531 x 377 at a ratio of 2
    // gives 1062 x 754 pixels.
    auto render = [&](bool layer, qreal dpr) {
        VNAPlotTestPeer::SetSmithGridLayer(plot, layer);
        QImage img(plot.size() * dpr, QImage::Format_RGB32);
        img.setDevicePixelRatio(dpr);
        plot.render(&img);
        return img;
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        // Applied once, before both pictures, so they show the same state and differ just in how
        // the chart's lines were made.
        s.change();
        const QImage layered = render(true, s.dpr);
        const QImage direct = render(false, s.dpr);
        // An assertion rather than an expectation, because the pixel comparison below relies on
        // equal sizes.
        ASSERT_EQ(layered.size(), direct.size());
        EXPECT_LE(MaxChannelDifference(layered, direct), 2);
    }
}

// Two traces of each kind are mixed, yet the counts must equal those of a single chart and a
// single grid: 11 arcs, 6 circles and 19 lines. A grid drawn per trace would double them.
TEST_F(PlotRender, BothGridsOnceForSmithAndLogMagTogether)
{
    tables.AddTrace(VNATraceFormatSmithRX);
    tables.AddTrace(VNATraceFormatLogMag);
    tables.AddTrace(VNATraceFormatSmithGB);
    tables.AddTrace(VNATraceFormatLogMag);
    Recorded rec(plot);
    EXPECT_EQ(PolylinesOf(rec.dev, 600), 11);
    EXPECT_EQ(rec.dev.OfKind(DrawOp::Ellipse).size(), 6);
    EXPECT_EQ(GridLines(rec.dev).size(), 19);
}

TEST_F(PlotRender, AdmittanceChartIsTheMirrorAndItsCurveIsNot)
{
    prefs.Crisp();
    const int t = tables.AddTrace(VNATraceFormatSmithRX);
    tables.activeTrace = 5; // no highlighted label
    VNATrace& trace = tables.Trace(t);
    // A short arc in the upper right quadrant.
    PlotTables::Fill(trace, 50, 1e9, 2e9, [](int i) { return 0.3 + 0.004 * i; });
    // With x fixed at 0.5 and y running from 0.3 to 0.496, the curve is a short vertical stroke in
    // the right half. If it were mirrored along with the chart, it would turn up in the left half.
    for (int i = 0; i < 50; ++i)
        trace.x[i] = 0.5;
    const QImage rx = tables.Grab();
    // The data are not refilled, so any change in the picture comes from the format.
    trace.SetFormat(VNATraceFormatSmithGB);
    const QImage gb = tables.Grab();

    const QRect g = VNAPlotTestPeer::Graticule(plot).toRect();
    // Twice the centre keeps the arithmetic in integers. Pixel x mirrors to twiceCentre - 1 - x:
    // with the left edge at 10 and a width of 100, twiceCentre is 120 and pixel 10 pairs with 109,
    // the first column with the last.
    const int twiceCentre = 2 * g.x() + g.width();
    const QRgb curve = ColorPrefs::Get()->GetTraceColor(t).rgb();
    int compared = 0, differing = 0, curveRight = 0, curveLeft = 0;
    // Two pixels are left out at each edge, which keeps the frame out of the comparison.
    for (int y = g.top() + 2; y < g.bottom() - 1; ++y) {
        for (int x = g.left() + 2; x < g.right() - 1; ++x) {
            const QRgb a = gb.pixel(x, y);
            const QRgb b = rx.pixel(twiceCentre - 1 - x, y);
            // The curve stays in place while the chart flips, so it has no mirror partner. Pixels
            // it covers in either picture are left out of the comparison, and those of the
            // admittance picture are counted by the side they lie on.
            if (a == curve || b == curve || rx.pixel(x, y) == curve) {
                curveRight += (a == curve && 2 * x > twiceCentre);
                curveLeft += (a == curve && 2 * x < twiceCentre);
                continue;
            }
            ++compared;
            if (std::abs(qRed(a) - qRed(b)) > 40 || std::abs(qGreen(a) - qGreen(b)) > 40)
                ++differing;
        }
    }
    // Mirrored lines may land differently on the pixel raster, so up to 0.5 percent of the pixels
    // may be off: of 40000 compared, fewer than 200.
    EXPECT_LT(differing, compared / 200) << differing << " of " << compared;
    EXPECT_GT(curveRight, 10);
    EXPECT_EQ(curveLeft, 0);
}

TEST_F(PlotRender, MemoryCurveDashedOnlyWithMemoryData)
{
    const int t = tables.AddTrace(VNATraceFormatLogMag);
    VNATrace& trace = tables.Trace(t);
    PlotTables::Fill(trace, 101, 40e6, 40e9, [](int i) { return -20.0 + 0.1 * i; });
    // Paints afresh on each call, so it reflects the flags and data as they are at that moment. It
    // counts polylines, not curves; a curve may be drawn in several pieces, hence the checks for
    // more than zero.
    auto dashed = [&]() {
        Recorded rec(plot);
        int n = 0;
        for (const DrawOp& op : rec.dev.OfKind(DrawOp::Polyline))
            n += op.pen.style() == Qt::DashLine;
        return n;
    };
    trace.ShowMemTrace = true;
    EXPECT_EQ(dashed(), 0); // no memory x data
    trace.memX = trace.x;
    trace.memY = QVector<double>(101, -30.0);
    EXPECT_GT(dashed(), 0);
    trace.ShowMemTrace = false;
    // The memory data are still there, so this shows that the flag alone hides the curve.
    EXPECT_EQ(dashed(), 0);
}

// Lines of one segment in the trace colour at identity: limit and ripple lines.
int DataLines(const RecordingDevice& dev, const QColor& colour)
{
    // Asking for one line per operation leaves out the sweep arrows, which have three. Limit and
    // ripple lines look alike to this count, so a test must switch one kind off before it counts
    // the other.
    int n = 0;
    for (const DrawOp& op : dev.OfKind(DrawOp::Lines))
        if (op.pen.color() == colour && op.lines.size() == 1)
            ++n;
    return n;
}

TEST_F(PlotRender, LimitLinesNeedTestAndShowRippleLinesNeedResults)
{
    const int t = tables.AddTrace(VNATraceFormatLogMag);
    VNATrace& trace = tables.Trace(t);
    trace.CurrentScale() = {0.0, 10.0, 5.0};
    PlotTables::Fill(trace, 101, 40e6, 40e9, [](int) { return -20.0; });
    // The middle range is off and must draw nothing, so three ranges give two lines.
    trace.LimitRanges = {{VNALimitTypeMax, 1e9, 5e9, -10, -10},
                         {VNALimitTypeOff, 1e9, 5e9, -5, -5},
                         {VNALimitTypeMin, 1e9, 5e9, -30, -30}};
    const QColor colour = ColorPrefs::Get()->GetTraceColor(t);
    struct Row {
        bool test, show;
        int lines;
        bool result;
    } rows[] = {{false, false, 0, false}, {false, true, 0, false}, {true, false, 0, true}, {true, true, 2, true}};
    // The lines need both flags, while the result text depends on the test flag alone: with the
    // test on and the lines hidden, the text still appears.
    for (const Row& r : rows) {
        SCOPED_TRACE(QString::asprintf("test %d show %d", r.test, r.show).toStdString());
        trace.LimitTest = r.test;
        trace.LimitShow = r.show;
        Recorded rec(plot);
        EXPECT_EQ(DataLines(rec.dev, colour), r.lines);
        EXPECT_EQ(rec.dev.FindText(QStringLiteral("Tr1 Limit: ")) != nullptr, r.result);
    }
    // Without this, the two limit lines would be added to the ripple lines counted below.
    trace.LimitTest = false;

    trace.RippleLimitTest = true;
    trace.RippleLimitShow = true;
    trace.RippleLimitRanges = {{VNARippleLimitTypeAbsolute, 1e9, 5e9, 1.0},
                               {VNARippleLimitTypeOff, 1e9, 5e9, 1.0},
                               {VNARippleLimitTypeMargin, 1e9, 5e9, 2.0},
                               {VNARippleLimitTypeAbsolute, 1e9, 5e9, 1.0}};
    // Results belong to ranges by index, and the range that is off keeps its place. Range 4 is
    // switched on but has no result, so neither its lines nor its text may appear.
    trace.RippleMeas = {{-21, -20, true}, {-21, -20, true}, {-22, -20, false}};
    Recorded rec(plot);
    EXPECT_EQ(DataLines(rec.dev, colour), 4); // rows 1 and 3, two lines each
    EXPECT_NE(rec.dev.FindText(QStringLiteral("Ripl 1: ")), nullptr);
    EXPECT_EQ(rec.dev.FindText(QStringLiteral("Ripl 2: ")), nullptr);
    EXPECT_NE(rec.dev.FindText(QStringLiteral("Ripl 3: ")), nullptr);
    EXPECT_EQ(rec.dev.FindText(QStringLiteral("Ripl 4: ")), nullptr);
    trace.RippleLimitShow = false;
    Recorded hidden(plot);
    EXPECT_EQ(DataLines(hidden.dev, colour), 0);
}

// The first row meets all the conditions and each of the others breaks exactly one, so every
// condition is shown to be necessary by itself.
TEST_F(PlotRender, ActiveBackgroundNeedsAllFourConditions)
{
    const QColor activeBg = ColorPrefs::Get()->activeBackground;
    struct Row {
        const char* name;
        bool highlight;
        int visible;
        bool freeSlot;
        bool activeHere;
        bool expectActive;
    } rows[] = {
        {"all hold", true, 2, true, true, true},     {"preference off", false, 2, true, true, false},
        {"single plot", true, 1, true, true, false}, {"one table slot", true, 2, false, true, false},
        {"active elsewhere", true, 2, true, false, false},
    };
    const int t = tables.AddTrace(VNATraceFormatLogMag);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Preferences::Get()->HighlightActivePlot = r.highlight;
        tables.visiblePlots = r.visible;
        // Slot 0 keeps the trace in both sizes. Index 1, used for "active elsewhere", exists there
        // because that row asks for two slots.
        tables.traces.resize(r.freeSlot ? 2 : 1); // a free slot counts
        tables.activeTrace = r.activeHere ? t : 1;
        const QImage img = tables.Grab();
        // The bottom right corner lies in the margin outside the graticule, where no grid line or
        // curve covers the background.
        EXPECT_EQ(QColor(img.pixel(img.width() - 1, img.height() - 1)), r.expectActive ? activeBg : background);
    }
    tables.traces.resize(1);
}

// A position counts the points measured so far, so the arrow stands at index position - 1: 5 gives
// 1.4 GHz. Positions 0 and 11 draw none, as the sweep has not started or is complete. The forward
// tip sits on the bottom edge whatever the data. The reverse tip sits on the trace, limited to the
// visible range: 50 becomes 20 and -100 becomes -80.
TEST_F(PlotRender, SweepArrowsPresenceAndDirection)
{
    Preferences::Get()->ShowSweepIndicator = true;
    const int t = tables.AddTrace(VNATraceFormatLogMag);
    VNATrace& trace = tables.Trace(t);
    trace.CurrentScale() = {0.0, 10.0, 2.0}; // top 20, bottom -80
    const int points = 11;
    tables.channels[0]->Stimulus.SweepPoints = points;
    tables.channels[0]->Stimulus.StartFreq = 1e9;
    tables.channels[0]->Stimulus.StopFreq = 2e9;
    PlotTables::Fill(trace, points, 1e9, 2e9, [](int) { return -30.0; });
    trace.y[points - 2] = 50.0;  // above the top
    trace.y[0] = -100.0;         // below the bottom

    // Arrows are the three-line drawLines calls; tip and shaft in data units.
    struct Arrow {
        QPointF tip;
        bool shaftUp;
    };
    // The third line of the operation is the shaft, and it starts at the tip. Its direction is
    // read in data units, where y grows upwards, so a larger y at the far end means that the shaft
    // rises from the tip.
    auto arrows = [&]() {
        Recorded rec(plot);
        QVector<Arrow> out;
        for (const DrawOp& op : rec.dev.OfKind(DrawOp::Lines))
            if (op.lines.size() == 3)
                out.append({op.lines[2].p1(), op.lines[2].p2().y() > op.lines[2].p1().y()});
        return out;
    };
    struct Row {
        const char* name;
        int fwd, rev;
        QVector<QPointF> tips;
        QVector<bool> up;
    } rows[] = {
        {"not started", 0, 0, {}, {}},
        {"complete", points, points, {}, {}},
        {"forward first point", 1, 0, {{1e9, -80}}, {true}},
        {"reverse first point, below", 0, 1, {{1e9, -80}}, {true}},
        {"reverse inside", 0, 5, {{1.4e9, -30}}, {false}},
        {"reverse last but one, above", 0, points - 1, {{1.9e9, 20}}, {false}},
        {"both", points - 1, 5, {{1.9e9, -80}, {1.4e9, -30}}, {true, false}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        tables.channels[0]->MeasAvg.fwdPos = r.fwd;
        tables.channels[0]->MeasAvg.revPos = r.rev;
        const QVector<Arrow> got = arrows();
        // Must stop the test on a mismatch, because the loop indexes the expected values with the
        // recorded count.
        ASSERT_EQ(got.size(), r.tips.size());
        for (int i = 0; i < got.size(); ++i) {
            // x is a frequency in hertz, so 1.0 is a tiny tolerance against the 100 MHz between
            // points.
            EXPECT_NEAR(got[i].tip.x(), r.tips[i].x(), 1.0);
            EXPECT_NEAR(got[i].tip.y(), r.tips[i].y(), 1e-9);
            EXPECT_EQ(got[i].shaftUp, r.up[i]);
        }
    }
    Preferences::Get()->ShowSweepIndicator = false;
    // Position 5 would give an arrow with the preference on, so the empty result is due to the
    // preference.
    tables.channels[0]->MeasAvg.fwdPos = 5;
    EXPECT_TRUE(arrows().isEmpty());
}

TEST_F(PlotRender, ReadoutsOrderAnchorsAndColours)
{
    const int t = tables.AddTrace(VNATraceFormatLogMag);
    const int u = tables.AddTrace(VNATraceFormatLogMag);
    tables.activeTrace = t;
    // Both traces get the same markers and thus the same readout texts, which the search further
    // down has to tell apart. The first passes its limit test and the second fails, so each
    // verdict occurs once.
    for (int k : {t, u}) {
        VNATrace& trace = tables.Trace(k);
        PlotTables::Fill(trace, 101, 40e6, 40e9, [](int i) { return -10.0 - 0.1 * i; });
        trace.CurrentScale() = {0.0, 10.0, 1.0};
        trace.Markers[0].Enabled = true;
        trace.Markers[0].F = trace.Markers[0].X = 1e9;
        trace.Markers[0].Y = -12.0;
        trace.Markers[kRefMarker].Enabled = true;
        trace.Markers[kRefMarker].F = trace.Markers[kRefMarker].X = 2e9;
        trace.Markers[kRefMarker].Y = -13.0;
        trace.LimitTest = true;
        trace.LimitPass = k == t;
    }
    VNATrace& first = tables.Trace(t);
    first.StatsEnabled = true;
    first.Stats = {true, -20, -10, -15, 1};
    first.BWSearchEnabled = true;
    first.BWFound = true;
    first.BWPeakX = 2e9, first.BWPeakY = -10.0, first.BWLowerX = 1e9, first.BWLowerY = -13.0;
    first.BWUpperX = 3e9, first.BWUpperY = -13.0;
    plot.SetTitle(QStringLiteral("My DUT"));

    Recorded rec(plot);
    const QFontMetrics fm(plot.font());
    const int fh = fm.height();
    const QRectF g = VNAPlotTestPeer::Graticule(plot);
    const QColor c0 = ColorPrefs::Get()->GetTraceColor(t), c1 = ColorPrefs::Get()->GetTraceColor(u);

    // Statistics then bandwidth, right-aligned at the top centre, one line each.
    QStringList centre = plottext::StatisticsLines(first) + plottext::BandwidthLines(first);
    // This is the right edge of the centre block: a line starts its own width to the left of it.
    // The casts repeat the plot's truncation to whole pixels, without which the exact comparison
    // of positions would fail.
    const int bx = int(g.width() * 0.5 + g.x());
    int by = int(g.y() + fh - fm.descent());
    for (const QString& line : centre) {
        SCOPED_TRACE(line.toStdString());
        const DrawOp* op = rec.dev.FindText(line);
        ASSERT_NE(op, nullptr);
        EXPECT_EQ(op->pos, QPointF(bx - fm.horizontalAdvance(line), by));
        by += fh;
    }
    // Limit results stack upward from the bottom left, verdicts coloured.
    const int cy = int(g.y() + g.height() - fm.descent());
    const DrawOp* l1 = rec.dev.FindText(QStringLiteral("Tr1 Limit: "));
    const DrawOp* l2 = rec.dev.FindText(QStringLiteral("Tr2 Limit: "));
    ASSERT_TRUE(l1 && l2);
    EXPECT_EQ(l1->pos, QPointF(int(g.x()), cy));
    EXPECT_EQ(l2->pos, QPointF(int(g.x()), cy - fh));
    EXPECT_EQ(l1->pen.color(), c0);
    const DrawOp* pass = rec.dev.FindText(QStringLiteral("Pass"));
    const DrawOp* fail = rec.dev.FindText(QStringLiteral("Fail"));
    ASSERT_TRUE(pass && fail);
    EXPECT_EQ(pass->pen.color(), QColor(Qt::green));
    EXPECT_EQ(fail->pen.color(), QColor(Qt::red));
    // The verdict is a text of its own, since its colour differs, and it starts where the label
    // before it ends.
    EXPECT_EQ(pass->pos, QPointF(int(g.x()) + fm.horizontalAdvance(QStringLiteral("Tr1 Limit: ")), cy));

    // Marker readouts right-aligned at the top right, in trace order: M1 and R of each.
    QStringList markers;
    for (const DrawOp& op : rec.dev.OfKind(DrawOp::Text))
        if (op.text.startsWith(QStringLiteral("M1:")) || op.text.startsWith(QStringLiteral("R:")))
            markers.append(op.text);
    ASSERT_EQ(markers.size(), 4);
    double ay = g.y() + fh - fm.descent();
    for (int i = 0; i < 4; ++i) {
        const DrawOp* op = nullptr;
        int seen = 0;
        // Both traces produce the same two texts, so FindText would return the first trace's for
        // both. The comparison on the right gives 0 or 1, the occurrence wanted: for i = 2 the
        // text equals markers[0], so the first match is passed over and the second is taken. The
        // counter advances just on matching texts, because && stops before it otherwise.
        for (const DrawOp& o : rec.dev.Ops())
            if (o.kind == DrawOp::Text && o.text == markers[i] && seen++ == (i >= 2 && markers[i] == markers[i - 2]))
                op = &o;
        ASSERT_NE(op, nullptr);
        EXPECT_EQ(op->pos, QPointF(int(g.x() + g.width()) - fm.horizontalAdvance(markers[i]), int(ay)));
        EXPECT_EQ(op->pen.color(), i < 2 ? c0 : c1);
        EXPECT_TRUE(op->transform.isIdentity());
        ay += fh;
    }
    // The value comes from the marker's stored Y. The curve itself is near -10.2 at 1 GHz, so a
    // readout taken from the data would show up here.
    EXPECT_EQ(markers[0], QStringLiteral("M1: 1.000000 GHz -12.00dB"));
    EXPECT_EQ(markers[1], QStringLiteral("R: 2.000000 GHz -13.00dB"));

    // The title once per trace, gray, bigger, inside the top-left corner.
    int titles = 0;
    for (const DrawOp& op : rec.dev.OfKind(DrawOp::Text))
        if (op.text == QStringLiteral("My DUT")) {
            ++titles;
            EXPECT_EQ(op.pen.color(), QColor(Qt::gray));
        }
    EXPECT_EQ(titles, 2);
    QFont big = plot.font();
    // pointSize() is -1 for a font sized in pixels, so this relies on the plot's font being set in
    // points. The larger font's ascent is used twice, as the inset from the left and as the
    // distance of the baseline from the top.
    big.setPointSize(big.pointSize() + 5);
    const int bigAscent = QFontMetrics(big).ascent();
    EXPECT_EQ(rec.dev.FindText(QStringLiteral("My DUT"))->pos, QPointF(int(bigAscent + g.x()), int(bigAscent + g.y())));

    // Axis labels of the selected trace: eleven values from the top down, and the frequency ends.
    for (int k = 0; k <= 10; ++k) {
        // With the reference 0 one division of 10 below the top, the labels run from 10 down to
        // -90. Half the ascent is added to y so that the digits are centred on their grid line.
        const QString v = plottext::VerticalAxisLabel(10.0 - 10.0 * k);
        const DrawOp* op = rec.dev.FindText(v);
        ASSERT_NE(op, nullptr) << v.toStdString();
        EXPECT_EQ(op->pos.y(), int(fm.ascent() * 0.5 + (g.height() / 10) * k + g.y()));
    }
    EXPECT_NE(rec.dev.FindText(QStringLiteral("Ch1: 40.000000 MHz")), nullptr);

    // "BW" at the three bandwidth points.
    int bw = 0;
    for (const DrawOp& op : rec.dev.OfKind(DrawOp::Text))
        bw += op.text == QStringLiteral("BW");
    EXPECT_EQ(bw, 3);
    // With the search still enabled but nothing found, the three point labels must give way to the
    // message.
    first.BWFound = false;
    Recorded none(plot);
    EXPECT_EQ(none.dev.FindText(QStringLiteral("BW")), nullptr);
    EXPECT_NE(none.dev.FindText(QStringLiteral("Bandwidth Not Found")), nullptr);
}

TEST_F(PlotRender, NoTitleAndNoAxisLabelsWhereNothingCarriesThem)
{
    plot.SetTitle(QStringLiteral("Alone"));
    // The title is drawn along with the traces, so without any trace not even the title appears.
    Recorded empty(plot);
    EXPECT_TRUE(empty.dev.Texts().isEmpty());

    tables.AddTrace(VNATraceFormatSmithRX);
    Recorded smith(plot);
    EXPECT_NE(smith.dev.FindText(QStringLiteral("Alone")), nullptr);
    for (const QString& text : smith.dev.Texts())
        EXPECT_FALSE(text.startsWith(QStringLiteral("Ch1:"))) << text.toStdString();
}

// Every coordinate a recorded drawing reached the device with lies within
// reach of the widget.
void ExpectBounded(const RecordingDevice& dev, QSize size)
{
    // Lines may leave the widget, but not by more than 10000 pixels: at 600 x 400, x may run from
    // -10000 to 10600.
    const QRectF near = QRectF(QPointF(0, 0), size).adjusted(-1e4, -1e4, 1e4, 1e4);
    for (const DrawOp& op : dev.Ops()) {
        auto check = [&](QPointF p) {
            // Operations may be recorded in data units, where 1e9 is an ordinary x. What counts is
            // the place after the transform.
            const QPointF d = op.transform.map(p);
            EXPECT_TRUE(std::isfinite(d.x()) && std::isfinite(d.y()) && near.contains(d))
                << op.kind << " " << d.x() << "," << d.y();
        };
        for (const QLineF& l : op.lines)
            check(l.p1()), check(l.p2());
        for (const QPointF& p : op.points)
            check(p);
        // The elements include the control points of curves, so these are bounded too.
        for (int i = 0; i < op.path.elementCount(); ++i)
            check(op.path.elementAt(i));
        if (op.kind == DrawOp::Ellipse)
            check(op.ellipse.topLeft()), check(op.ellipse.bottomRight());
    }
}

// The curve column tells whether part of the trace is still drawn. A bad channel, scale or
// frequency span suppresses the whole curve, while bad single values must cost no more than the
// points around them. The markers, statistics, bandwidth and limits get extreme values in all
// rows.
TEST_F(PlotRender, BadChannelsScalesAndValuesPaintSafely)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        const char* name;
        VNATraceFormat format;
        int channel;
        double div;
        double start, stop;
        QVector<double> y;
        bool curve;
    } rows[] = {
        {"channel 9", VNATraceFormatLogMag, 9, 10, 1e9, 2e9, {-10, -20, -30, -20}, false},
        {"channel -1", VNATraceFormatLogMag, -1, 10, 1e9, 2e9, {-10, -20, -30, -20}, false},
        {"div 0", VNATraceFormatLogMag, 0, 0, 1e9, 2e9, {-10, -20, -30, -20}, false},
        {"start equals stop", VNATraceFormatLogMag, 0, 10, 1e9, 1e9, {-10, -20, -30, -20}, false},
        {"NaN div", VNATraceFormatLogMag, 0, nan, 1e9, 2e9, {-10, -20, -30, -20}, false},
        {"Smith ref 0", VNATraceFormatSmithRX, 0, 0, 1e9, 2e9, {0.1, 0.2, 0.3, 0.2}, false},
        {"NaN, inf and 1e300", VNATraceFormatLogMag, 0, 10, 1e9, 2e9,
         {-10, -20, nan, -30, -20, inf, -10, 1e300, -20, -inf, -30, -1e300, -20, -25}, true},
        {"SWR of a total reflection", VNATraceFormatSWR, 0, 1, 1e9, 2e9, {1.2, 1.5, inf, inf, 1.5, 1.2}, true},
        {"Smith with NaN", VNATraceFormatSmithRX, 0, 1, 1e9, 2e9, {0.1, nan, 0.3, 1e300, 0.2, 0.1}, true},
    };
    // The tiny size is smaller than the margins around the graticule, so no room is left for the
    // plot area, and the paint must cope with that as well.
    for (QSize size : {QSize(5, 5), QSize(600, 400)}) {
        for (const Row& r : rows) {
            SCOPED_TRACE(QString::asprintf("%s at %dx%d", r.name, size.width(), size.height()).toStdString());
            // New tables for each case, so that no channel, scale or marker carries over from the
            // row before.
            PlotTables local;
            local.plot->resize(size);
            const int t = local.AddTrace(r.format);
            VNATrace& trace = local.Trace(t);
            trace.SetChannel(r.channel);
            if (r.format == VNATraceFormatSmithRX)
                trace.CurrentScale() = {r.div, 1.0, 0.0}; // the Smith extent is the ref
            else
                trace.CurrentScale() = {0.0, r.div, 5.0};
            local.channels[0]->Stimulus.StartFreq = r.start;
            local.channels[0]->Stimulus.StopFreq = r.stop;
            local.channels[0]->Stimulus.SweepPoints = 100;
            // Reverse position 3 stands at index 2, which holds NaN in the mixed row and infinity
            // in the SWR row, so the sweep arrow meets the bad values too.
            local.channels[0]->MeasAvg.fwdPos = 2;
            local.channels[0]->MeasAvg.revPos = 3;
            Preferences::Get()->ShowSweepIndicator = true;
            PlotTables::Fill(trace, r.y.size(), 1e9, 2e9, [&](int i) { return r.y[i]; });
            // A Smith trace is plotted as x against y, so the frequencies from Fill would lie far
            // outside the chart. Copying y also puts the NaN and 1e300 into x.
            if (r.format == VNATraceFormatSmithRX)
                trace.x = trace.y;
            trace.Markers[0].Enabled = true;
            trace.Markers[0].X = r.format == VNATraceFormatSmithRX ? 1e300 : 1.5e9;
            trace.Markers[0].Y = nan;
            trace.Markers[1].Enabled = true;
            trace.Markers[1].X = 1.5e9;
            trace.Markers[1].Y = 1e300;
            trace.StatsEnabled = true;
            trace.Stats = {true, nan, inf, nan, nan};
            trace.BWSearchEnabled = true;
            trace.BWFound = true;
            trace.BWPeakX = inf;
            trace.BWLowerX = nan;
            trace.BWUpperX = 1e300;
            trace.LimitTest = true;
            trace.LimitRanges = {{VNALimitTypeMax, 1e9, inf, 1e300, -1e300}, {VNALimitTypeMin, nan, 2e9, 0, 0}};

            Recorded rec(*local.plot);
            local.Grab(); // the raster engine as well
            ExpectBounded(rec.dev, size);
            // Channels 9 and -1 are the two out of range. The label must vanish for these and stay
            // for the other rows, even where the scale is unusable.
            const bool channelOk = r.channel >= 0 && r.channel < 8;
            // Header label and marker readouts stay whenever the channel exists.
            EXPECT_EQ(rec.dev.FindText(plottext::HeaderLabel(t, trace)) != nullptr, channelOk);
            // The arcs are left out by their 600 points and other drawings by their colour. The
            // SWR row, for instance, has four finite values around its two infinities.
            int curvePoints = 0;
            for (const DrawOp& op : rec.dev.OfKind(DrawOp::Polyline))
                if (op.points.size() != 600 && op.pen.color() == ColorPrefs::Get()->GetTraceColor(t))
                    curvePoints += op.points.size();
            if (r.curve && size.width() > 100) {
                EXPECT_GE(curvePoints, 4);
            }
            // Checked at both sizes, whereas the minimum above applies just where the plot is
            // large enough to show a curve.
            if (!r.curve) {
                EXPECT_EQ(curvePoints, 0);
            }
        }
    }
    // The preferences are shared by the whole process, so the indicator is switched off again.
    Preferences::Get()->ShowSweepIndicator = false;
}

// The paint copies the traces in one hold of the trace mutex and draws
// without it, so the measurement thread never waits for the drawing; the
// copies show what the traces held when the paint began.
TEST_F(PlotRender, DrawsWithoutHoldingTheTraceMutex)
{
    for (VNATraceFormat f : {VNATraceFormatLogMag, VNATraceFormatSmithRX}) {
        const int t = tables.AddTrace(f);
        VNATrace& trace = tables.Trace(t);
        PlotTables::Fill(trace, 201, 1e9, 2e9, [](int i) { return 0.5 * std::sin(i * 0.05); });
        // Markers and statistics are switched on so that the readouts are drawn under the same
        // check as the grid and curves.
        trace.Markers[0].Enabled = true;
        trace.Markers[0].X = trace.x[100];
        trace.Markers[0].Y = trace.y[100];
        trace.StatsEnabled = true;
    }
    RecordingDevice dev(plot.size());
    int draws = 0, held = 0;
    // The callback runs during the paint, on the same thread. tryLock() returns at once instead of
    // waiting, so a mutex held by the paint is counted and does not hang the test. This needs a
    // mutex that is not recursive, since a recursive one would let its owner in again. The lock is
    // released straight away so that the plot can still take it.
    dev.OnDraw([&] {
        ++draws;
        if (tables.traceMutex.tryLock())
            tables.traceMutex.unlock();
        else
            ++held;
    });
    plot.render(&dev);
    // Makes sure that the callback did run; with no drawing at all, the next check would pass
    // without proving anything.
    EXPECT_GT(draws, 10);
    EXPECT_EQ(held, 0);
}

TEST_F(PlotRender, EmptyChannelListDrawsNoTrace)
{
    tables.AddTrace(VNATraceFormatLogMag);
    // The trace stays in the table but refers to a channel that is gone, so no text may be drawn,
    // not even the header label.
    tables.channels.clear();
    Recorded rec(plot);
    EXPECT_TRUE(rec.dev.Texts().isEmpty());
}

// What the plots look like, for a person to open.
void FillDemo(PlotTables& tables, bool smith)
{
    const int n = 801;
    VNAChannel& ch = *tables.channels[0];
    ch.Stimulus.StartFreq = 1e9;
    ch.Stimulus.StopFreq = 6e9;
    ch.Stimulus.SweepPoints = n;
    // Both positions lie inside the sweep of 801 points, neither at 0 nor at the end.
    ch.MeasAvg.fwdPos = 500;
    ch.MeasAvg.revPos = 500;
    for (int k = 0; k < 3; ++k) {
        const int t = tables.AddTrace(smith ? (k == 2 ? VNATraceFormatSmithGB : VNATraceFormatSmithRX)
                                            : (k == 2 ? VNATraceFormatPhaseDeg : VNATraceFormatLogMag));
        VNATrace& trace = tables.Trace(t);
        trace.SetMeas(k == 1 ? VNATraceMeasS21 : VNATraceMeasS11);
        if (smith) {
            trace.CurrentScale() = {1.0, 1.0, 0.0};
            trace.x.resize(n);
            trace.y.resize(n);
            for (int i = 0; i < n; ++i) {
                // Three turns around the chart, shifted by k radians so that the traces do not
                // coincide. The radius below swings by 0.1 around 0.3 + 0.2 * k, so even the third
                // trace stays between 0.6 and 0.8, inside the unit circle.
                const double a = 6.0 * M_PI * i / n + k;
                const double m = 0.3 + 0.2 * k + 0.1 * std::sin(i * 0.05);
                trace.x[i] = m * std::cos(a);
                trace.y[i] = m * std::sin(a);
            }
        } else {
            // For the phase trace the reference is in the middle and the range is -225 to 225,
            // enough for its sawtooth from -180 to 178. The other two show 10 down to -90.
            trace.CurrentScale() = k == 2 ? VNATraceScale{0.0, 45.0, 5.0} : VNATraceScale{0.0, 10.0, 1.0};
            PlotTables::Fill(trace, n, 1e9, 6e9, [&](int i) {
                // A resonance centred on index 400. There f is 0 and the first trace is near -3;
                // at index 0, f is about -6.7 and the term takes off some 39 more. The sine adds a
                // ripple of up to 2 either way.
                const double f = (i - 400.0) / 60.0;
                return k == 2 ? std::fmod(i * 2.0, 360.0) - 180.0
                              : -3.0 - 10.0 * k - 40.0 * f * f / (1 + f * f) + 2.0 * std::sin(i * 0.7);
            });
        }
        trace.Markers[0].Enabled = true;
        trace.Markers[0].F = 2.25e9;
        // X is the position on the plot, which on a Smith chart is the real part, so the frequency
        // has to be given separately in F. Index 200 of 801 points from 1 to 6 GHz is 2.25 GHz.
        trace.Markers[0].X = trace.x[200];
        trace.Markers[0].Y = trace.y[200];
        trace.Markers[1].Enabled = true;
        trace.Markers[1].Delta = true;
        trace.Markers[1].F = 4e9;
        trace.Markers[1].X = trace.x[600];
        trace.Markers[1].Y = trace.y[600];
        if (k == 0) {
            trace.StatsEnabled = true;
            trace.Stats = {true, -43.1, -2.9, -20.4, 12.3};
            // The bandwidth search is left off on the Smith chart, where the frequencies set as X
            // below would not be chart coordinates.
            trace.BWSearchEnabled = !smith;
            trace.BWFound = true;
            trace.BWPeakX = 3.5e9, trace.BWPeakY = -3.0, trace.BWLowerX = 3.1e9, trace.BWLowerY = -6.0;
            trace.BWUpperX = 3.9e9, trace.BWUpperY = -6.0;
            trace.LimitTest = true;
            trace.LimitPass = false;
            trace.LimitRanges = {{VNALimitTypeMax, 1e9, 3e9, -20, -20}, {VNALimitTypeMin, 3.2e9, 3.8e9, -8, -8}};
            trace.RippleLimitTest = true;
            trace.RippleLimitRanges = {{VNARippleLimitTypeAbsolute, 3.3e9, 3.7e9, 3.0}};
            trace.RippleMeas = {{-7.0, -3.0, false}};
        }
    }
    tables.activeTrace = 0;
    tables.plot->SetTitle(smith ? QStringLiteral("Antenna match") : QStringLiteral("Filter"));
    tables.plot->resize(800, 500);
}

TEST_F(PlotRender, Screenshots)
{
    struct Row {
        const char* name;
        bool smith;
        bool light;
    } rows[] = {{"plot_rectangular_dark", false, false},
                {"plot_rectangular_light", false, true},
                {"plot_smith_dark", true, false},
                {"plot_smith_light", true, true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        PlotTables local;
        // The colours are shared, and a scheme stays loaded from one row to the next, so both
        // branches load theirs explicitly, before the plot is painted.
        if (r.light)
            ColorPrefs::Get()->LoadDefaultsLight();
        else
            ColorPrefs::Get()->LoadDefaultsDark();
        FillDemo(local, r.smith);
        screenshot::SaveAndCheck(local.plot.get(), QString::fromLatin1(r.name));
        const QRect widget = local.plot->rect();
        // Read after the picture is taken, so the positions belong to the final size of 800 x 500.
        // The trace number and box are printed because a label too wide for its column depends on
        // the platform's font.
        for (const VNAPlot::TraceLabelPos& l : VNAPlotTestPeer::LabelPositions(*local.plot))
            EXPECT_TRUE(widget.contains(l.rect)) << l.trace << " " << l.rect.x() << "," << l.rect.y() << " "
                                                 << l.rect.width() << "x" << l.rect.height();
        local.plot->hide();
    }
}

} // namespace
