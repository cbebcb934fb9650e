/*
 * Checks VNAPainter by letting it draw onto a RecordingDevice and reading back the recorded
 * operations, so positions and transforms are compared as numbers instead of pixels. A test
 * reaches the QPainter through Painter() to set a pen or transform or to get font metrics, then
 * calls the method under test. Expected sizes come from the painter's own metrics, so they hold
 * for whatever font the machine supplies. Loops that expect one operation per case clear the
 * device before drawing.
 */
#include "vna_painter.h"

#include "recording_device.h"

#include <gtest/gtest.h>

#include <QFontMetrics>

namespace {

// A text whose width in the painter's font is odd, so halving it rounds.
QString OddWidthText(const QFontMetrics& fm)
{
    // Which text has an odd width depends on the font, hence several candidates. A width of 7
    // halves to 3 in integer arithmetic, which tells truncation from rounding up to 4.
    for (const char* s : {"7", "M1", "abc", "W", "Tr1 S11", "xy", "i", "mm", "Q1"}) {
        const QString t = QString::fromLatin1(s);
        if (fm.horizontalAdvance(t) % 2 == 1)
            return t;
    }
    // Empty means no candidate was odd in this font; the caller asserts on it rather than test
    // with a width that halves evenly.
    return QString();
}

TEST(VNAPainter, DrawStringMovesOnlyForRightAndExactCentre)
{
    RecordingDevice dev(QSize(400, 300));
    VNAPainter painter(&dev);
    const QFontMetrics fm = painter.Painter().fontMetrics();
    const QString odd = OddWidthText(fm);
    ASSERT_FALSE(odd.isEmpty());
    const int w = fm.horizontalAdvance(odd);

    // For w = 7 the right-aligned text starts at 193 and the centred one at 200 - 3 = 197; y stays
    // 100 in each row.
    struct Row {
        Qt::AlignmentFlag align;
        int expectedX;
    } rows[] = {
        {Qt::AlignLeft, 200},        {Qt::AlignTop, 200},        {Qt::AlignHCenter, 200},
        {Qt::AlignVCenter, 200},     {Qt::AlignRight, 200 - w},  {Qt::AlignCenter, 200 - w / 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(int(r.align));
        dev.Clear();
        painter.DrawString(odd, QPoint(200, 100), r.align);
        ASSERT_EQ(dev.Ops().size(), 1);
        EXPECT_EQ(dev.Ops()[0].text, odd);
        EXPECT_EQ(dev.Ops()[0].pos, QPointF(r.expectedX, 100));
    }
}

TEST(VNAPainter, MarkerGlyphAndLabelUnderIdentityAndYUp)
{
    RecordingDevice dev(QSize(400, 300));
    VNAPainter painter(&dev);
    const QFontMetrics fm = painter.Painter().fontMetrics();
    const double h = fm.height();

    QTransform yUp;
    yUp.translate(50, 250);
    yUp.scale(2.0, -4.0); // 2 px per x unit, 4 px per y unit, y up

    struct Row {
        const char* name;
        QTransform transform;
        int label;
        QString text;
        int lift; // label baseline above the base's device y
    } rows[] = {
        {"identity 1", QTransform(), 1, "1", 1},   {"identity R", QTransform(), 16, "R", 0},
        {"identity BW", QTransform(), -1, "BW", 1}, {"y-up 1", yUp, 1, "1", 1},
        {"y-up R", yUp, 16, "R", 0},               {"y-up BW", yUp, -1, "BW", 1},
        {"y-up 0", yUp, 0, "0", 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        dev.Clear();
        painter.Painter().setTransform(r.transform);
        // Under yUp this point lands at device (40 * 2 + 50, 20 * -4 + 250) = (130, 170).
        const double x = 40.0, y = 20.0;
        painter.DrawMarker(r.label, x, y);
        EXPECT_EQ(painter.Painter().transform(), r.transform);

        const QVector<DrawOp> paths = dev.OfKind(DrawOp::Path);
        ASSERT_EQ(paths.size(), 1);
        EXPECT_EQ(paths[0].transform, r.transform);
        // Tip on the point, base one text height away, one text height wide, in device pixels.
        const QPainterPath device = r.transform.map(paths[0].path);
        // The checks below read elements 0 to 3 as tip, two base corners and tip again.
        ASSERT_GE(device.elementCount(), 4);
        const QPointF tip = r.transform.map(QPointF(x, y));
        const QPointF b1 = device.elementAt(1), b2 = device.elementAt(2);
        EXPECT_EQ(QPointF(device.elementAt(0)), tip);
        EXPECT_EQ(QPointF(device.elementAt(3)), tip);
        EXPECT_DOUBLE_EQ(b1.y(), b2.y());
        EXPECT_NEAR(std::abs(b1.x() - b2.x()), h, 1e-9);
        EXPECT_NEAR(std::abs(b1.y() - tip.y()), h, 1e-9);
        // Under y-up the base lies above the point on screen; under the identity below it.
        if (r.transform.m22() < 0)
            EXPECT_LT(b1.y(), tip.y());
        else
            EXPECT_GT(b1.y(), tip.y());

        const QVector<DrawOp> texts = dev.OfKind(DrawOp::Text);
        ASSERT_EQ(texts.size(), 1);
        EXPECT_EQ(texts[0].text, r.text);
        // The label is drawn in device pixels, so a flipped or stretched plot transform can't
        // mirror or distort it.
        EXPECT_TRUE(texts[0].transform.isIdentity());
        const QPointF base((b1.x() + b2.x()) / 2, b1.y());
        const int w = fm.horizontalAdvance(r.text);
        // The order of truncation matters: a base centre at x = 130 and w = 7 give int(131.0) - 3
        // = 128.
        EXPECT_EQ(texts[0].pos, QPointF(int(base.x() + 1.0) - w / 2, int(base.y() - r.lift)));
    }
}

TEST(VNAPainter, SetPenColorKeepsTheRestOfThePen)
{
    RecordingDevice dev(QSize(100, 100));
    VNAPainter painter(&dev);
    // Width, style and cosmetic flag differ from those of a default QPen, so a pen rebuilt from
    // the colour alone would fail here.
    QPen pen(QColor(1, 2, 3), 3.5, Qt::DashDotLine);
    pen.setCosmetic(true);
    painter.Painter().setPen(pen);
    painter.SetPenColor(QColor(200, 100, 50, 60));
    const QPen now = painter.Painter().pen();
    EXPECT_EQ(now.color(), QColor(200, 100, 50, 60));
    EXPECT_EQ(now.widthF(), 3.5);
    EXPECT_EQ(now.style(), Qt::DashDotLine);
    EXPECT_TRUE(now.isCosmetic());
}

TEST(VNAPainter, SweepArrowLinesUpAndDown)
{
    RecordingDevice dev(QSize(400, 300));
    VNAPainter painter(&dev);
    const double h = painter.Painter().fontMetrics().height();
    QTransform yUp;
    yUp.scale(2.0, -4.0);
    painter.Painter().setTransform(yUp);
    // One half and one quarter turn text height into plot units, at 2 px per x unit and 4 px per y
    // unit: h = 16 gives w = 8 and hy = 4.
    const double w = h / 2.0, hy = h / 4.0;
    for (bool up : {true, false}) {
        SCOPED_TRACE(up);
        dev.Clear();
        painter.DrawPartialSweepIndicator(10.0, 5.0, up);
        const QVector<DrawOp> ops = dev.OfKind(DrawOp::Lines);
        ASSERT_EQ(ops.size(), 1); // one drawLines call
        const double s = up ? hy : -hy;
        const QVector<QLineF> expected = {QLineF(10, 5, 10 - w / 3, 5 + s / 3), QLineF(10, 5, 10 + w / 3, 5 + s / 3),
                                          QLineF(10, 5, 10, 5 + s)};
        ASSERT_EQ(ops[0].lines.size(), 3);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(ops[0].lines[i].x2(), expected[i].x2(), 1e-12) << i;
            EXPECT_NEAR(ops[0].lines[i].y2(), expected[i].y2(), 1e-12) << i;
            EXPECT_EQ(ops[0].lines[i].p1(), QPointF(10, 5));
        }
        // On screen: up true puts the shaft above the tip.
        const QPointF tip = yUp.map(QPointF(10, 5)), end = yUp.map(ops[0].lines[2].p2());
        // With h = 16 and up true the shaft runs from device y -20 to -36, and the smaller y is
        // higher on screen.
        EXPECT_EQ(end.y() < tip.y(), up);
    }
}

TEST(VNAPainter, GlyphsNeedAScalingTransform)
{
    RecordingDevice dev(QSize(100, 100));
    VNAPainter painter(&dev);
    // Each matrix flattens one axis, so a size in pixels can't be converted to units of that axis.
    for (const QTransform& t : {QTransform::fromScale(0.0, 1.0), QTransform::fromScale(1.0, 0.0)}) {
        painter.Painter().setTransform(t);
        painter.DrawMarker(1, 5, 5);
        painter.DrawPartialSweepIndicator(5, 5, true);
    }
    EXPECT_TRUE(dev.Ops().isEmpty());
}

} // namespace
