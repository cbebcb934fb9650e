/*
 * Keeps plot frames in a tree of splitters and lets the user rearrange them by dragging title
 * bars. CreateSubPlot lists a frame in subPlots, and a separate step places it in the tree under
 * root; the list supplies drop-target positions, the tree the layout. A press arms a drag, mouse
 * moves choose a drop zone and highlight it, and the release restructures the tree. Moving frames
 * can leave empty or single-child splitters, which AdoptPrunedRoot clears, so root may be another
 * object afterwards. Layouts are saved and rebuilt by node IDs.
 */
#include "multi_plot_splitter_area.h"

#include "application_settings.h"
#include "kv_sub_plot.h"
#include "overlay.h"
#include "vna_plot.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPalette>
#include <QSet>
#include <QVBoxLayout>
#include <QVector>

#include <algorithm>
#include <cmath>

namespace {

const QString kAreaArray = QStringLiteral("PlotSplitterArea");
const QString kIdKey = QStringLiteral("ID");

// The drop zones: a margin of a twentieth of the area on each side, and a
// band a tenth of the area's height thick along the edges.
constexpr double kEdgeMargin = 0.05;
constexpr double kBandThickness = 0.1;
// A title-bar press becomes a drag only beyond this Manhattan distance.
constexpr int kDragThreshold = 2;

QRect ScreenRect(const QWidget* w)
{
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

} // namespace

KVMultiPlotSplitterArea::KVMultiPlotSplitterArea(QWidget* parent)
    : QWidget(parent)
{
    setAutoFillBackground(true);
    setPalette(QPalette(QColor(Qt::white)));

    dimOverlay = new Overlay(this, QColor(0, 0, 0, 100));
    ghostOverlay = new Overlay(this, QColor(207, 214, 229, 100));
    snapshotOverlay = new Overlay(this, QColor(0, 0, 0, 0));
    highlightOverlay = new Overlay(this, QColor(255, 255, 255, 150));
    for (Overlay* o : {dimOverlay, ghostOverlay, snapshotOverlay, highlightOverlay})
        o->hide();

    ResetTree();
}

// The plot must not be null, as its number becomes the frame's ID. The frame is a plain child of
// the area until it is added to the tree.
KVSubPlot* KVMultiPlotSplitterArea::CreateSubPlot(VNAPlot* plot, const QString& title, bool closable)
{
    auto* sub = new KVSubPlot(plot, title, closable, this);
    sub->id = plot->GetPlotNumber();
    connect(sub, &KVSubPlot::plotGrabbed, this, &KVMultiPlotSplitterArea::subPlotGrabbed, Qt::DirectConnection);
    connect(sub, &KVSubPlot::plotReleased, this, &KVMultiPlotSplitterArea::subPlotReleased, Qt::DirectConnection);
    // The list is cleaned once the deleting code has returned.
    connect(sub, &QObject::destroyed, this, &KVMultiPlotSplitterArea::clearClosedPlots, Qt::QueuedConnection);
    subPlots.append(sub);
    return sub;
}

void KVMultiPlotSplitterArea::AddPlotToLargest(KVSubPlot* sub)
{
    root->AddToLargest(sub, nextId);
    // Lets the pending layout run, so that the next call measures real pane sizes when it looks
    // for the largest leaf. Queued slots such as clearClosedPlots may run here too.
    QCoreApplication::processEvents();
}

void KVMultiPlotSplitterArea::ClosePlot(QWidget* plot)
{
    for (KVSubPlot* sub : Plots()) {
        if (sub->plot == plot) {
            sub->aboutToClose();
            // Returns at once, because closing may already have deleted the frame.
            return;
        }
    }
}

void KVMultiPlotSplitterArea::ClearPlots()
{
    subPlots.clear();
    // Reset before ResetTree, so that the new root gets FirstSplitterId.
    nextId = FirstSplitterId;
    ResetTree();
}

// Installs tree as the root without deleting the previous one, which stays the caller's to handle.
// The old layout goes first because a widget can have one layout at a time; deleting it does not
// delete the widgets it managed.
void KVMultiPlotSplitterArea::SetTree(KVSplitterTree* tree)
{
    root = tree;
    delete m_layout;
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->addWidget(root);
}

void KVMultiPlotSplitterArea::ResetTree()
{
    // Takes the frames still in the tree with it, since splitters own their children.
    delete root;
    root = nullptr;
    SetTree(DefineSplit(Qt::Horizontal, this));
}

KVSplitterTree* KVMultiPlotSplitterArea::DefineSplit(Qt::Orientation orientation, QWidget* parent)
{
    auto* node = new KVSplitterTree(orientation, parent);
    node->id = nextId++;
    return node;
}

// One step is enough: after Prune a remaining child splitter has at least two children, so it
// cannot need replacing in turn.
void KVMultiPlotSplitterArea::AdoptPrunedRoot()
{
    KVSplitterTree* pruned = root->Prune();
    if (pruned == root)
        return;
    KVSplitterTree* old = root;
    SetTree(pruned); // takes pruned out of the old root
    // Tested after SetTree, which has reparented the pruned child and so taken it out of the old
    // root's count.
    if (old->count() == 0)
        delete old;
}

void KVMultiPlotSplitterArea::PruneTree()
{
    AdoptPrunedRoot();
}

void KVMultiPlotSplitterArea::EqualizeTree()
{
    // Pruned first, because Equalize gives up on a splitter without children.
    AdoptPrunedRoot();
    root->Equalize();
}

void KVMultiPlotSplitterArea::MaximizeTree()
{
    // Sets the size directly instead of waiting for the layout, so that pane sizes applied next
    // refer to the full area.
    root->resize(size());
}

QList<KVSubPlot*> KVMultiPlotSplitterArea::Plots() const
{
    QList<KVSubPlot*> live;
    for (const QPointer<KVSubPlot>& sub : subPlots)
        if (sub)
            live << sub.data();
    return live;
}

QList<QWidget*> KVMultiPlotSplitterArea::Widgets() const
{
    QList<QWidget*> plots;
    // An entry is null when the plot has been deleted but its frame still lives.
    for (KVSubPlot* sub : Plots())
        plots << sub->plot.data();
    return plots;
}

void KVMultiPlotSplitterArea::clearClosedPlots()
{
    // Guards of deleted frames compare equal to a null one, so a single call removes them all, and
    // later queued calls find nothing more to remove.
    subPlots.removeAll(QPointer<KVSubPlot>());
    AdoptPrunedRoot();
}

// Arranges the frames in rows of a near-square grid, in list order. Five give s = 2.24, so 3 rows
// of up to 2 columns: 2, 2 and 1. Seven give 3 rows of up to 3: 3, 3 and 1. Two are set apart,
// since the formula would stack them instead of placing them side by side.
void KVMultiPlotSplitterArea::FitPlots()
{
    const int n = subPlots.size();
    if (n == 0)
        return;
    int rows = 1;
    int columns = 2;
    if (n != 2) {
        const double s = std::sqrt(static_cast<double>(n));
        rows = static_cast<int>(std::ceil(s));
        columns = static_cast<int>(s + 0.5);
    }
    root->setOrientation(rows >= 2 ? Qt::Vertical : Qt::Horizontal);
    if (rows == 1)
        root->id = nextId++;
    for (int r = 0; r < rows; ++r) {
        // With a single row the root itself holds the frames, which avoids a needless level.
        KVSplitterTree* row = rows == 1 ? root : DefineSplit(Qt::Horizontal, this);
        for (int i = r * columns; i < std::min(n, r * columns + columns); ++i)
            if (KVSubPlot* sub = subPlots[i])
                row->addWidget(sub);
        if (row != root)
            root->addWidget(row);
    }
    EqualizeTree();
}

// Writes two arrays: the IDs of the live frames, and the splitter tree under the same prefix.
// Loading needs the first to tell plot IDs from splitter IDs.
void KVMultiPlotSplitterArea::SaveLayout(ApplicationSettings& settings)
{
    settings.Remove(kAreaArray);
    const QList<KVSubPlot*> plots = Plots();
    settings.BeginWriteArray(kAreaArray, plots.size());
    for (int i = 0; i < plots.size(); ++i) {
        settings.SetArrayIndex(i);
        settings.Save(kIdKey, plots[i]->id);
    }
    settings.EndArray();
    SaveTreeState(settings, kAreaArray);
}

void KVMultiPlotSplitterArea::SaveTreeState(ApplicationSettings& settings, const QString& prefix)
{
    root->SaveState(settings, prefix);
}

void KVMultiPlotSplitterArea::LoadLayout(ApplicationSettings& settings)
{
    const int entries = settings.BeginReadArray(kAreaArray);
    // Without a saved layout the present tree stays; the array is still closed to keep the
    // settings calls paired.
    if (entries < 1) {
        settings.EndArray();
        return;
    }
    QList<int> savedPlotIds;
    for (int i = 0; i < std::min(entries, MaxSavedPlots); ++i) {
        settings.SetArrayIndex(i);
        int id = 0;
        settings.Load(kIdKey, id);
        savedPlotIds << id;
    }
    settings.EndArray();
    LoadTreeState(settings, kAreaArray, savedPlotIds);
}

// Rebuilds the tree in stages: read the entries into detached splitters, attach frames and child
// splitters by saved ID, install the first entry as root, apply the sizes, then place leftover
// frames and delete unused splitters. Without entries it returns before the present tree is
// touched.
void KVMultiPlotSplitterArea::LoadTreeState(ApplicationSettings& settings, const QString& prefix,
                                            const QList<int>& savedPlotIds)
{
    struct SavedNode {
        int savedId = 0;
        // Adding the unplaced frames below may prune saved splitters away.
        QPointer<KVSplitterTree> node;
        QList<int> childIds;
        QList<int> childSizes;
        QList<int> sizes; // of the children attached, in order
    };
    QVector<SavedNode> saved;
    // The limits here and on the children bound the work whatever counts the settings hold.
    const int entries = std::min(settings.BeginReadArray(prefix + QStringLiteral("SplitterTree")), MaxTreeEntries);
    for (int k = 0; k < entries; ++k) {
        settings.SetArrayIndex(k);
        SavedNode n;
        int orientation = Qt::Horizontal;
        settings.Load(kIdKey, n.savedId);
        settings.Load(QStringLiteral("Orientation"), orientation);
        // The splitter gets a fresh ID; the saved one serves to link entries during this load.
        n.node = DefineSplit(orientation == Qt::Vertical ? Qt::Vertical : Qt::Horizontal, this);
        const int children = std::min(settings.BeginReadArray(QStringLiteral("Children")), MaxChildEntries);
        for (int c = 0; c < children; ++c) {
            settings.SetArrayIndex(c);
            int id = 0;
            int size = 0;
            settings.Load(kIdKey, id);
            settings.Load(QStringLiteral("Size"), size);
            n.childIds << id;
            n.childSizes << std::clamp(size, 0, QWIDGETSIZE_MAX);
        }
        settings.EndArray();
        saved << n;
    }
    settings.EndArray();
    if (saved.isEmpty())
        return;

    // Saved plot IDs name the frames by their plot numbers: the plots may be
    // re-created in another order than the one they were saved in. Each
    // frame and each saved splitter is placed at most once, and a splitter
    // never inside its own subtree nor the saved root inside anything.
    const QList<KVSubPlot*> current = Plots();
    QSet<KVSubPlot*> placed;
    QVector<bool> attached(saved.size(), false);
    for (SavedNode& k : saved) {
        for (int c = 0; c < k.childIds.size(); ++c) {
            const int h = k.childIds[c];
            if (savedPlotIds.contains(h)) {
                for (KVSubPlot* sub : current) {
                    if (sub->id == h && !placed.contains(sub)) {
                        k.node->addWidget(sub);
                        // A size is recorded only with a child actually attached, so a saved ID
                        // that matches nothing drops its size too and the rest stay aligned with
                        // the panes.
                        k.sizes << k.childSizes[c];
                        placed.insert(sub);
                        break;
                    }
                }
            }
            // Starts at 1 because entry 0 becomes the root. The ancestor test prevents a cycle
            // when the saved entries refer to each other.
            for (int j = 1; j < saved.size(); ++j) {
                SavedNode& child = saved[j];
                if (child.savedId != h || attached[j] || child.node == k.node || child.node->isAncestorOf(k.node))
                    continue;
                k.node->addWidget(child.node);
                k.sizes << k.childSizes[c];
                attached[j] = true;
            }
        }
    }

    QPointer<KVSplitterTree> oldRoot = root;
    SetTree(saved[0].node);
    // Must precede setSizes, so that the sizes are distributed over the full area. Entries saved
    // in pre-order then have a parent sized before its children.
    MaximizeTree();
    for (const SavedNode& k : saved)
        k.node->setSizes(k.sizes);

    // Whatever the saved tree does not show gets a pane, and the splitters
    // left outside the tree go once they are empty.
    for (KVSubPlot* sub : Plots())
        if (!root->isAncestorOf(sub))
            root->AddToLargest(sub, nextId);
    QList<QPointer<KVSplitterTree>> outside{oldRoot};
    for (const SavedNode& k : qAsConst(saved))
        outside << k.node;
    // Attached splitters have another splitter as parent and are skipped. One that still holds a
    // frame is kept, since deleting it would delete the frame.
    for (const QPointer<KVSplitterTree>& node : outside)
        if (node && node != root && node->parentWidget() == this && node->findChildren<KVSubPlot*>().isEmpty())
            delete node.data();
}

// Splits the whole area: the widget takes one half at the given side and the entire old tree the
// other. For HemisphereLeft the widget goes to position 0 and the old root to position 1.
void KVMultiPlotSplitterArea::MoveToEdgeSplit(QWidget* widget, Hemisphere side, int& nextId)
{
    AdoptPrunedRoot();
    const Qt::Orientation orientation = HemisphereOrientation(side);
    auto* split = new KVSplitterTree(orientation, this);
    split->id = nextId++;

    const QSize half = orientation == Qt::Vertical ? QSize(root->width(), root->height() / 2)
                                                   : QSize(root->width() / 2, root->height());
    QWidget* placeholders[2] = {new QWidget, new QWidget};
    for (QWidget* p : placeholders) {
        p->resize(half);
        split->addWidget(p);
    }
    const int widgetPos = HemisphereIsSecond(side) ? 1 : 0;
    // Takes the widget out of the old tree, which may leave a gap there; the caller prunes
    // afterwards.
    split->ReplaceWidget(widgetPos, widget);
    split->ReplaceWidget(1 - widgetPos, root);
    for (QWidget* p : placeholders)
        delete p;

    // The old root is already a child of the split here, so replacing the pointer loses nothing.
    SetTree(split);
    const int length = orientation == Qt::Vertical ? height() : width();
    const int share = static_cast<int>(0.5 * length);
    split->setSizes({share, share});
}

void KVMultiPlotSplitterArea::resizeEvent(QResizeEvent* event)
{
    // The overlays are outside the layout and must follow the area by hand; the ghost and the
    // highlight get their geometry during a drag.
    dimOverlay->resize(size());
    snapshotOverlay->resize(size());
    QWidget::resizeEvent(event);
}

// Only arms the drag; nothing is shown until the cursor has moved past the threshold.
void KVMultiPlotSplitterArea::subPlotGrabbed(KVSubPlot* sub, QPoint screenPos)
{
    grabPoint = screenPos;
    dragging = true;
    ghostOverlay->setGeometry(QRect(mapFromGlobal(sub->mapToGlobal(QPoint(0, 0))), sub->size()));
    // The frame starts as its own target, so a release before another pane is hit changes nothing.
    targetIndex = subPlots.indexOf(sub);
}

void KVMultiPlotSplitterArea::RecordSnapshot()
{
    // One rectangle per list position, so that a hit's index is a position
    // in subPlots; a frame already gone has an empty one.
    snapshotOverlay->snapshotRects.clear();
    // Screen coordinates let frames at different depths of the tree be compared with one cursor
    // position.
    for (const QPointer<KVSubPlot>& sub : subPlots)
        snapshotOverlay->snapshotRects << (sub ? ScreenRect(sub) : QRect());
}

// Moves arrive here from the grabbed frame, which leaves them unhandled, by way of the splitters
// above it.
void KVMultiPlotSplitterArea::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragging)
        return;
    const QPoint pos = event->localPos().toPoint();
    const QPoint screenPos = event->screenPos().toPoint();
    if (!dragStarted) {
        // A shift of (1, 1) has length 2 and does not start a drag; (2, 1) does.
        if ((screenPos - grabPoint).manhattanLength() <= kDragThreshold)
            return;
        RecordSnapshot();
        // The last one raised lies on top, so the ghost ends up above the highlight and the
        // highlight above the dimming.
        dimOverlay->show();
        dimOverlay->raise();
        snapshotOverlay->raise();
        highlightOverlay->raise();
        highlightOverlay->show();
        ghostOverlay->show();
        ghostOverlay->raise();
        dragStarted = true;
    }

    ghostOverlay->move(pos.x() - ghostOverlay->width() / 2, pos.y());
    const int dx = static_cast<int>(kEdgeMargin * width());
    const int dy = static_cast<int>(kEdgeMargin * height());
    // For a 1000 x 600 area dx is 50 and dy 30, so plot zones apply from (50, 30) to (949, 569)
    // and edge zones outside that.
    const QRect inner(QPoint(dx, dy), QPoint(width() - 1 - dx, height() - 1 - dy));
    if (inner.contains(pos))
        TrackPlotZone(screenPos);
    else
        TrackEdgeZone(pos, dx, dy);
}

