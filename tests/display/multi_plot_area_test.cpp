/*
 * Checks how a plot area grows its splitter tree as plots are added, trims it when they close, and
 * rebuilds it for clearing and fitting. Tree shapes are compared as text: H or V gives a
 * splitter's orientation, and the brackets hold its children, with plots shown by number. Closing
 * takes effect on a later event pass, so those tests call SettleEvents before they look at the
 * tree. A separate test paints an Overlay on a plain widget and reads back its pixels.
 */
#include "multi_plot_splitter_area.h"

#include "area_fixtures.h"
#include "kv_widgets.h"

#include <gtest/gtest.h>

#include <QPointer>

namespace {

class AreaTest : public ::testing::Test {
protected:
    PlotTables tables;
    std::unique_ptr<ChannelWidget> channel = ShownChannelWidget({1000, 600});
    KVMultiPlotSplitterArea* area = channel->splitterArea;

    // Returns the plots in the order given, for identity checks; they belong to the area once
    // added and must not be deleted by the test.
    QList<VNAPlot*> AddPlots(std::initializer_list<int> numbers)
    {
        QList<VNAPlot*> added;
        for (int n : numbers) {
            added << MakePlot(tables, n);
            channel->AddPlot(added.last());
        }
        return added;
    }
};

TEST_F(AreaTest, FreshAreaAndTheFirstTwoPlots)
{
    EXPECT_EQ(area->root->orientation(), Qt::Horizontal);
    EXPECT_EQ(area->root->id, 100);
    EXPECT_EQ(area->nextId, 101);
    EXPECT_EQ(area->root->count(), 0);
    EXPECT_EQ(area->size(), QSize(1000, 600));
    for (Overlay* o : {area->dimOverlay, area->ghostOverlay, area->snapshotOverlay, area->highlightOverlay})
        EXPECT_FALSE(o->isVisible());

    const QList<VNAPlot*> plots = AddPlots({0});
    ASSERT_EQ(area->Plots().size(), 1);
    KVSubPlot* first = area->Plots()[0];
    EXPECT_EQ(first->plot.data(), plots[0]);
    EXPECT_EQ(first->title, "Plot 1");
    EXPECT_NE(first->closeButton, nullptr);
    EXPECT_EQ(area->root->widget(0), first);
    EXPECT_EQ(TreeShape(area->root), "H[0]");

    AddPlots({1});
    // The second plot does not join the root directly: a new splitter takes the first plot's pane
    // and holds both, so the root still has one child.
    auto* split = qobject_cast<KVSplitterTree*>(area->root->widget(0));
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(split->id, 101);
    EXPECT_EQ(area->nextId, 102);
    EXPECT_EQ(TreeShape(area->root), "H[H[0,1]]");
    EXPECT_EQ(area->Widgets(), QList<QWidget*>({plots[0], area->Plots()[1]->plot.data()}));
    ExpectAllPlotsShown(area);
}

TEST_F(AreaTest, ClearPlotsDeletesTheTreeAndRestartsNumbering)
{
    const QList<VNAPlot*> plots = AddPlots({0, 1, 2});
    // A QPointer turns null when its object is destroyed, so deletion can be checked without
    // touching freed memory.
    QList<QPointer<QWidget>> gone;
    for (KVSubPlot* s : area->Plots())
        gone << s;
    for (VNAPlot* p : plots)
        gone << p;
    QPointer<KVSplitterTree> oldRoot = area->root;
    // Three plots need two splits, 101 and 102, which moves the next ID past 102.
    EXPECT_GT(area->nextId, 102);

    area->ClearPlots();
    // Checked without processing events first: ClearPlots must delete the frames, plots and old
    // root at once, not on a later pass.
    EXPECT_TRUE(area->subPlots.isEmpty());
    EXPECT_TRUE(oldRoot.isNull());
    for (const QPointer<QWidget>& w : gone)
        EXPECT_TRUE(w.isNull());
    EXPECT_EQ(area->root->id, 100);
    EXPECT_EQ(area->nextId, 101);
    SettleEvents();
    // No splitter of the old tree may remain as a direct child of the area beside the new root.
    EXPECT_EQ(DirectSplitters(area), QList<KVSplitterTree*>({area->root}));
}

TEST_F(AreaTest, ClosingAFramePrunesOnTheNextPass)
{
    // 1000 x 600: plot 1 splits plot 0's pane, whose handle then sits at 500;
    // plot 2 splits the larger half (plot 0's, 500 against 495 wide), which
    // is taller than wide, top and bottom.
    const QList<VNAPlot*> plots = AddPlots({0, 1, 2});
    ASSERT_EQ(TreeShape(area->root), "H[H[V[0,2],1]]");

    // By the close button.
    KVSubPlot* two = area->Plots()[2];
    QTest::mouseClick(two->closeButton, Qt::LeftButton);
    // The click alone removes nothing; the frame is still listed until events are processed.
    EXPECT_EQ(area->subPlots.size(), 3);
    SettleEvents();
    EXPECT_EQ(area->subPlots.size(), 2);
    EXPECT_EQ(TreeShape(area->root), "H[0,1]");
    // Without plot 2, V[0,2] shrinks to plot 0, and the outer root is left with a single splitter
    // as its child. That child, 101, becomes the root.
    EXPECT_EQ(area->root->id, 101);
    ExpectAllPlotsShown(area);

    // By the window's request.
    channel->DeletePlot(plots[0]);
    SettleEvents();
    EXPECT_EQ(area->Plots().size(), 1);
    EXPECT_EQ(TreeShape(area->root), "H[1]");
    ExpectAllPlotsShown(area);

    // A plot that no frame holds.
    std::unique_ptr<VNAPlot> stranger(MakePlot(tables, 7));
    channel->DeletePlot(stranger.get());
    area->ClosePlot(nullptr);
    SettleEvents();
    EXPECT_EQ(area->Plots().size(), 1);
    EXPECT_EQ(TreeShape(area->root), "H[1]");
}

TEST_F(AreaTest, FitPlotsMakesRowsOfEqualPanes)
{
    // Rows fill from left to right and the last one takes the remainder: 7 plots give rows of 3, 3
    // and 1. A row with one plot is the frame itself, without a splitter, and a single row makes
    // the root horizontal.
    const struct {
        int n;
        const char* shape;
    } cases[] = {
        {1, "H[0]"},
        {2, "H[0,1]"},
        {3, "V[H[0,1],2]"},
        {4, "V[H[0,1],H[2,3]]"},
        {5, "V[H[0,1],H[2,3],4]"},
        {7, "V[H[0,1,2],H[3,4,5],6]"},
        {10, "V[H[0,1,2],H[3,4,5],H[6,7,8],9]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        area->ClearPlots();
        for (int i = 0; i < c.n; ++i)
            channel->AddPlot(MakePlot(tables, i));
        area->FitPlots();
        QApplication::processEvents();
        EXPECT_EQ(TreeShape(area->root), QString::fromLatin1(c.shape));
        ExpectAllPlotsShown(area);
        // Rows share the height, panes of a row its width.
        const int rows = area->root->orientation() == Qt::Vertical ? area->root->count() : 1;
        for (KVSubPlot* sub : area->Plots())
            EXPECT_NEAR(sub->height(), 600 / rows, 6) << sub->id;
    }
}

TEST_F(AreaTest, OverlaysKeepTheAreasSize)
{
    // The overlays are hidden at this point, yet must follow the resize so that they fit when next
    // shown.
    channel->resize(700, 500);
    QApplication::processEvents();
    EXPECT_EQ(area->size(), QSize(700, 500));
    EXPECT_EQ(area->dimOverlay->size(), area->size());
    EXPECT_EQ(area->snapshotOverlay->size(), area->size());
}

} // namespace

namespace {

TEST(OverlayTest, PaintsItsColourAndTheLitRectangles)
{
    QWidget host;
    host.resize(200, 100);
    host.setAutoFillBackground(true);
    // Black behind an opaque red overlay, so that a spot the overlay failed to paint would stand
    // out.
    host.setPalette(QPalette(QColor(Qt::black)));
    Overlay overlay(&host, QColor(255, 0, 0, 255));
    overlay.resize(200, 100);
    overlay.showLocalRect = true;
    overlay.localRect = QRect(10, 10, 20, 20);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    overlay.showScreenRect = true;
    // Screen positions are taken after the window is exposed, when its place on the screen is
    // known. The local rectangle does not depend on that and is set before.
    overlay.screenTopLeft = overlay.mapToGlobal(QPoint(100, 50));
    overlay.screenBottomRight = overlay.mapToGlobal(QPoint(150, 90));
    EXPECT_TRUE(overlay.testAttribute(Qt::WA_TransparentForMouseEvents));

    const QImage img = host.grab().toImage();
    // White at alpha 150 over the red fill.
    const QColor lit(255, 150, 150);
    const auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
               std::abs(a.blue() - b.blue()) <= 2;
    };
    // The first and last probes lie outside both rectangles and must be plain red; (20, 20) is
    // inside the local one and (120, 70) inside the screen one.
    EXPECT_EQ(img.pixelColor(5, 5), QColor(Qt::red));
    EXPECT_TRUE(near(img.pixelColor(20, 20), lit)) << img.pixelColor(20, 20).name().toStdString();
    EXPECT_TRUE(near(img.pixelColor(120, 70), lit)) << img.pixelColor(120, 70).name().toStdString();
    EXPECT_EQ(img.pixelColor(170, 70), QColor(Qt::red));
}

} // namespace
