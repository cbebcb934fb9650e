// The plot table: creating a plot in a slot and closing one with its traces.
#include "main_window.h"

#include <QDebug>

#include <algorithm>

#include "multi_plot_splitter_area.h"
#include "mutex_locker.h"
#include "trace_control_panel.h"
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
    // Callers pass a slot number; remote control checks its window number.
    Q_ASSERT(plotIndex >= 0 && plotIndex < NumPlots);
    if (plotIndex < 0 || plotIndex >= NumPlots || plots[plotIndex])
        return -1;
    auto* plot = new VNAPlot(channels, traces, activeChannelIndex, activeTraceIndex, plots, traceMutex,
                             [this] { return GetVisiblePlots(); });
    plot->SetPlotNumber(plotIndex);
    plots[plotIndex] = plot;
    channelWidget->AddPlot(plot);
    ConnectPlot(plot);
    if (tracePanel)
        tracePanel->UpdateControls();
    return plotIndex;
}

void MainWindow::ConnectPlot(VNAPlot* plot)
{
    // Direct: a wish acts before the plot goes on.
    constexpr Qt::ConnectionType direct = Qt::DirectConnection;
    using W = MainWindow;
    connect(plot, &VNAPlot::plotClosing, this, &W::plotClosing, direct);
    connect(plot, &VNAPlot::selectedTraceChanged, this, &W::selectedTraceChanged, direct);
    connect(plot, &VNAPlot::traceRefChanged, this, qOverload<int, double>(&W::traceRefChanged), direct);
    connect(plot, &VNAPlot::setTracePlot, this, qOverload<int, int>(&W::tracePlotChanged), direct);
    connect(plot, &VNAPlot::setTraceMeas, this, qOverload<int, VNATraceMeas>(&W::traceMeasChanged), direct);
    connect(plot, &VNAPlot::setTraceFormat, this, qOverload<int, VNATraceFormat>(&W::traceFormatChanged), direct);
    connect(plot, qOverload<int>(&VNAPlot::autoScaleTrace), this, qOverload<int>(&W::traceAutoScale), direct);
    connect(plot, qOverload<VNATrace*>(&VNAPlot::autoScaleTrace), this, qOverload<VNATrace*>(&W::traceAutoScale),
            direct);
    connect(plot, &VNAPlot::deleteTrace, this, qOverload<int>(&W::traceDelete), direct);
    connect(plot, &VNAPlot::exportTrace, this, qOverload<int>(&W::traceExport), direct);
}

void MainWindow::plotClosing(int plotIndex)
{
    qDebug() << "Plot" << plotIndex << "closing";
    if (plotIndex < 0 || plotIndex >= NumPlots)
        return;
    if (VNAPlot* plot = plots[plotIndex]) {
        // This runs inside the plot's own signal: it goes once that returns
        // (its frame holds it through a guarded pointer), and asks nothing more.
        plots[plotIndex] = nullptr;
        plot->disconnect(this);
        plot->deleteLater();
    }
    m_core->DeleteTracesOnPlot(plotIndex);
    tracePanel->UpdateControls();
    updatePlots();
}

void MainWindow::tracePlotChanged(VNATrace* trace, int newPlotIndex)
{
    if (!trace)
        return;
    {
        MutexLocker lock(traceMutex);
        trace->SetPlot(newPlotIndex); // any number: a free slot draws it nowhere
    }
    tracePanel->UpdateControls();
    updatePlots();
}

void MainWindow::tracePlotChanged(int newPlotIndex)
{
    tracePlotChanged(GetTrace(activeTraceIndex), newPlotIndex);
}

void MainWindow::tracePlotChanged(int traceIndex, int newPlotIndex)
{
    tracePlotChanged(GetTrace(traceIndex), newPlotIndex);
}
