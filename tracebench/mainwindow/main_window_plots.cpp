// The plot table: creating a plot in a slot and closing one with its traces.
#include "main_window.h"

#include <QDebug>

#include <algorithm>

#include "multi_plot_splitter_area.h"
#include "mutex_locker.h"
#include "vna_meas.h"
#include "vna_plot.h"

int MainWindow::GetVisiblePlots() const
{
    return static_cast<int>(std::count_if(plots.begin(), plots.end(), [](VNAPlot* p) { return p != nullptr; }));
}

int MainWindow::GetNextPlotNumber() const
{
    const auto free = std::find(plots.begin(), plots.end(), nullptr);
    return free == plots.end() ? -1 : static_cast<int>(free - plots.begin());
}

int MainWindow::addPlot()
{
    const int plotIndex = GetNextPlotNumber();
    return plotIndex < 0 ? -1 : addPlot(plotIndex);
}

int MainWindow::addPlot(int plotIndex)
{
    if (plotIndex < 0 || plotIndex >= NumPlots || plots[plotIndex])
        return -1;
    auto* plot = new VNAPlot(channels, traces, activeChannelIndex, activeTraceIndex, plots, traceMutex,
                             [this] { return GetVisiblePlots(); });
    plot->SetPlotNumber(plotIndex);
    plots[plotIndex] = plot;
    channelWidget->AddPlot(plot);
    connect(plot, &VNAPlot::plotClosing, this, &MainWindow::plotClosing);
    return plotIndex;
}

void MainWindow::plotClosing(int plotIndex)
{
    qDebug() << "Plot" << plotIndex << "closing";
    if (plotIndex < 0 || plotIndex >= NumPlots)
        return;
    if (VNAPlot* plot = plots[plotIndex]) {
        plots[plotIndex] = nullptr;
        delete plot;
    }
    {
        MutexLocker lock(traceMutex);
        DeleteTraces([plotIndex](const VNATrace& t) { return t.Plot == plotIndex; });
    }
    updatePlots();
}
