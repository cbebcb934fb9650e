// Feeds arbitrary bytes, as an instrument-state file, to the hidden window's
// state loader. One window serves the whole run, as the program has one:
// each input is loaded over what the last left. After a load the plot tree
// holds every plot and no stray splitter, the trace table stays within its
// bounds, and a state the window saves of itself loads again.
#include <cstddef>
#include <cstdint>

#include <QApplication>
#include <QFile>

#include "error_queue.h"
#include "fuzz_check.h"
#include "hidden.h"
#include "kv_splitter_tree.h"
#include "kv_sub_plot.h"
#include "main_window.h"
#include "multi_plot_splitter_area.h"
#include "program_look.h"
#include "settings_input.h"
#include "style_manager.h"

namespace {

// Most trace slots a state file may fill.
constexpr int kMaxLoadedTraces = 256;

void Settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

void CheckWindow(MainWindow& w)
{
    KVMultiPlotSplitterArea* area = w.channelWidget->splitterArea;
    for (KVSubPlot* sub : area->Plots())
        FUZZ_CHECK(area->root->isAncestorOf(sub) && sub->isVisibleTo(area));
    for (KVSplitterTree* node : area->findChildren<KVSplitterTree*>())
        FUZZ_CHECK(node == area->root || area->root->isAncestorOf(node));
    FUZZ_CHECK(w.traces.size() <= kMaxLoadedTraces);
    FUZZ_CHECK(w.plots.size() == MainWindow::NumPlots);
}

MainWindow& Window()
{
    static MainWindow* window = [] {
        // The scratch folder is HOME from here on: the preferences and
        // whatever the window writes stay in it.
        (void)fuzzinput::SettingsFile(nullptr, 0, ".ini");
        // No instrument (the emulator's library, where it is loaded, has
        // none), no version check beyond the loopback, no boxes.
        ::setenv("KV7100_EMU_DEVICES", "", 1);
        ::setenv("TRACEBENCH_DOWNLOAD_HOST", "127.0.0.1:9", 1);
        InitStyleResources();
        InstallProgramLook();
        Hidden::Set(true);
        auto* w = new MainWindow(nullptr);
        w->hide();
        Settle();
        return w;
    }();
    return *window;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MainWindow& w = Window();
    const QString path = fuzzinput::SettingsFile(data, size, ".ini");
    if (path.isEmpty())
        return 0;
    const bool loaded = w.LoadInstrumentState(path);
    Settle();
    CheckWindow(w);
    QFile::remove(path);
    if (loaded) {
        const QString again = path + QStringLiteral(".saved.ini");
        FUZZ_CHECK(w.SaveInstrumentState(again));
        FUZZ_CHECK(w.LoadInstrumentState(again));
        Settle();
        CheckWindow(w);
        QFile::remove(again);
    }
    SysErr::ClearErrors();
    return 0;
}
