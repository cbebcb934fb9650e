#include "control_panel.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "color_prefs.h"
#include "vna_painter.h"

namespace {
constexpr double kStripLineHeights = 1.6;
constexpr int kTitleIndent = 10;
} // namespace

TitleBar::TitleBar(const QString& title, QWidget* parent) : QWidget(parent), m_title(title)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize TitleBar::sizeHint() const
{
    const QFontMetrics metrics{QFont()};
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
    : QWidget(parent), m_titleBar(new TitleBar(title, this)), m_scrollArea(new QScrollArea(this))
{
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setWidget(panel);
    auto* layout = new QVBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_titleBar);
    layout->addWidget(m_scrollArea);
    setLayout(layout);
}
