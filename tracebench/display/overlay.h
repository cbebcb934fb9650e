#pragma once
// A translucent layer the plot area lays over its plots while a plot is
// dragged. It has no background of its own and lets the mouse through to
// the widgets below. GUI thread only.

#include <QColor>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QWidget>

class Overlay : public QWidget {
public:
    Overlay(QWidget* parent, QColor color);

    // Screen rectangles recorded at the start of a drag (the area's
    // snapshot overlay only); not painted.
    QList<QRect> snapshotRects;
    // A rectangle in the overlay's own coordinates, lit when the flag is set.
    bool showLocalRect = false;
    QRect localRect;
    // A rectangle given by its screen corners, lit when the flag is set.
    bool showScreenRect = false;
    QPoint screenTopLeft;
    QPoint screenBottomRight;
    QColor color;

protected:
    void paintEvent(QPaintEvent* event) override;
};
