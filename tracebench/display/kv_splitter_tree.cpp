/*
 * Implements the operations on a tree of nested splitters whose leaves are plot frames. Adding a
 * widget finds the largest leaf and splits its place in two; moving a widget reparents it and so
 * may leave an empty or single-child splitter behind. Pruning removes such nodes below the one it
 * is called on, but a change of root is only reported, and the caller must adopt it. Most edits
 * record sizes() first and restore them afterwards, because inserting or removing a pane makes
 * QSplitter redistribute the space.
 */
#include "kv_splitter_tree.h"

#include "application_settings.h"
#include "kv_sub_plot.h"

#include <QDebug>
#include <QList>

namespace {

const char* const kNodeTypeSplitter = "SplitterNode";
const char* const kNodeTypePlot = "PlotNode";

} // namespace

QString GetOrientationString(Qt::Orientation orientation)
{
    switch (orientation) {
    case Qt::Horizontal: return QStringLiteral("Horizontal");
    case Qt::Vertical: return QStringLiteral("Vertical");
    }
    return QStringLiteral("No Orientation");
}

KVSplitterTree::KVSplitterTree(Qt::Orientation orientation, QWidget* parent)
    : QSplitter(orientation, parent)
{
    // Closing a node deletes it together with the widgets it still holds.
    setAttribute(Qt::WA_DeleteOnClose);
    // Panes are resized when the handle is let go, not during its movement.
    setOpaqueResize(false);
    setChildrenCollapsible(false);
    setHandleWidth(5);
}

int KVSplitterTree::Length() const
{
    return orientation() == Qt::Horizontal ? width() : height();
}

QWidget* KVSplitterTree::Largest() const
{
    QWidget* best = nullptr;
    // Starts below zero so that a leaf with no area yet can still be chosen.
    long long bestArea = -1;
    for (int i = 0; i < count(); ++i) {
        QWidget* candidate = widget(i);
        // A nested splitter is represented by its own largest leaf, or by null when it has none.
        if (auto* node = qobject_cast<KVSplitterTree*>(candidate))
            candidate = node->Largest();
        if (!candidate)
            continue;
        const QRect g = candidate->geometry();
        const long long area = static_cast<long long>(g.height()) * g.width();
        if (area > bestArea) {
            best = candidate;
            bestArea = area;
        }
    }
    return best;
}

// Runs from the last index to the first, so that deleting a node does not shift the children still
// to be visited.
void KVSplitterTree::PruneChildren()
{
    for (int i = count() - 1; i >= 0; --i) {
        auto* child = qobject_cast<KVSplitterTree*>(widget(i));
        if (!child)
            continue;
        const QList<int> kept = sizes();
        // On false the child is empty, or its only widget now sits at index i with the child
        // pushed to i + 1. Either way the child holds nothing and can be deleted.
        if (child->PruneRecursive(this, i))
            continue;
        delete child;
        // A splitter replaced by its only child leaves that child its place's size.
        if (count() == kept.size())
            setSizes(kept);
    }
}

bool KVSplitterTree::PruneRecursive(KVSplitterTree* parent, int index)
{
    PruneChildren();
    if (count() == 0)
        return false;
    if (count() == 1) {
        // Inserting reparents the widget, which empties this node before the caller deletes it.
        // With parent [A, S[B]] the steps are [A, B, S] and then [A, B].
        parent->insertWidget(index, widget(0));
        return false;
    }
    return true;
}

// Neither detaches the returned child nor deletes this node; the caller has to do both when the
// result differs from this.
KVSplitterTree* KVSplitterTree::Prune()
{
    PruneChildren();
    if (count() == 1)
        if (auto* only = qobject_cast<KVSplitterTree*>(widget(0)))
            return only;
    return this;
}

bool KVSplitterTree::IsLeaf() const
{
    for (int i = 0; i < count(); ++i)
        if (qobject_cast<KVSplitterTree*>(widget(i)))
            return false;
    return true;
}