void KVMultiPlotSplitterArea::TrackPlotZone(QPoint screenPos)
{
    edgeDrop = false;
    const QList<QRect>& rects = snapshotOverlay->snapshotRects;
    // Over a splitter handle no rectangle matches, and the previous target and highlight are kept.
    int hit = -1;
    for (int i = 0; i < rects.size(); ++i)
        if (rects[i].contains(screenPos))
            hit = i;
    if (hit >= 0) {
        const QRect r = rects[hit];
        const int x = r.x(), y = r.y(), w = r.width(), h = r.height();
        const int ym = (y + (y + h - 1)) / 2;
        const int xm = (x + (x + w - 1)) / 2;
        // Indexed by Hemisphere; corners inclusive.
        const QRect halves[4] = {
            QRect(QPoint(x, y), QPoint(x + w - 1, y + h / 2 - 1)),
            QRect(QPoint(x, ym), QPoint(x + w - 1, ym + h / 2 - 1)),
            QRect(QPoint(x, y), QPoint(x + w / 2 - 1, y + h - 1)),
            QRect(QPoint(xm, y), QPoint(xm + w / 2 - 1, y + h - 1)),
        };
        // Picks the half whose centre is nearest; on a tie the earlier side wins. For a pane at
        // (0, 0) of 400 x 300 and the cursor at (350, 150), the right half's centre (298, 149) is
        // about 52 away and the top's (199, 74) about 169, so the right side is chosen.
        double best = 10000.0;
        int side = HemisphereTop;
        for (int s = HemisphereTop; s <= HemisphereRight; ++s) {
            const QRect& half = halves[s];
            const QPoint centre((half.left() + half.right()) / 2, (half.top() + half.bottom()) / 2);
            const double d = std::hypot(double(centre.x() - screenPos.x()), double(centre.y() - screenPos.y()));
            if (d < best) {
                best = d;
                side = s;
            }
        }
        dropRect = halves[side];
        targetIndex = hit;
        targetHemisphere = side;
    }
    highlightOverlay->setGeometry(QRect(mapFromGlobal(dropRect.topLeft()), dropRect.size()));
}

