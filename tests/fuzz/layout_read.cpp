// Feeds arbitrary bytes, as an INI file, to the plot area's layout reader on
// a shown area of three freshly added plots, then checks what the operator would see:
// every plot in the shown tree and visible, and no splitter left outside it.
// The loaded tree is saved back into the same store.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QApplication>
#include <QFile>

#include "application_settings.h"
#include "kv_sub_plot.h"
#include "multi_plot_splitter_area.h"
#include "settings_input.h"
#include "../display/numbered_plot.h"

namespace {

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = fuzzinput::SettingsFile(data, size, ".ini");
    if (path.isEmpty())
        return 0;
    // One area for the whole run, as the program has: each input starts
    // from a cleared area, as loading a state file does.
    static PlotTables tables;
    static ChannelWidget* channel = [] {
        auto* w = new ChannelWidget;
        w->resize(800, 500);
        w->show();
        return w;
    }();
    KVMultiPlotSplitterArea* area = channel->splitterArea;
    area->ClearPlots();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (int n = 0; n < 3; ++n)
        channel->AddPlot(MakePlot(tables, n));
    {
        ApplicationSettings settings(path);
        area->LoadLayout(settings);
        QApplication::processEvents();
        Check(area->Plots().size() == 3);
        for (KVSubPlot* sub : area->Plots())
            Check(area->root->isAncestorOf(sub) && sub->isVisible());
        for (KVSplitterTree* node : area->findChildren<KVSplitterTree*>())
            Check(node == area->root || area->root->isAncestorOf(node));
        area->SaveLayout(settings);
    }
    QFile::remove(path);
    return 0;
}
