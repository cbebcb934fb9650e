// Recomputing traces from the GUI thread after a setting changed.
#include "main_window.h"

#include "acquisition_core.h"

void MainWindow::UpdateAll(int channel)
{
    // CalcTraces releases traceMutex before the panels copy what they show.
    CalcTraces(channel);
    UpdateControlPanels();
    updatePlots();
}

void MainWindow::UpdateAll()
{
    for (int channel = 0; channel < AcquisitionCore::NumChannels; ++channel)
        CalcTraces(channel);
    UpdateControlPanels();
    updatePlots();
}
