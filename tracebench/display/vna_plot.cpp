/*
 * Turns mouse, wheel, keyboard and menu input on a plot into signals. A press first tests the
 * header labels, then the graticule and the band to its left; it sets a drag flag that moves act
 * on and a release clears. Menu actions carry the trace's table index in their data, and the slots
 * read it back through sender(). The hit tests rely on m_plotTraces, m_graticule and
 * m_labelPositions matching what is on screen.
 */
#include "vna_plot.h"

#include "mutex_locker.h"
#include "vna_channel.h"
#include "vna_meas.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QVariantMap>
#include <QWheelEvent>

#include <utility>

namespace {

// Keys of the trace menu's action data.
const QString kIndexKey = QStringLiteral("Index");
// Each submenu stores the trace index together with one of these keys, and its slot must read the
// same pair.
const QString kMeasKey = QStringLiteral("Meas");
const QString kFormatKey = QStringLiteral("Format");
const QString kPlotKey = QStringLiteral("Plot");

// Both values are negative, so hit >= 0 alone means a label was found.
enum HeaderHitResult : int {
    HeaderNoLabel = -1,
    BelowHeader = -2,
};

} // namespace

// The tables, indices and mutex are kept as references, so their owner must outlive the plot.
VNAPlot::VNAPlot(QVector<VNAChannel*>& channels, QVector<VNATrace*>& traces, int& activeChannelIndex,
                 std::atomic<int>& activeTraceIndex, QVector<VNAPlot*>& plots, QMutex& traceMutex,
                 std::function<int()> visiblePlotCount, QWidget* parent)
    : QWidget(parent), m_visiblePlotCount(std::move(visiblePlotCount)), m_channels(channels),
      m_activeChannelIndex(activeChannelIndex), m_traces(traces), m_activeTraceIndex(activeTraceIndex),
      m_plots(plots), m_traceMutex(traceMutex)
{
    // Without a focus policy the arrow keys would not reach keyPressEvent.
    setFocusPolicy(Qt::ClickFocus);
    // Moves must arrive with no button held too, for the hover highlight and the cursor shapes.
    setAttribute(Qt::WA_MouseTracking);
}

void VNAPlot::SetPlotNumber(int n)
{
    m_plotNumber = n;
    emit plotNumberChanged(n);
}

void VNAPlot::SetTitle(const QString& t)
{
    m_title = t;
    update();
}

void VNAPlot::queryAndSetTitle()
{
    bool ok = false;
    // Cancel also returns an empty string; only ok tells it from an accepted empty title, which
    // clears the old one.
    const QString t =
        QInputDialog::getText(this, tr("Plot Title"), tr("Enter plot title"), QLineEdit::Normal, m_title, &ok);
    if (ok)
        SetTitle(t);
}

void VNAPlot::clearTitle() { SetTitle(QString()); }

void VNAPlot::aboutToDestroy()
{
    // The receiver may delete this plot: nothing of it is touched afterwards.
    emit plotClosing(m_plotNumber);
}

// A null table entry and an index out of range both give null, so callers need one test.
VNATrace* VNAPlot::TraceAt(int t) const { return t >= 0 && t < m_traces.size() ? m_traces[t] : nullptr; }

VNAChannel* VNAPlot::ChannelOf(const VNATrace& trace) const
{
    // The channel number comes from state files and remote control unchecked.
    return trace.Channel >= 0 && trace.Channel < m_channels.size() ? m_channels[trace.Channel] : nullptr;
}

int VNAPlot::HeaderHit(QPoint p) const
{
    const int n = m_plotTraces.size();
    // Labels stand two to a row: 5 traces give 3 rows. No traces still give 1 row, because -1 / 2
    // truncates to 0, and a point there ends as HeaderNoLabel.
    const int rows = (n - 1) / 2 + 1;
    const int h = QFontMetrics(QFont()).height();
    if (h <= 0 || h * rows <= p.y())
        return BelowHeader;
    // With rows 16 high and a width of 400, the point (250, 20) is in row 1, right half, which is
    // position 3. With only 3 traces that place is empty.
    const int index = 2 * (p.y() / h) + (p.x() > width() / 2 ? 1 : 0);
    return index >= 0 && index < n ? index : HeaderNoLabel;
}

