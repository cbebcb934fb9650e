// Status bar, progress and refresh slots. Each does nothing once the
// channels are gone at close: updates queued just before may still arrive.
#include "main_window.h"

#include <QToolBar>
#include <QWidget>

#include <cmath>

#include "error_queue.h"
#include "hidden.h"
#include "message_boxes.h"
#include "mutex_locker.h"
#include "preferences.h"
#include "trigger_control_panel.h"
#include "vna_channel.h"
#include "vna_plot.h"
#include "vna_status_bar.h"

namespace {
// 1200 seconds are 20 minutes; the age and the temperature limit work together in
// DiagnosticsWarning.
constexpr int kWarmUpSeconds = 1200;
constexpr double kWarmTemperature = 40.0;     // degrees C
constexpr double kSetpointTolerance = 2.0;    // degrees C
} // namespace

// The order of the tests is the priority. Loaded corrections hide the factory calibration
// altogether, even when they are disabled. With corrections loaded and enabled, a state that is
// neither fully corrected nor interpolating is shown as "Cal:Changed".
QString CalibrationLabel(const CalibrationState& s)
{
    if (s.correctionsLoaded) {
        if (!s.calibrationEnabled)
            return QCoreApplication::translate("MainWindow", "Cal:Disabled");
        if (s.fullyCorrected)
            return s.twoPort ? QCoreApplication::translate("MainWindow", "Cal:Full 2-Port")
                             : QCoreApplication::translate("MainWindow", "Cal:Full 1-Port");
        if (s.interpolating)
            return QCoreApplication::translate("MainWindow", "Cal:Interpolated");
        return QCoreApplication::translate("MainWindow", "Cal:Changed");
    }
    if (!s.factoryCalOnDevice)
        return QCoreApplication::translate("MainWindow", "Cal:None");
    return s.useFactoryCal ? QCoreApplication::translate("MainWindow", "Cal:Factory")
                           : QCoreApplication::translate("MainWindow", "Cal:Factory (Disabled)");
}

// Warns for either of two reasons. At 600 s and 30 degrees the unit is still warming up; at 600 s
// and 45 degrees it is not. With a setpoint of 45, a reading of 48 is off by 3 and warns, while 47
// is exactly at the tolerance and does not. In other fan modes the sent value is ignored.
bool DiagnosticsWarning(double temp, int secondsSinceBoot, int sentFanMode, double sentFanValue)
{
    const bool warmingUp = secondsSinceBoot < kWarmUpSeconds && temp < kWarmTemperature;
    const bool offSetpoint = sentFanMode == AcquisitionCore::FanControlSetpoint &&
                             std::fabs(temp - sentFanValue) > kSetpointTolerance;
    return warmingUp || offSetpoint;
}

// Copies the facts into a plain struct under the lock and leaves the choice of words to
// CalibrationLabel, which touches no shared state.
QString MainWindow::CalibrationLabelText() const
{
    CalibrationState state;
    // The measurement thread rebuilds the corrections under the lock.
    MutexLocker lock(traceMutex);
    state.correctionsLoaded = activeChannel->calibration.CorrectionsLoaded();
    state.calibrationEnabled = activeChannel->CalibrationEnabled;
    state.fullyCorrected = activeChannel->IsFullyCorrected();
    state.twoPort = activeChannel->calibration.Is2PortCal();
    state.interpolating = activeChannel->IsInterpolating();
    state.factoryCalOnDevice = factoryCalOnDevice;
    state.useFactoryCal = Preferences::Get()->UseFactoryCal;
    return CalibrationLabel(state);
}

void MainWindow::SetBandwidthLabel()
{
    int count = 0;
    int averaged = 0;
    {
        // Both numbers are read under one lock so that they belong together, and the inner scope
        // releases it before the status bar is touched.
        MutexLocker lock(activeChannel->avgMutex);
        count = activeChannel->Stimulus.AvgCount;
        averaged = activeChannel->AvgCurrent;
    }
    vnaStatusBar->SetBandwidth(activeChannel->Stimulus.IFBW, activeChannel->Stimulus.AvgEnabled, count, averaged);
}

void MainWindow::updateStatusBarStimulusSlot()
{
    if (!m_core->HasChannels())
        return;
    vnaStatusBar->SetChannel(activeChannel->GetShortName());
    SetBandwidthLabel();
    vnaStatusBar->SetReference(reference);
    vnaStatusBar->SetCalibrationLabel(CalibrationLabelText());
    vnaStatusBar->SetContLabel(activeChannel->TriggerMode.GetMode());
}

void MainWindow::updateAvgLabelSlot()
{
    if (!m_core->HasChannels())
        return;
    SetBandwidthLabel();
}

void MainWindow::updateDiagnosticsSlot(double power, double temp, double fanSpeed, int secondsSinceBoot)
{
    if (!m_core->HasChannels())
        return;
    // The temperature is judged against the fan setting last sent, with mode and value fetched as
    // one pair.
    const AcquisitionCore::SentFan sent = m_core->GetSentFan();
    vnaStatusBar->SetDiagnostics(power, temp, fanSpeed, DiagnosticsWarning(temp, secondsSinceBoot, sent.mode, sent.value));
}

void MainWindow::updateSweepModeSlot()
{
    if (!m_core->HasChannels())
        return;
    // The trigger panel may not exist, whereas the status bar label is updated regardless.
    if (triggerPanel)
        triggerPanel->UpdateControls();
    vnaStatusBar->SetContLabel(activeChannel->TriggerMode.GetMode());
}

void MainWindow::updateSweepProgressSlot(double percentDone)
{
    // Truncating keeps the bar from running ahead: 99.9 shows as 99, and 100 appears once the
    // sweep really reaches it.
    sweepProgressBar->setValue(static_cast<int>(std::trunc(percentDone)));
    // repaint() draws at once, where update() would wait for the event loop.
    sweepProgressBar->repaint();
}

void MainWindow::updateSweepProgressBarVisibilitySlot(bool visible)
{
    // A widget placed in a tool bar is shown and hidden through its action, not through the widget
    // itself.
    sweepProgressAction->setVisible(visible);
}

void MainWindow::updatePlots()
{
    if (!m_core->HasChannels())
        return;
    for (VNAPlot* plot : plots) {
        // The list can hold empty entries. update() merely schedules a repaint, so several calls
        // in a row can collapse into one.
        if (plot)
            plot->update();
    }
}

void MainWindow::UpdateControlPanels()
{
    if (!m_core->HasChannels())
        return;
    panelPlaces->UpdatePanels();
    // The menu entry is not one of the panels, so it is synchronised separately, and it may not
    // have been built yet.
    if (spurRejectAction)
        spurRejectAction->setChecked(spurReject);
}

void MainWindow::updateControlsSlot()
{
    UpdateControlPanels();
}

void MainWindow::threadShowMessageBoxSlot(const QString& title, const QString& msg)
{
    // Called in both modes, before the message is either queued or shown.
    AnnounceBoxTakeOver();
    // Nobody could answer a box in hidden mode: a remote client finds the
    // message in the error queue instead.
    if (Hidden::Get()) {
        SysErr::AddSystemError(ERR_OPERATION_FAILED, msg);
        return;
    }
    ShowMessageBoxWarning(this, title, msg);
}