void KVSplitterTree::Equalize()
{
    const int n = count();
    if (n == 0) {
        qDebug().noquote() << QStringLiteral("This shouldn't happen: splitter not pruned before being equalized.");
        return;
    }
    const int length = Length();
    if (length == 0) {
        qDebug().noquote() << QStringLiteral("This shouldn't happen: size is zero yet has %1 children! ...").arg(n);
        return;
    }
    // Integer division leaves the remainder to the last pane: 1000 pixels for 3 children put the
    // handles at 333 and 666. Handle 0 lies before the first pane and is not moved.
    const int step = length / n;
    for (int i = 1; i < n; ++i)
        moveSplitter(step * i, i);
    // Done after the handles have moved, because the children divide the lengths they have just
    // received.
    for (int i = 0; i < n; ++i)
        if (auto* child = qobject_cast<KVSplitterTree*>(widget(i)))
            child->Equalize();
}

QWidget* KVSplitterTree::ReplaceWidget(int index, QWidget* widget)
{
    if (!widget) {
        qWarning("QSplitter::replaceWidget: Widget can't be null");
        return nullptr;
    }
    if (index < 0 || index >= count()) {
        qWarning("QSplitter::replaceWidget: Index %d out of range", index);
        return nullptr;
    }
    const QList<int> kept = sizes();
    QWidget* old = this->widget(index);
    // The new widget goes in first and pushes the old one to index + 1. Taking the old one out
    // restores the pane count, so the recorded sizes fit again. The old widget is left without a
    // parent, and the caller must place or delete it.
    insertWidget(index, widget);
    old->setParent(nullptr);
    setSizes(kept);
    return old;
}

QWidget* KVSplitterTree::MoveToNewSplit(QWidget* target, QWidget* moving, Hemisphere side, int& nextId)
{
    // indexOf finds direct children only, so a deeper target is looked for by recursion; the node
    // that holds it does the split.
    const int targetIndex = indexOf(target);
    if (targetIndex < 0) {
        for (int i = 0; i < count(); ++i)
            if (auto* child = qobject_cast<KVSplitterTree*>(widget(i)))
                if (QWidget* found = child->MoveToNewSplit(target, moving, side, nextId))
                    return found;
        return nullptr;
    }

    // The new node is appended to this one as it is created; the sizes from
    // before keep every other pane where it was.
    const QList<int> kept = sizes();
    const Qt::Orientation orientation = HemisphereOrientation(side);
    auto* split = new KVSplitterTree(orientation, this);
    split->id = nextId++;

    const QSize whole = target->size();
    const QSize half = orientation == Qt::Vertical ? QSize(whole.width(), whole.height() / 2)
                                                   : QSize(whole.width() / 2, whole.height());
    // The placeholders give the split two equal panes for the real widgets to replace. A 400 x 300
    // target split at the bottom starts with two panes of 400 x 150.
    QWidget* placeholders[2] = {new QWidget, new QWidget};
    for (QWidget* p : placeholders) {
        p->resize(half);
        split->addWidget(p);
    }

    ReplaceWidget(targetIndex, split);
    // ReplaceWidget recorded its sizes with the new node already appended, so the sizes from
    // before that are applied once more.
    setSizes(kept);

    const int movingPos = HemisphereIsSecond(side) ? 1 : 0;
    // This takes moving out of its former splitter wherever that is. Prune below tidies this
    // subtree; a former splitter elsewhere in the tree waits for a prune from the root.
    split->ReplaceWidget(movingPos, moving);
    split->ReplaceWidget(1 - movingPos, target);
    for (QWidget* p : placeholders)
        delete p;

    Prune();
    split->Equalize();
    return target;
}

