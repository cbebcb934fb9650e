#pragma once
// More plots on the display tests' tables, each with its own number: the
// frames and plot areas wrap them. Shared with the layout fuzz program.

#include "plot_fixture.h"

// A parentless plot numbered number; whoever takes it owns it.
inline VNAPlot* MakePlot(PlotTables& tables, int number)
{
    auto* p = new VNAPlot(tables.channels, tables.traces, tables.activeChannel, tables.activeTrace, tables.plots,
                          tables.traceMutex, [&tables] { return tables.visiblePlots; });
    p->SetPlotNumber(number);
    return p;
}