void KVMultiPlotSplitterArea::TrackEdgeZone(QPoint pos, int dx, int dy)
{
    edgeDrop = true;
    // Indexed by Hemisphere: how far the cursor is beyond each inner edge.
    const int overshoot[4] = {
        std::max(0, dy - pos.y()),
        pos.y() - (height() - 1 - dy),
        dx - pos.x(),
        pos.x() - (width() - 1 - dx),
    };
    // The largest overshoot wins, which settles the corners. With margins of 50 and 30, a cursor
    // at (10, 5) is 40 beyond the left edge and 25 beyond the top, so the left is chosen; equal
    // values go to the earlier side.
    int side = HemisphereTop;
    for (int s = HemisphereBottom; s <= HemisphereRight; ++s)
        if (overshoot[s] > overshoot[side])
            side = s;
    const int band = static_cast<int>(kBandThickness * height());
    QRect zone;
    switch (static_cast<Hemisphere>(side)) {
    case HemisphereTop: zone = QRect(0, 0, width(), band); break;
    case HemisphereBottom: zone = QRect(0, height() - band, width(), band); break;
    case HemisphereLeft: zone = QRect(0, 0, band, height()); break;
    case HemisphereRight: zone = QRect(width() - band, 0, band, height()); break;
    }
    highlightOverlay->setGeometry(zone);
    edgeHemisphere = side;
}

