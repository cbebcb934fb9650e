/*
 * Draws baseline text and two small glyphs through one QPainter. The glyphs are placed in the
 * current coordinates, so GlyphSize first turns the font height into those units, and a transform
 * it rejects leaves them undrawn. DrawMarker outlines its triangle under the caller's transform,
 * switches to device pixels for the label and then puts the transform back.
 */
#include "vna_painter.h"

#include <QFontMetrics>
#include <QLineF>
#include <QPainterPath>
#include <QTransform>

#include <cmath>
#include <limits>

VNAPainter::VNAPainter(QPaintDevice* device) : m_painter(device) {}

void VNAPainter::LoadIdentity() { m_painter.setTransform(QTransform()); }

int VNAPainter::FontHeight() const { return m_painter.fontMetrics().height(); }

int VNAPainter::Ascent() const { return m_painter.fontMetrics().ascent(); }

int VNAPainter::FontDescent() const { return m_painter.fontMetrics().descent(); }

void VNAPainter::SetPenColor(const QColor& color)
{
    QPen pen = m_painter.pen();
    pen.setColor(color);
    m_painter.setPen(pen);
}

void VNAPainter::DrawString(const QString& text, int x, int y, Qt::AlignmentFlag align)
{
    // Equality on purpose: only these two exact values move the text.
    if (align == Qt::AlignRight)
        x -= m_painter.fontMetrics().horizontalAdvance(text);
    else if (align == Qt::AlignCenter)
        x -= m_painter.fontMetrics().horizontalAdvance(text) / 2;
    m_painter.drawText(QPointF(x, y), text);
}

void VNAPainter::DrawString(const QString& text, QPoint p, Qt::AlignmentFlag align)
{
    DrawString(text, p.x(), p.y(), align);
}

bool VNAPainter::GlyphSize(double& w, double& hy) const
{
    const QTransform& t = m_painter.transform();
    const double m11 = t.m11();
    const double m22 = t.m22();
    // Both factors are divisors below; a rotation by 90 degrees, for one, makes them zero.
    if (m11 == 0.0 || m22 == 0.0 || !std::isfinite(m11) || !std::isfinite(m22))
        return false;
    // With a font height of 16 and scales of 400 and -50, w is 0.04 and hy is 0.32. hy loses its
    // sign, so y + hy lies above the point when y grows upward.
    const double h = FontHeight();
    w = h / m11;
    hy = std::fabs(h / m22);
    return std::isfinite(w) && std::isfinite(hy);
}

namespace {

// A device coordinate that truncates to an int without overflow.
bool FitsInt(double v)
{
    // Half the int range leaves room for the one-pixel shifts and the text width subtracted later.
    return std::isfinite(v) && std::fabs(v) < double(std::numeric_limits<int>::max() / 2);
}

} // namespace

void VNAPainter::DrawMarker(int label, double x, double y)
{
    double w = 0.0;
    double hy = 0.0;
    if (!GlyphSize(w, hy))
        return;
    QPainterPath path(QPointF(x, y));
    path.lineTo(x + w / 2, y + hy);
    path.lineTo(x - w / 2, y + hy);
    path.lineTo(x, y);
    m_painter.drawPath(path);

    // This must be a copy, as a reference would show the identity set next.
    const QTransform saved = m_painter.transform();
    LoadIdentity();
    QString text;
    if (label == ReferenceMarkerLabel)
        text = QStringLiteral("R");
    else if (label == BandwidthPointLabel)
        text = QStringLiteral("BW");
    else
        text = QString::number(label);
    // The middle of the base is mapped with the saved transform because the painter no longer
    // holds it.
    const QPointF anchor = saved.map(QPointF(x, y + hy));
    // Numbers and "BW" sit one pixel higher than "R".
    const double lift = label == ReferenceMarkerLabel ? 0.0 : 1.0;
    if (FitsInt(anchor.x()) && FitsInt(anchor.y()))
        DrawString(text, int(anchor.x() + 1.0), int(anchor.y() - lift), Qt::AlignCenter);
    m_painter.setTransform(saved);
}

void VNAPainter::DrawPartialSweepIndicator(double x, double y, bool up)
{
    double w = 0.0;
    double hy = 0.0;
    if (!GlyphSize(w, hy))
        return;
    // Flipping the sign turns shaft and head together, since both are offsets from the tip.
    if (!up)
        hy = -hy;
    const QLineF lines[3] = {
        QLineF(x, y, x - w / 3, y + hy / 3),
        QLineF(x, y, x + w / 3, y + hy / 3),
        QLineF(x, y, x, y + hy),
    };
    m_painter.drawLines(lines, 3);
}
