#pragma once
// Plots without traces for the sub-plot and plot-area tests, and a plot area
// shown as its own window at a known size.

#include "kv_sub_plot.h"
#include "multi_plot_splitter_area.h"
#include "overlay.h"
#include "numbered_plot.h"
#include "tree_fixtures.h"
#include "vna_plot.h"

#include <gtest/gtest.h>

#include <QTest>

#include <memory>

// A channel widget shown as a window of the given size.
inline std::unique_ptr<ChannelWidget> ShownChannelWidget(QSize size)
{
    auto w = std::make_unique<ChannelWidget>();
    w->resize(size);
    w->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    QApplication::processEvents();
    return w;
}

// Runs deferred deletions and the queued slots they cause.
inline void SettleEvents()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }
}

// Every live frame is visible inside the area, and the only splitter that
// is a direct child of the area is the root.
inline void ExpectAllPlotsShown(KVMultiPlotSplitterArea* area)
{
    for (KVSubPlot* sub : area->Plots()) {
        SCOPED_TRACE(sub->id);
        EXPECT_TRUE(area->root->isAncestorOf(sub));
        EXPECT_TRUE(sub->isVisible());
        const QRect inArea(sub->mapTo(area, QPoint(0, 0)), sub->size());
        EXPECT_TRUE(area->rect().contains(inArea)) << inArea.x() << "," << inArea.y() << " " << inArea.width()
                                                   << "x" << inArea.height();
        EXPECT_GE(sub->width(), KVSubPlot::MinimumSide);
        EXPECT_GE(sub->height(), KVSubPlot::MinimumSide);
    }
    EXPECT_EQ(DirectSplitters(area), QList<KVSplitterTree*>({area->root}));
}