void KVSplitterTree::AddToLargest(QWidget* widget, int& nextId)
{
    QWidget* largest = Largest();
    // Without a leaf there is nothing to split, so the widget becomes a direct child.
    if (!largest) {
        addWidget(widget);
        return;
    }
    const Hemisphere side = largest->width() < largest->height() ? HemisphereBottom : HemisphereRight;
    MoveToNewSplit(largest, widget, side, nextId);
}

void KVSplitterTree::AddEqualWidget(QWidget* widget)
{
    addWidget(widget);
    const int n = count();
    const int share = Length() / n;
    QList<int> equal;
    for (int i = 0; i < n; ++i)
        equal << share;
    setSizes(equal);
}

void KVSplitterTree::Print() const
{
    qDebug().noquote() << QString();
    PrintRecursive(1);
}

void KVSplitterTree::PrintRecursive(int depth) const
{
    const QString indent(depth, QLatin1Char('\t'));
    qDebug().noquote() << QStringLiteral("%1Splitter (%2) (%3 x %4)")
                              .arg(indent, GetOrientationString(orientation()))
                              .arg(width())
                              .arg(height());
    for (int i = 0; i < count(); ++i) {
        QWidget* child = widget(i);
        if (auto* sub = qobject_cast<KVSubPlot*>(child))
            qDebug().noquote() << QStringLiteral("%1\t%2 (%3 x %4)")
                                      .arg(indent, sub->title)
                                      .arg(sub->width())
                                      .arg(sub->height());
        else if (auto* node = qobject_cast<KVSplitterTree*>(child))
            node->PrintRecursive(depth + 1);
    }
}

void KVSplitterTree::SaveState(ApplicationSettings& settings, const QString& prefix) const
{
    const QString name = prefix + QStringLiteral("SplitterTree");
    // Entries of an earlier, larger tree would otherwise remain behind the new ones.
    settings.Remove(name);
    // The length is passed as -1 because the number of non-empty splitters is known only when the
    // walk ends.
    settings.BeginWriteArray(name, -1);
    int counter = 0;
    SaveStateRecursive(settings, counter);
    settings.EndArray();
}

// The index is shared by reference through the whole recursion, which numbers the entries in
// pre-order. For a root with splitters S1 and S2, where S1 holds S3, the entries are root 0, S1 1,
// S3 2, S2 3. An empty splitter gets no entry, though its parent still lists its ID.
void KVSplitterTree::SaveStateRecursive(ApplicationSettings& settings, int& arrayIndex) const
{
    const int n = count();
    if (n == 0)
        return;
    const int entry = arrayIndex++;
    settings.SetArrayIndex(entry);
    settings.Save(QStringLiteral("ID"), id);
    settings.Save(QStringLiteral("Count"), n);
    settings.Save(QStringLiteral("Orientation"), static_cast<int>(orientation()));

    const QList<int> current = sizes();
    settings.BeginWriteArray(QStringLiteral("Children"), n);
    for (int i = 0; i < n; ++i) {
        settings.SetArrayIndex(i);
        QWidget* child = widget(i);
        if (auto* node = qobject_cast<KVSplitterTree*>(child)) {
            settings.Save(QStringLiteral("ID"), node->id);
            settings.Save(QStringLiteral("NodeType"), kNodeTypeSplitter);
        } else if (auto* sub = qobject_cast<KVSubPlot*>(child)) {
            settings.Save(QStringLiteral("ID"), sub->id);
            settings.Save(QStringLiteral("NodeType"), kNodeTypePlot);
        }
        settings.Save(QStringLiteral("Size"), current.value(i));
    }
    settings.EndArray();

    // A second loop, because child splitters are entries of the outer array and the nested
    // "Children" array must be closed before they are written.
    for (int i = 0; i < n; ++i) {
        if (auto* node = qobject_cast<KVSplitterTree*>(widget(i))) {
            // Back on this node's entry of the outer array before the child
            // selects its own.
            settings.SetArrayIndex(entry);
            node->SaveStateRecursive(settings, arrayIndex);
        }
    }
}
