/*
 * A QPainter opened on the device is served by its engine, whose draw callbacks append one entry
 * per call to a list in drawing order. The pen, brush, transform and flags of an entry are read
 * from the active painter at that moment. The device then answers queries by kind or by text. The
 * list keeps growing over successive paints until it is cleared, so a test that compares two
 * paints clears it in between.
 */
#pragma once
// A paint device that records what is drawn on it instead of drawing:
// texts with their baseline start, lines, polylines, paths, rectangles and
// ellipses, each with the pen, brush and transform in force. Coordinates are
// as given to QPainter (before the transform).

#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QTextItem>
#include <QTransform>
#include <QVector>

#include <functional>
#include <memory>
#include <utility>

// Only the geometry fields that belong to the kind are filled; the rest keep their defaults. Pen,
// brush, transform and the two flags are set for all kinds, provided a painter was active.
struct DrawOp {
    enum Kind { Text, Lines, Polyline, Polygon, Path, Rects, Ellipse };
    Kind kind = Text;
    QString text;
    QPointF pos;
    QVector<QLineF> lines;
    QVector<QPointF> points;
    QPainterPath path;
    QVector<QRectF> rects;
    QRectF ellipse;
    QPen pen;
    QBrush brush;
    QTransform transform;
    bool clipping = false;
    bool antialiased = false;
};

class RecordingEngine : public QPaintEngine {
public:
    // Claiming all features keeps QPainter from emulating some of them, which would hand over
    // already transformed or converted shapes instead of the calls as they were made.
    RecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }

    // Each recorded drawing reads the state from the painter at work.
    void updateState(const QPaintEngineState&) override {}

    void drawTextItem(const QPointF& p, const QTextItem& item) override
    {
        DrawOp op = Op(DrawOp::Text);
        op.text = item.text();
        op.pos = p;
        ops.append(op);
    }
    // A batch of n lines becomes one entry, so count the lines inside entries rather than the
    // entries. Calls with integer coordinates arrive here too, because Qt's base class converts
    // them and forwards; the same holds for polygons, rectangles and ellipses.
    void drawLines(const QLineF* lines, int n) override
    {
        DrawOp op = Op(DrawOp::Lines);
        for (int i = 0; i < n; ++i)
            op.lines.append(lines[i]);
        ops.append(op);
    }
    void drawPolygon(const QPointF* points, int n, PolygonDrawMode mode) override
    {
        // Only the open polyline is told apart; the closed modes all become Polygon and their fill
        // rule is not kept.
        DrawOp op = Op(mode == PolylineMode ? DrawOp::Polyline : DrawOp::Polygon);
        for (int i = 0; i < n; ++i)
            op.points.append(points[i]);
        ops.append(op);
    }
    void drawPath(const QPainterPath& path) override
    {
        DrawOp op = Op(DrawOp::Path);
        op.path = path;
        ops.append(op);
    }
    void drawRects(const QRectF* rects, int n) override
    {
        DrawOp op = Op(DrawOp::Rects);
        for (int i = 0; i < n; ++i)
            op.rects.append(rects[i]);
        ops.append(op);
    }
    void drawEllipse(const QRectF& r) override
    {
        DrawOp op = Op(DrawOp::Ellipse);
        op.ellipse = r;
        ops.append(op);
    }
    // Pixmaps leave no entry and do not trigger onDraw, so content painted from a cached pixmap is
    // invisible to the queries. The override must exist because the base function is pure virtual.
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}

    QVector<DrawOp> ops;
    // Called at every drawing, before it is recorded.
    std::function<void()> onDraw;

private:
    // Runs the hook first, then takes the painter's state. The caller appends the entry
    // afterwards, so the hook sees the list without the drawing in progress.
    DrawOp Op(DrawOp::Kind kind) const
    {
        if (onDraw)
            onDraw();
        DrawOp op;
        op.kind = kind;
        // Without an active painter the state fields simply stay at their defaults.
        if (const QPainter* p = painter()) {
            op.pen = p->pen();
            op.brush = p->brush();
            op.transform = p->transform();
            op.clipping = p->hasClipping();
            op.antialiased = p->testRenderHint(QPainter::Antialiasing);
        }
        return op;
    }
};

class RecordingDevice : public QPaintDevice {
public:
    explicit RecordingDevice(QSize size) : m_like(size, QImage::Format_ARGB32_Premultiplied) {}

    // Returns the same engine for each paint, which is what lets the entries accumulate. The
    // engine is mutable because Qt declares this function const but expects a modifiable engine.
    QPaintEngine* paintEngine() const override { return &m_engine; }
    void OnDraw(std::function<void()> f) { m_engine.onDraw = std::move(f); }
    const QVector<DrawOp>& Ops() const { return m_engine.ops; }
    void Clear() { m_engine.ops.clear(); }

    // Returns copies, which stay valid after Clear or further painting.
    QVector<DrawOp> OfKind(DrawOp::Kind kind) const
    {
        QVector<DrawOp> out;
        for (const DrawOp& op : m_engine.ops)
            if (op.kind == kind)
                out.append(op);
        return out;
    }
    QStringList Texts() const
    {
        QStringList out;
        for (const DrawOp& op : m_engine.ops)
            if (op.kind == DrawOp::Text)
                out.append(op.text);
        return out;
    }
    // The first text op with exactly this text; null pointer when none.
    const DrawOp* FindText(const QString& text) const
    {
        // The result points into the list itself, so it must not be used after Clear or after more
        // drawing.
        for (const DrawOp& op : m_engine.ops)
            if (op.kind == DrawOp::Text && op.text == text)
                return &op;
        return nullptr;
    }

protected:
    // Measures like an image of the same size, so fonts resolve as on screen.
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth: return m_like.width();
        case PdmHeight: return m_like.height();
        case PdmWidthMM: return m_like.widthMM();
        case PdmHeightMM: return m_like.heightMM();
        case PdmDpiX: return m_like.logicalDpiX();
        case PdmDpiY: return m_like.logicalDpiY();
        case PdmPhysicalDpiX: return m_like.physicalDpiX();
        case PdmPhysicalDpiY: return m_like.physicalDpiY();
        case PdmDepth: return 32;
        case PdmNumColors: return 0xffffff;
        case PdmDevicePixelRatio: return 1;
        // Qt asks for the ratio as a scaled integer here; returning the scale itself means a ratio
        // of exactly 1.
        case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
        default: return QPaintDevice::metric(m);
        }
    }

private:
    // Never painted on; it only supplies size and resolution.
    QImage m_like;
    mutable RecordingEngine m_engine;
};