void KVMultiPlotSplitterArea::subPlotReleased(KVSubPlot* sub)
{
    for (Overlay* o : {dimOverlay, ghostOverlay, snapshotOverlay, highlightOverlay})
        o->hide();
    if (!dragStarted) {
        dragging = false;
        return;
    }
    // Both flags are cleared before the tree changes, so that no return below leaves a drag
    // pending.
    dragging = false;
    dragStarted = false;

    if (edgeDrop) {
        edgeDrop = false;
        MoveToEdgeSplit(sub, static_cast<Hemisphere>(edgeHemisphere), nextId);
        // The frame has left its old splitter, which may now be empty or hold a single child.
        AdoptPrunedRoot();
        return;
    }
    // The target may have been deleted, or the list shortened, since the last mouse move.
    if (targetIndex < 0 || targetIndex >= subPlots.size() || !subPlots[targetIndex])
        return;
    KVSubPlot* target = subPlots[targetIndex];
    // Dropping a frame on itself leaves the tree as it is.
    if (target->id == sub->id)
        return;
    root->MoveToNewSplit(target, sub, static_cast<Hemisphere>(targetHemisphere), nextId);
    AdoptPrunedRoot();
}

ChannelWidget::ChannelWidget(QWidget* parent)
    : QWidget(parent)
{
    auto* box = new QVBoxLayout(this);
    box->setSpacing(0);
    box->setContentsMargins(0, 0, 0, 0);
    splitterArea = new KVMultiPlotSplitterArea;
    // The layout gives the area its parent, so this widget owns it from here.
    box->addWidget(splitterArea);
}

void ChannelWidget::AddPlot(VNAPlot* plot)
{
    // The title is the same for every plot and appears in the debug dump; the number painted in
    // the bar comes from the plot itself.
    KVSubPlot* sub = splitterArea->CreateSubPlot(plot, tr("Plot") + QStringLiteral(" 1"), true);
    splitterArea->AddPlotToLargest(sub);
}

void ChannelWidget::DeletePlot(VNAPlot* plot)
{
    // A plot without a live frame here is ignored.
    splitterArea->ClosePlot(plot);
}
