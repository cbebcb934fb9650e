// Dragging plots by their title bars, driven with window-level mouse input
// (the held button travels with the moves, which propagate to the area).
#include "multi_plot_splitter_area.h"

#include "area_fixtures.h"

#include <gtest/gtest.h>

#include <QMouseEvent>

namespace {

class DragTest : public ::testing::Test {
protected:
    PlotTables tables;
    std::unique_ptr<ChannelWidget> channel = ShownChannelWidget({1000, 600});
    KVMultiPlotSplitterArea* area = channel->splitterArea;

    // Plots 0 .. n-1; with two, side by side in the root (0 at 0..499, 1 at 505..999).
    void AddPlots(int n)
    {
        for (int i = 0; i < n; ++i)
            channel->AddPlot(MakePlot(tables, i));
        area->PruneTree();
        QApplication::processEvents();
    }
    KVSubPlot* Frame(int id) const
    {
        for (KVSubPlot* s : area->Plots())
            if (s->id == id)
                return s;
        return nullptr;
    }
    // A point in the title bar of plot id, in the area's (= the window's) coordinates.
    QPoint TitleBar(int id) const { return Frame(id)->mapTo(area, QPoint(40, 6)); }
    QWindow* Window() const { return channel->windowHandle(); }

    void Press(QPoint p) { QTest::mousePress(Window(), Qt::LeftButton, Qt::NoModifier, p); }
    void Move(QPoint p) { QTest::mouseMove(Window(), p); }
    void Release(QPoint p) { QTest::mouseRelease(Window(), Qt::LeftButton, Qt::NoModifier, p); }
    // Press on the title bar of plot id, start the drag and move to p.
    void DragTo(int id, QPoint p)
    {
        const QPoint start = TitleBar(id);
        Press(start);
        Move(start + QPoint(5, 5));
        Move(p);
    }
    void Drop(int id, QPoint p)
    {
        DragTo(id, p);
        Release(p);
        SettleEvents();
    }
    bool AnyOverlayShown() const
    {
        for (Overlay* o : {area->dimOverlay, area->ghostOverlay, area->snapshotOverlay, area->highlightOverlay})
            if (o->isVisible())
                return true;
        return false;
    }
    QRect Highlight() const { return area->highlightOverlay->geometry(); }
};

TEST_F(DragTest, ThreePixelsStartTheDragAndOverlaysStack)
{
    AddPlots(2);
    const QPoint start = TitleBar(0);
    Press(start);
    Move(start + QPoint(1, 1));
    EXPECT_FALSE(AnyOverlayShown());
    EXPECT_TRUE(area->dragging);
    EXPECT_FALSE(area->dragStarted);

    Move(start + QPoint(2, 1));
    EXPECT_TRUE(area->dimOverlay->isVisible());
    EXPECT_TRUE(area->ghostOverlay->isVisible());
    EXPECT_TRUE(area->highlightOverlay->isVisible());
    EXPECT_FALSE(area->snapshotOverlay->isVisible());
    EXPECT_EQ(area->dimOverlay->geometry(), area->rect());
    // The ghost has the dragged plot's size, top edge at the cursor, centred on it.
    const QPoint at = start + QPoint(2, 1);
    EXPECT_EQ(area->ghostOverlay->geometry(),
              QRect(QPoint(at.x() - Frame(0)->width() / 2, at.y()), Frame(0)->size()));
    // Top to bottom: ghost, highlight, dim, then the plots.
    const QObjectList order = area->children();
    EXPECT_GT(order.indexOf(area->ghostOverlay), order.indexOf(area->highlightOverlay));
    EXPECT_GT(order.indexOf(area->highlightOverlay), order.indexOf(area->dimOverlay));
    EXPECT_GT(order.indexOf(area->dimOverlay), order.indexOf(area->root));
    // One snapshot per frame, in the list's order.
    EXPECT_EQ(area->snapshotOverlay->snapshotRects,
              QList<QRect>({QRect(Frame(0)->mapToGlobal(QPoint()), Frame(0)->size()),
                            QRect(Frame(1)->mapToGlobal(QPoint()), Frame(1)->size())}));

    Release(at);
    EXPECT_FALSE(AnyOverlayShown());
    EXPECT_FALSE(area->dragging);
}

TEST_F(DragTest, PressAndReleaseWithoutMovingChangesNothing)
{
    AddPlots(2);
    const QString shape = TreeShape(area->root);
    const QPoint start = TitleBar(0);
    Press(start);
    Release(start);
    EXPECT_FALSE(area->dragging);
    // A later move with a button held (as from another widget) shows nothing.
    QMouseEvent move(QEvent::MouseMove, QPointF(700, 300), area->mapToGlobal(QPoint(700, 300)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(area, &move);
    Move(QPoint(700, 300));
    EXPECT_FALSE(AnyOverlayShown());
    EXPECT_EQ(TreeShape(area->root), shape);
}

TEST_F(DragTest, DropOnItselfChangesNothing)
{
    AddPlots(2);
    const QString shape = TreeShape(area->root);
    const int nextId = area->nextId;
    // Centres of plot 0's top, bottom, left and right halves.
    for (QPoint p : {QPoint(250, 150), QPoint(250, 450), QPoint(125, 300), QPoint(375, 300)}) {
        SCOPED_TRACE(p.x() * 1000 + p.y());
        Drop(0, p);
        EXPECT_EQ(TreeShape(area->root), shape);
        EXPECT_EQ(area->nextId, nextId);
        EXPECT_FALSE(AnyOverlayShown());
    }
}

TEST_F(DragTest, DropOnEachHalfOfAnotherPlot)
{
    // Rows [0, 1] and [2]: plot 0 dropped on plot 2, whose row is the lower half.
    const struct {
        Hemisphere side;
        const char* shape;
    } cases[] = {
        {HemisphereTop, "V[1,V[0,2]]"},
        {HemisphereBottom, "V[1,V[2,0]]"},
        {HemisphereLeft, "V[1,H[0,2]]"},
        {HemisphereRight, "V[1,H[2,0]]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.side));
        area->ClearPlots();
        AddPlots(3);
        area->FitPlots();
        QApplication::processEvents();
        ASSERT_EQ(TreeShape(area->root), "V[H[0,1],2]");
        const QRect r(Frame(2)->mapTo(area, QPoint()), Frame(2)->size());
        const QPoint centres[4] = {{r.center().x(), r.top() + r.height() / 4},
                                   {r.center().x(), r.top() + 3 * r.height() / 4},
                                   {r.left() + r.width() / 4, r.center().y()},
                                   {r.left() + 3 * r.width() / 4, r.center().y()}};
        Drop(0, centres[c.side]);
        EXPECT_EQ(TreeShape(area->root), QString::fromLatin1(c.shape));
        EXPECT_FALSE(AnyOverlayShown());
        ExpectAllPlotsShown(area);
        // The new split shares the target's place equally (up to the handle).
        const auto* split = qobject_cast<KVSplitterTree*>(area->root->widget(1));
        ASSERT_NE(split, nullptr);
        EXPECT_NEAR(split->sizes()[0], split->sizes()[1], split->handleWidth());
    }
}

TEST_F(DragTest, HalvesOfTheTargetAndTheirTieOrder)
{
    AddPlots(2);
    ASSERT_EQ(QRect(Frame(1)->mapTo(area, QPoint()), Frame(1)->size()), QRect(505, 0, 495, 600));
    // Worked by hand from the frame at (505, 0), 495 x 600: halves with
    // inclusive corners and centres top (752, 149), bottom (752, 448),
    // left (628, 299), right (875, 299).
    const struct {
        QPoint cursor;
        Hemisphere side;
        QRect half;
    } cases[] = {
        {{900, 300}, HemisphereRight, QRect(QPoint(752, 0), QPoint(998, 599))},
        {{600, 100}, HemisphereTop, QRect(QPoint(505, 0), QPoint(999, 299))},
        {{760, 560}, HemisphereBottom, QRect(QPoint(505, 299), QPoint(999, 598))},
        {{520, 300}, HemisphereLeft, QRect(QPoint(505, 0), QPoint(751, 599))},
        // As near to the top centre as to the left one: top comes first.
        {{540, 100}, HemisphereTop, QRect(QPoint(505, 0), QPoint(999, 299))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cursor.x() * 1000 + c.cursor.y());
        DragTo(0, c.cursor);
        EXPECT_FALSE(area->edgeDrop);
        EXPECT_EQ(area->targetHemisphere, c.side);
        EXPECT_EQ(area->targetIndex, 1);
        EXPECT_EQ(Highlight(), c.half);
        EXPECT_EQ(area->dropRect, c.half.translated(area->mapToGlobal(QPoint())));
        Release(c.cursor);
        SettleEvents();
        // Put plot 0 back on the left for the next row.
        area->ClearPlots();
        AddPlots(2);
    }
}

TEST_F(DragTest, EdgeZonesBandsAndTheirTieOrder)
{
    AddPlots(2);
    // 1000 x 600: the inner rectangle runs from (50, 30) to (949, 569); the
    // band is 60 pixels thick on every side.
    const struct {
        QPoint cursor;
        Hemisphere side;
        QRect band;
    } cases[] = {
        {{10, 300}, HemisphereLeft, QRect(0, 0, 60, 600)},
        {{500, 10}, HemisphereTop, QRect(0, 0, 1000, 60)},
        {{500, 590}, HemisphereBottom, QRect(0, 540, 1000, 60)},
        {{990, 300}, HemisphereRight, QRect(940, 0, 60, 600)},
        {{5, 5}, HemisphereLeft, QRect(0, 0, 60, 600)},      // top 25, left 45
        {{40, 5}, HemisphereTop, QRect(0, 0, 1000, 60)},     // top 25, left 10
        {{25, 5}, HemisphereTop, QRect(0, 0, 1000, 60)},     // a tie: top first
        {{970, 590}, HemisphereBottom, QRect(0, 540, 1000, 60)}, // a tie: bottom before right
        {{10, 590}, HemisphereLeft, QRect(0, 0, 60, 600)},   // left 40, bottom 21
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cursor.x() * 1000 + c.cursor.y());
        DragTo(0, c.cursor);
        EXPECT_TRUE(area->edgeDrop);
        EXPECT_EQ(area->edgeHemisphere, c.side);
        EXPECT_EQ(Highlight(), c.band);
        // Back into the plot zone before letting go: no edge drop.
        Move(QPoint(250, 300));
        EXPECT_FALSE(area->edgeDrop);
        Release(QPoint(250, 300));
        SettleEvents();
    }
    EXPECT_EQ(TreeShape(area->root), "H[0,1]");
}

TEST_F(DragTest, DropInABandGivesHalfTheArea)
{
    const struct {
        QPoint cursor;
        const char* shape;
    } cases[] = {
        {{500, 10}, "V[1,0]"},
        {{500, 590}, "V[0,1]"},
        {{10, 300}, "H[1,0]"},
        {{990, 300}, "H[0,1]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shape);
        area->ClearPlots();
        AddPlots(2);
        Drop(1, c.cursor);
        EXPECT_EQ(TreeShape(area->root), QString::fromLatin1(c.shape));
        EXPECT_FALSE(AnyOverlayShown());
        EXPECT_FALSE(area->edgeDrop);
        ExpectAllPlotsShown(area);
        const QList<int> s = area->root->sizes();
        const int length = area->root->orientation() == Qt::Vertical ? 600 : 1000;
        EXPECT_NEAR(s[0], length / 2, area->root->handleWidth());
        EXPECT_NEAR(s[1], length / 2, area->root->handleWidth());
    }
}

TEST_F(DragTest, OverASplitterHandleTheLastHalfStays)
{
    AddPlots(2);
    DragTo(0, QPoint(900, 300));
    const QRect half = Highlight();
    Move(QPoint(502, 300)); // on the handle between the two plots
    EXPECT_FALSE(area->edgeDrop);
    EXPECT_EQ(Highlight(), half);
    Release(QPoint(502, 300));
    SettleEvents();
    EXPECT_EQ(TreeShape(area->root), "H[1,0]");
}

TEST_F(DragTest, TheOnlyPlotDroppedOnAnEdgeStaysAlone)
{
    AddPlots(1);
    Drop(0, QPoint(10, 300));
    EXPECT_EQ(TreeShape(area->root), "H[0]");
    EXPECT_EQ(area->root->id, 101);
    ExpectAllPlotsShown(area);
}

TEST_F(DragTest, DimOverlayDarkensByItsAlpha)
{
    AddPlots(2);
    const QPoint probe(100, 200); // inside plot 0, away from the ghost and the highlight
    const QColor before = area->grab().toImage().pixelColor(probe);
    DragTo(0, QPoint(900, 300));
    const QColor during = area->grab().toImage().pixelColor(probe);
    Release(QPoint(900, 300));
    const double keep = 1.0 - 100.0 / 255.0;
    EXPECT_NEAR(during.red(), before.red() * keep, 2);
    EXPECT_NEAR(during.green(), before.green() * keep, 2);
    EXPECT_NEAR(during.blue(), before.blue() * keep, 2);
}

} // namespace
