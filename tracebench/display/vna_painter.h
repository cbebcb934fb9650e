#pragma once
// The drawing helper of one paint pass: a QPainter plus baseline text with a
// simple horizontal alignment, the font measures, a colour-only pen change,
// a return to device pixels, the marker glyph and the sweep-position arrow.
// The glyph and the arrow are drawn in the painter's current coordinates but
// sized in device pixels from the font, so they look alike at every zoom.
// GUI thread only, inside a paint event.

#include <QColor>
#include <QPainter>
#include <QPoint>
#include <QString>

class QPaintDevice;

class VNAPainter {
public:
    // Label codes of DrawMarker besides the marker numbers 1 to 15.
    enum MarkerLabel : int {
        ReferenceMarkerLabel = 16,
        BandwidthPointLabel = -1,
    };

    VNAPainter() = default;
    explicit VNAPainter(QPaintDevice* device);
    VNAPainter(const VNAPainter&) = delete;
    VNAPainter& operator=(const VNAPainter&) = delete;

    QPainter& Painter() { return m_painter; }

    // Replaces the transform with the identity.
    void LoadIdentity();

    int FontHeight() const;
    int Ascent() const;
    int FontDescent() const;

    // Only the colour of the current pen changes.
    void SetPenColor(const QColor& color);

    // Baseline text at (x, y). Qt::AlignRight ends it at x, Qt::AlignCenter
    // centres it on x (half the width, toward zero); any other value,
    // Qt::AlignHCenter alone included, starts it at x.
    void DrawString(const QString& text, int x, int y, Qt::AlignmentFlag align);
    void DrawString(const QString& text, QPoint p, Qt::AlignmentFlag align);

    // Hollow triangle one text height tall whose tip is the data point
    // (x, y), labelled at its base with the number, "R" (16) or "BW" (-1).
    // The transform is left as it was. Nothing is drawn under a transform
    // that does not scale both axes.
    void DrawMarker(int label, double x, double y);

    // Three-line arrow with its tip at (x, y) and a shaft one text height
    // long, above the point when up is true (under a y-up transform).
    void DrawPartialSweepIndicator(double x, double y, bool up);

private:
    // The glyph's size in the current coordinates; false when the transform
    // has no usable scale.
    bool GlyphSize(double& w, double& hy) const;

    QPainter m_painter;
};