int VNAPlot::TargetTrace() const
{
    if (m_plotTraces.isEmpty())
        return -1;
    // Loaded once, so the index tested is the index returned even if another thread changes it in
    // between.
    const int active = m_activeTraceIndex.load();
    return m_plotTraces.contains(active) ? active : m_plotTraces.first();
}

QRect VNAPlot::LeftBand() const
{
    const int top = int(m_graticule.y());
    // QRect's corner points are inclusive, hence the -1: a graticule at (60, 40) sized 300 x 200
    // gives x 0 to 59 and y 40 to 239.
    return QRect(QPoint(0, top), QPoint(int(m_graticule.x()) - 1, top + int(m_graticule.height()) - 1));
}

void VNAPlot::mousePressEvent(QMouseEvent* event)
{
    const Qt::MouseButton button = event->button();
    if ((button != Qt::LeftButton && button != Qt::RightButton) || m_plotTraces.isEmpty())
        return;
    const QPoint p = event->pos();
    const int hit = HeaderHit(p);
    // A header press with either button ends here, so it never starts a drag.
    if (hit != BelowHeader) {
        if (hit >= 0)
            emit selectedTraceChanged(m_plotTraces[hit]);
        return;
    }
    if (event->buttons() == Qt::RightButton)
        return;
    // An empty graticule contains no point, so the division below never has a zero width. With x
    // at 60 and a width of 300, a press at 135 sends 0.25.
    if (m_graticule.contains(QPointF(p))) {
        m_markerDragging = true;
        emit markerPlaced(m_selectedTrace, (p.x() - m_graticule.x()) / m_graticule.width());
    }
    if (LeftBand().contains(p)) {
        m_refDragging = true;
        m_refDragY = p.y();
    }
    // The active trace may be shown on another plot; pressing here asks for this plot's selected
    // trace instead.
    if (m_selectedTrace != m_activeTraceIndex.load())
        emit selectedTraceChanged(m_selectedTrace);
}

void VNAPlot::mouseReleaseEvent(QMouseEvent*)
{
    // The button is not looked at: releasing any of them ends both drags.
    m_markerDragging = false;
    m_refDragging = false;
}

void VNAPlot::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p = event->pos();
    // The drag goes on outside the graticule, so the ratio can fall below 0 or exceed 1.
    if (m_markerDragging && m_graticule.width() > 0.0)
        emit markerPlaced(m_selectedTrace, (p.x() - m_graticule.x()) / m_graticule.width());
    if (m_refDragging) {
        // One step is a tenth of the height; under 10 pixels it truncates to 0 and must not be
        // divided by.
        const int d = int(m_graticule.height() / 10);
        if (d != 0) {
            const int steps = (p.y() - m_refDragY) / d;
            if (steps != 0) {
                // The start moves by whole steps only, so the remainder counts toward the next
                // one. With d = 20, a drag from 100 to 147 gives 2 steps, raises the reference by
                // 2 * Div and leaves the start at 140.
                m_refDragY += steps * d;
                // The result is carried out of the locked block so that the signal is emitted
                // after the mutex is released; a directly connected receiver that locks it would
                // otherwise block.
                bool found = false;
                double newRef = 0.0;
                {
                    MutexLocker lock(m_traceMutex);
                    if (const VNATrace* trace = TraceAt(m_selectedTrace)) {
                        const VNATraceScale& scale = trace->CurrentScale();
                        newRef = steps * scale.Div + scale.Ref;
                        found = true;
                    }
                }
                if (found)
                    emit traceRefChanged(m_selectedTrace, newRef);
            }
        }
    }

    // The band's cursor is set first so that a header hit below can replace it.
    setCursor(LeftBand().contains(p) ? Qt::SizeVerCursor : Qt::ArrowCursor);
    const int before = m_hoverTrace;
    const int hit = HeaderHit(p);
    if (hit >= 0) {
        m_hoverTrace = m_plotTraces[hit];
        setCursor(Qt::PointingHandCursor);
    } else {
        m_hoverTrace = -1;
    }
    // Moves arrive constantly, so a repaint is requested only when the highlighted label changes.
    if (m_hoverTrace != before)
        update();
}

