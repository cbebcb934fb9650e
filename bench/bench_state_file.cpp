// The instrument-state file of a whole window: its channel holds a 64001-point
// sweep in its three stages and a measured SOLT calibration of that size.
// Saved through the window's own save (measurement stopped and started
// around it, as the menu entry does) and loaded back into the window. No
// instrument, so no sweep changes the data between passes.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

#include "bench_data.h"
#include "bench_env.h"
#include "hidden.h"
#include "main_window.h"

namespace {

using namespace benchdata;

// A hidden window with channel 1 filled; closed and deleted on leaving.
class Window {
public:
    explicit Window(int points)
    {
        // No instrument, with the emulator loaded or not.
        ::setenv("KV7100_EMU_DEVICES", "", 1);
        Hidden::Set(true);
        m_window = std::make_unique<MainWindow>();
        m_window->MeasStop();
        FillChannel(*m_window->channels[0], points);
    }
    ~Window()
    {
        m_window->close();
        m_window.reset();
        QApplication::processEvents();
    }
    MainWindow& operator*() { return *m_window; }

private:
    std::unique_ptr<MainWindow> m_window;
};

void BM_SaveInstrumentState(benchmark::State& st)
{
    Window w(int(st.range(0)));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("state.ini"));
    for (auto _ : st) {
        if (!(*w).SaveInstrumentState(path)) {
            st.SkipWithError("save failed");
            break;
        }
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * st.range(0));
}
BENCHMARK(BM_SaveInstrumentState)->Apply(Sizes)->UseRealTime();

void BM_LoadInstrumentState(benchmark::State& st)
{
    Window w(int(st.range(0)));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("state.ini"));
    if (!(*w).SaveInstrumentState(path)) {
        st.SkipWithError("save failed");
        return;
    }
    int copy = 0;
    for (auto _ : st) {
        st.PauseTiming();
        const QString fresh = FreshCopy(path, ++copy);
        st.ResumeTiming();
        if (!(*w).LoadInstrumentState(fresh)) {
            st.SkipWithError("load failed");
            break;
        }
    }
    if ((*w).channels[0]->Stimulus.SweepPoints != st.range(0))
        st.SkipWithError("the load did not restore the channel");
    st.SetItemsProcessed(int64_t(st.iterations()) * st.range(0));
}
BENCHMARK(BM_LoadInstrumentState)->Apply(Sizes)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return benchenv::RunGuiBenchmarks(argc, argv);
}
