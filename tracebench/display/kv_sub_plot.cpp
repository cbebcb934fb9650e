/*
 * Frames one plot with a painted title bar and reports presses and releases, from which the plot
 * area makes a drag. The constructor takes the plot as a child and wires the close button;
 * resizing places both, and painting draws the bar and border around them. The title bar's height
 * is the shared measure for layout, painting and hit testing.
 */
#include "kv_sub_plot.h"

#include "kv_widgets.h"
#include "preferences.h"
#include "vna_plot.h"

#include <QFont>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

namespace {

struct TitleColours {
    QColor top;
    QColor bottom;
    QColor text;
};

TitleColours ColoursFor(KVStyleSheet style)
{
    if (style == KV_STYLE_DARK)
        return {QColor(57, 57, 57), QColor(90, 90, 90), Qt::white};
    return {QColor(207, 214, 229), QColor(228, 235, 252), Qt::black};
}

} // namespace

KVSubPlot::KVSubPlot(QWidget* plot, const QString& title, bool closable, QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags)
    , plot(plot)
    , title(title)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(MinimumSide, MinimumSide);
    // Makes the frame the plot's owner. Reparenting also hides the plot, and resizeEvent shows it
    // again.
    if (plot)
        plot->setParent(this);
    if (closable) {
        closeButton = new KVPushButton(QString(), this);
        closeButton->setProperty("iconButtonType", "close");
        const int h = TitleBarHeight();
        // For a bar 26 pixels high the button is 45 x 20, fractions cut off.
        closeButton->resize(static_cast<int>(1.75 * h), static_cast<int>(0.8 * h));
        connect(closeButton, &QPushButton::clicked, this, &KVSubPlot::aboutToClose);
    }
    if (auto* vnaPlot = qobject_cast<VNAPlot*>(plot)) {
        plotNumber = vnaPlot->GetPlotNumber();
        connect(vnaPlot, &VNAPlot::plotNumberChanged, this, &KVSubPlot::plotNumberChanged);
    }
}

int KVSubPlot::TitleBarHeight() const
{
    // Uses the application's default font rather than the frame's own, plus 10 pixels of padding.
    return QFontMetrics(QFont()).height() + 10;
}

QRect KVSubPlot::TitleBarRegion() const
{
    return QRect(0, 0, width() - 1, TitleBarHeight());
}

QRect KVSubPlot::PlotRegion() const
{
    // Leaves one pixel for the border at the left, right and bottom. A 200 x 150 frame with a
    // 26-pixel bar gives corners (1, 26) and (198, 148).
    return QRect(QPoint(1, TitleBarHeight()), QPoint(width() - 2, height() - 2));
}

void KVSubPlot::aboutToClose()
{
    // The plot's receivers delete the plot, and may close this frame too.
    QPointer<KVSubPlot> self(this);
    if (auto* vnaPlot = qobject_cast<VNAPlot*>(plot.data()))
        vnaPlot->aboutToDestroy();
    if (self)
        close();
}

void KVSubPlot::plotNumberChanged(int i)
{
    // Changes the painted number; the node ID stays as it was.
    plotNumber = i;
    update();
}

void KVSubPlot::paintEvent(QPaintEvent*)
{
    const KVStyleSheet style = Preferences::Get()->GetProgramStyle();
    const TitleColours colours = ColoursFor(style);
    QPainter painter(this);
    const QRect bar = TitleBarRegion();

    QLinearGradient gradient(0.5, 0, 0.5, 1);
    // Coordinates run from 0 to 1 across the painted shape, so the gradient spans the bar at every
    // size.
    gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
    gradient.setColorAt(0, colours.top);
    gradient.setColorAt(1, colours.bottom);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawRect(bar);

    painter.setPen(colours.text);
    painter.drawText(bar.adjusted(10, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("Plot %1").arg(plotNumber + 1));

    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    // The light frame is one pixel larger than the widget: only its top and
    // left edges show.
    if (style == KV_STYLE_DARK)
        painter.drawRect(QRect(0, 0, width() - 1, height() - 1));
    else
        painter.drawRect(QRect(0, 0, width(), height()));
}

void KVSubPlot::resizeEvent(QResizeEvent* event)
{
    // The guard reads null once the plot has been deleted elsewhere.
    if (plot) {
        plot->setGeometry(PlotRegion());
        plot->show();
        plot->update();
    }
    if (closeButton) {
        const QRect bar = TitleBarRegion();
        closeButton->move(bar.width() - closeButton->width() - 5, (bar.height() - closeButton->height()) / 2);
    }
    QWidget::resizeEvent(event);
}

void KVSubPlot::mousePressEvent(QMouseEvent* event)
{
    const QPoint local = event->localPos().toPoint();
    // Presses below the bar start no drag. The frame has taken the press, so Qt also delivers the
    // matching release to it, even when the cursor is over another pane by then.
    if (TitleBarRegion().contains(local))
        emit plotGrabbed(this, event->screenPos().toPoint());
}

void KVSubPlot::mouseReleaseEvent(QMouseEvent*)
{
    // Sent after presses outside the bar too; the area then finds no drag started and leaves the
    // tree alone.
    emit plotReleased(this);
}
