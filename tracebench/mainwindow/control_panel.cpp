/*
 * Frames a side panel with a hand-painted title strip above a scroll area that scrolls only
 * vertically. Since a panel wider than the viewport could not be scrolled into view, the scroll
 * area widens its own size hints to fit the panel, and the layout gets its width from them.
 */
#include "control_panel.h"

#include <QFont>

#include <algorithm>
#include <QFontMetrics>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "color_prefs.h"
#include "vna_painter.h"

namespace {
constexpr double kStripLineHeights = 1.6;
constexpr int kTitleIndent = 10;

// A panel taller than the window gets a vertical scroll bar, which takes its
// width from the viewport: reserve it in the hints, so the panel is never
// squeezed below its own minimum and cut at the right edge.
class PanelScrollArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

    QSize sizeHint() const override { return Widened(QScrollArea::sizeHint(), widget() ? widget()->sizeHint() : QSize()); }
    QSize minimumSizeHint() const override
    {
        return Widened(QScrollArea::minimumSizeHint(), widget() ? widget()->minimumSizeHint() : QSize());
    }

private:
    QSize Widened(QSize hint, QSize panel) const
    {
        // For a panel 200 wide, a frame of 1 and a bar of 16 this is 200 + 2 + 16 = 218: a hint of
        // 150 grows to 218, one of 300 stays.
        const int needed = panel.width() + 2 * frameWidth() + verticalScrollBar()->sizeHint().width();
        hint.setWidth(std::max(hint.width(), needed));
        return hint;
    }
};
} // namespace

TitleBar::TitleBar(const QString& title, QWidget* parent) : QWidget(parent), m_title(title)
{
    // The fixed vertical policy makes the hint's height binding, while the width, hinted as 0,
    // comes from the layout.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize TitleBar::sizeHint() const
{
    const QFontMetrics metrics{QFont()};
    // The cast drops the fraction: a line height of 16 gives 25.6, so 25 pixels.
    return QSize(0, static_cast<int>(kStripLineHeights * metrics.height()));
}

void TitleBar::paintEvent(QPaintEvent*)
{
    VNAPainter vp(this);
    QPainter& p = vp.Painter();
    p.fillRect(0, 0, width(), height(), ColorPrefs::Get()->accent);
    p.setPen(Qt::white);
    const QRect textRect(kTitleIndent, 0, width() - kTitleIndent, height());
    p.setClipRect(textRect);
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, m_title);
}

ControlPanel::ControlPanel(const QString& title, QWidget* panel, QWidget* parent)
    : QWidget(parent), m_titleBar(new TitleBar(title, this)), m_scrollArea(new PanelScrollArea(this))
{
    // Lets the panel be resized with the viewport; otherwise it would keep its own size whatever
    // the frame's width.
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setWidget(panel);
    auto* layout = new QVBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_titleBar);
    layout->addWidget(m_scrollArea);
    setLayout(layout);
}
