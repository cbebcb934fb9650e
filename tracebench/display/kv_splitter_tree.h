#pragma once
// One splitter node of the plot area's tree. Its children are further
// splitters or leaves (sub-plot frames; the tree operations accept any
// widget as a leaf). The node owns its children, as every QSplitter does.
// GUI thread only.

#include <QSplitter>
#include <QString>

class ApplicationSettings;

// The side of a target at which a dragged widget lands. Top and bottom make
// a vertical split, left and right a horizontal one.
enum Hemisphere : int {
    HemisphereTop = 0,
    HemisphereBottom = 1,
    HemisphereLeft = 2,
    HemisphereRight = 3,
};

// Whether the moving widget takes the second pane of a new split (bottom, right).
inline bool HemisphereIsSecond(Hemisphere side)
{
    return (side & ~2) == 1;
}

inline Qt::Orientation HemisphereOrientation(Hemisphere side)
{
    return side == HemisphereTop || side == HemisphereBottom ? Qt::Vertical : Qt::Horizontal;
}

// "Horizontal", "Vertical" or "No Orientation".
QString GetOrientationString(Qt::Orientation orientation);

class KVSplitterTree : public QSplitter {
    Q_OBJECT
public:
    KVSplitterTree(Qt::Orientation orientation, QWidget* parent);

    // The node ID: splitters are numbered from 100 by their area.
    int id = 0;

    // The leaf of largest area in this subtree (the first in depth-first
    // order on a tie), from the current geometry; null when there is none.
    QWidget* Largest() const;
    // Deletes empty splitters below this node and replaces every splitter
    // with a single child by that child. Returns the splitter that should
    // serve as root: this node, or its only child when that is a splitter.
    KVSplitterTree* Prune();
    // On a node at position index in parent: returns whether it stays.
    bool PruneRecursive(KVSplitterTree* parent, int index);
    // Equal shares for the children of this node and of every splitter below.
    void Equalize();
    // True when no child is a splitter.
    bool IsLeaf() const;
    // Puts widget in the place of the child at index (sizes kept) and returns
    // the child taken out, which is not deleted; null on a bad argument.
    QWidget* ReplaceWidget(int index, QWidget* widget);
    // Splits the place of target, anywhere in this subtree, into target and
    // moving, moving on the given side. Returns target, or null when target
    // is not in this subtree.
    QWidget* MoveToNewSplit(QWidget* target, QWidget* moving, Hemisphere side, int& nextId);
    // Splits the largest leaf: below it when it is taller than wide, else right.
    void AddToLargest(QWidget* widget, int& nextId);
    // Appends widget and gives every child an equal size.
    void AddEqualWidget(QWidget* widget);
    // The tree, one line per node, to the debug log.
    void Print() const;
    void PrintRecursive(int depth) const;
    // The layout keys: array prefix + "SplitterTree", one entry per
    // non-empty splitter in pre-order.
    void SaveState(ApplicationSettings& settings, const QString& prefix) const;
    void SaveStateRecursive(ApplicationSettings& settings, int& arrayIndex) const;

private:
    // Step one of pruning, on every child splitter from the last to the first.
    void PruneChildren();
    // The length along this node's orientation.
    int Length() const;
};
