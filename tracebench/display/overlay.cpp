/*
 * Fills the widget with its translucent colour, then lightens up to two rectangles over it.
 */
#include "overlay.h"

#include <QPainter>

namespace {

const QColor kLit(255, 255, 255, 150);

} // namespace

Overlay::Overlay(QWidget* parent, QColor color)
    : QWidget(parent)
    , color(color)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Overlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), color);
    if (showLocalRect)
        painter.fillRect(localRect, kLit);
    // Converted at paint time, so the screen corners hold wherever the overlay now lies.
    if (showScreenRect)
        painter.fillRect(QRect(mapFromGlobal(screenTopLeft), mapFromGlobal(screenBottomRight)), kLit);
}