void VNAPlot::leaveEvent(QEvent* event)
{
    // The highlight goes with the next repaint.
    m_hoverTrace = -1;
    QWidget::leaveEvent(event);
}

void VNAPlot::wheelEvent(QWheelEvent* event)
{
    const int target = TargetTrace();
    if (target < 0)
        return;
    // Only the sign of the delta counts: one event sends one signal, with left true for a negative
    // delta.
    emit moveMarker(target, event->angleDelta().y() < 0);
}

void VNAPlot::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (key != Qt::Key_Left && key != Qt::Key_Right) {
        // The base class ignores the key, which lets the parent widget have it.
        QWidget::keyPressEvent(event);
        return;
    }
    const int target = TargetTrace();
    if (target >= 0)
        emit moveMarker(target, key == Qt::Key_Left);
}

// ---------------------------------------------------------------------------
// Context menus

void VNAPlot::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = nullptr;
    // Kept apart from menu: a label whose trace is gone yields no menu, and the plot menu must not
    // open in its place.
    bool onLabel = false;
    for (const TraceLabelPos& label : qAsConst(m_labelPositions)) {
        if (label.rect.contains(event->pos())) {
            onLabel = true;
            menu = BuildTraceMenu(label.trace);
            break;
        }
    }
    if (!onLabel)
        menu = BuildPlotMenu();
    if (!menu)
        return;
    // exec() returns after the menu has closed and the chosen slot has read its action's data, so
    // the deletion comes last.
    menu->exec(event->globalPos());
    delete menu;
}

QMenu* VNAPlot::BuildPlotMenu()
{
    auto* menu = new QMenu(this);
    menu->addAction(tr("Set Title"), this, &VNAPlot::queryAndSetTitle);
    menu->addAction(tr("Clear Title"), this, &VNAPlot::clearTitle);
    menu->addSeparator();
    menu->addAction(tr("Auto Scale All"), this, &VNAPlot::traceAutoScaleAll);
    menu->addSeparator();
    // This connects the action straight to a signal, with no slot between.
    menu->addAction(tr("Disable Markers On Channel"), this, &VNAPlot::markerDisableAllOnChannel);
    return menu;
}

QMenu* VNAPlot::BuildTraceMenu(int t)
{
    const VNATrace* trace = TraceAt(t);
    if (!trace)
        return nullptr;
    auto* menu = new QMenu(this);

    QMenu* meas = menu->addMenu(tr("Meas"));
    for (VNATraceMeas m : gTraceMeasList) {
        QAction* a = meas->addAction(QString::fromLatin1(VNATraceMeasToStr(m)), this, &VNAPlot::traceMeasSelected);
        a->setCheckable(true);
        a->setChecked(m == trace->Meas);
        // The enum is stored as an int because the slot reads it with toInt() and casts it back.
        a->setData(QVariantMap{{kIndexKey, t}, {kMeasKey, int(m)}});
    }
    QMenu* format = menu->addMenu(tr("Format"));
    for (VNATraceFormat f : gTraceFormatList) {
        QAction* a =
            format->addAction(QString::fromLatin1(VNATraceFormatToTruncStr(f)), this, &VNAPlot::traceFormatSelected);
        a->setCheckable(true);
        a->setChecked(f == trace->Format);
        a->setData(QVariantMap{{kIndexKey, t}, {kFormatKey, int(f)}});
    }
    menu->addSeparator();
    QMenu* plot = menu->addMenu(tr("Plot"));
    for (int n = 0; n < m_plots.size(); ++n) {
        // Empty places are skipped without renumbering: the plot at index 2 is shown as "3" and
        // stores 2.
        if (!m_plots[n])
            continue;
        QAction* a = plot->addAction(QString::asprintf("%d", n + 1), this, &VNAPlot::tracePlotSelected);
        a->setCheckable(true);
        a->setChecked(n == trace->Plot);
        a->setData(QVariantMap{{kIndexKey, t}, {kPlotKey, n}});
    }
    menu->addSeparator();
    // These actions carry the bare index, not a map, as SenderIndex() expects.
    auto add = [&](const QString& text, void (VNAPlot::*slot)()) { menu->addAction(text, this, slot)->setData(t); };
    add(tr("Auto Scale"), &VNAPlot::traceAutoScaleSelected);
    menu->addSeparator();
    add(tr("Add Marker"), &VNAPlot::traceAddMarkerSelected);
    add(tr("Marker Peak"), &VNAPlot::traceMarkerPeakSelected);
    add(tr("Marker Min"), &VNAPlot::traceMarkerMinSelected);
    add(tr("Disable Markers on Trace"), &VNAPlot::traceMarkerDisableAll);
    menu->addSeparator();
    add(tr("Export Trace"), &VNAPlot::traceExportSelected);
    menu->addSeparator();
    add(tr("Delete Trace"), &VNAPlot::traceDeleteSelected);
    return menu;
}

