#pragma once
// The main window's plot area. KVMultiPlotSplitterArea owns a tree of
// splitters whose leaves are sub-plot frames, one per plot: each new plot
// splits the largest pane, a closed plot's pane is pruned away, the user
// drags a plot by its title bar onto half of another plot or onto an edge
// of the area, and the arrangement is written into and restored from the
// layout keys of the instrument-state file. ChannelWidget is the area's
// outer widget. GUI thread only.

#include "kv_splitter_tree.h"

#include <QList>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

class ApplicationSettings;
class KVSubPlot;
class Overlay;
class QVBoxLayout;
class VNAPlot;

class KVMultiPlotSplitterArea : public QWidget {
    Q_OBJECT
public:
    explicit KVMultiPlotSplitterArea(QWidget* parent = nullptr);

    // A closable or fixed frame around plot (not null), not yet in the
    // tree; its ID is the plot's number.
    KVSubPlot* CreateSubPlot(VNAPlot* plot, const QString& title, bool closable);
    // Splits the largest pane for sub, then runs the event loop once.
    void AddPlotToLargest(KVSubPlot* sub);
    // Closes the frame that holds plot, as its close button does; a plot
    // that no frame holds is ignored.
    void ClosePlot(QWidget* plot);
    // Forgets every frame and starts a new tree (the old one is deleted
    // with the frames still in it); splitter numbering restarts at 100.
    void ClearPlots();

    void SetTree(KVSplitterTree* tree);
    // Deletes the tree with everything in it and starts an empty one.
    void ResetTree();
    void PruneTree();
    void EqualizeTree();
    void MaximizeTree();
    // A new numbered splitter.
    KVSplitterTree* DefineSplit(Qt::Orientation orientation, QWidget* parent);
    // All plots in a grid of rows.
    void FitPlots();
    // The live frames, in creation order, and their plots.
    QList<KVSubPlot*> Plots() const;
    QList<QWidget*> Widgets() const;

    // Array "PlotSplitterArea" (the frames' IDs in creation order) and the
    // tree array prefix + "SplitterTree".
    void SaveLayout(ApplicationSettings& settings);
    // A file without those arrays changes nothing. Every live frame ends up
    // in the shown tree: what no saved entry places is added to the largest pane.
    void LoadLayout(ApplicationSettings& settings);
    void SaveTreeState(ApplicationSettings& settings, const QString& prefix);
    void LoadTreeState(ApplicationSettings& settings, const QString& prefix, const QList<int>& savedPlotIds);

    // Gives widget the half of the area on the given side; the rest of the
    // tree shares the other half.
    void MoveToEdgeSplit(QWidget* widget, Hemisphere side, int& nextId);

    // Limits of what a layout is read with: a layout of 32 plots has at
    // most 31 splitters of at most 32 children each.
    static constexpr int MaxSavedPlots = 32;
    static constexpr int MaxTreeEntries = 64;
    static constexpr int MaxChildEntries = 64;

    KVSplitterTree* root = nullptr;
    // Every frame the area created, in creation order. A deleted frame
    // reads null until clearClosedPlots runs; every walk skips it.
    QList<QPointer<KVSubPlot>> subPlots;
    // The drag (see mouseMoveEvent).
    bool dragging = false;
    bool dragStarted = false;
    int targetIndex = 0;
    int targetHemisphere = HemisphereTop;
    bool edgeDrop = false;
    int edgeHemisphere = HemisphereTop;
    QRect dropRect; // screen coordinates
    QPoint grabPoint; // screen coordinates
    Overlay* dimOverlay = nullptr;
    Overlay* ghostOverlay = nullptr;
    // Holds the frames' screen rectangles of the drag; raised, never shown.
    Overlay* snapshotOverlay = nullptr;
    Overlay* highlightOverlay = nullptr;
    int nextId = FirstSplitterId;

    static constexpr int FirstSplitterId = 100;

protected:
    void resizeEvent(QResizeEvent* event) override;
    // Drags: a pressed title bar leaves the moves unhandled, so they reach
    // the area through the splitters.
    void mouseMoveEvent(QMouseEvent* event) override;

private slots:
    void subPlotGrabbed(KVSubPlot* sub, QPoint screenPos);
    void subPlotReleased(KVSubPlot* sub);
    void clearClosedPlots();

private:
    // Makes the result of pruning the root the root, and deletes the old
    // root once it is empty, so no splitter outside the shown tree remains.
    void AdoptPrunedRoot();
    void RecordSnapshot();
    void TrackPlotZone(QPoint screenPos);
    void TrackEdgeZone(QPoint pos, int dx, int dy);

    QVBoxLayout* m_layout = nullptr;
};

class ChannelWidget : public QWidget {
    Q_OBJECT
public:
    explicit ChannelWidget(QWidget* parent = nullptr);

    // Wraps plot in a closable frame and splits the largest pane for it.
    void AddPlot(VNAPlot* plot);
    // Closes the frame of plot, as its close button does.
    void DeletePlot(VNAPlot* plot);

    KVMultiPlotSplitterArea* splitterArea = nullptr;
};