int VNAPlot::SenderIndex() const
{
    const auto* action = qobject_cast<const QAction*>(sender());
    bool ok = false;
    // ok separates a real index 0 from data that is no number, which toInt() also returns as 0.
    const int t = action ? action->data().toInt(&ok) : -1;
    return ok ? t : -1;
}

QVariantMap VNAPlot::SenderMap() const
{
    const auto* action = qobject_cast<const QAction*>(sender());
    return action ? action->data().toMap() : QVariantMap();
}

void VNAPlot::traceMeasSelected()
{
    const QVariantMap m = SenderMap();
    // Without this test an empty map would read as trace 0 with value 0.
    if (m.contains(kIndexKey))
        emit setTraceMeas(m.value(kIndexKey).toInt(), VNATraceMeas(m.value(kMeasKey).toInt()));
}

void VNAPlot::traceFormatSelected()
{
    const QVariantMap m = SenderMap();
    if (m.contains(kIndexKey))
        emit setTraceFormat(m.value(kIndexKey).toInt(), VNATraceFormat(m.value(kFormatKey).toInt()));
}

void VNAPlot::tracePlotSelected()
{
    const QVariantMap m = SenderMap();
    if (m.contains(kIndexKey))
        emit setTracePlot(m.value(kIndexKey).toInt(), m.value(kPlotKey).toInt());
}

void VNAPlot::traceAutoScaleSelected() { emit autoScaleTrace(SenderIndex()); }

void VNAPlot::traceAddMarkerSelected() { emit addMarker(SenderIndex()); }

void VNAPlot::traceExportSelected() { emit exportTrace(SenderIndex()); }

void VNAPlot::traceDeleteSelected() { emit deleteTrace(SenderIndex()); }

void VNAPlot::traceMarkerPeakSelected()
{
    const int t = SenderIndex();
    // The index is looked up afresh because the table may have changed while the menu was open.
    if (const VNATrace* trace = TraceAt(t))
        emit markerPeakMax(t, trace->GetActiveMarkerIndex());
}

void VNAPlot::traceMarkerMinSelected()
{
    const int t = SenderIndex();
    if (const VNATrace* trace = TraceAt(t))
        emit markerPeakMin(t, trace->GetActiveMarkerIndex());
}

void VNAPlot::traceMarkerDisableAll()
{
    const int t = SenderIndex();
    if (TraceAt(t))
        emit markerDisableAllOnTrace(t);
}

void VNAPlot::traceAutoScaleAll()
{
    for (VNATrace* trace : qAsConst(m_traces))
        if (trace && trace->Plot == m_plotNumber)
            emit autoScaleTrace(trace);
}
