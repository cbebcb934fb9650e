// The user calibration of a channel: new mechanical calibrations, loading,
// unloading, the switches, the calibration's stimulus and properties, the
// calibration-set viewer, the kit manager, the Calibration menu and panel.
#include "main_window.h"

#include <QDateTime>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>

#include <memory>

#include "application_settings.h"
#include "cal_setup_dlg.h"
#include "calibration_control_panel.h"
#include "calibration_properties_dialog.h"
#include "calkit_wizard.h"
#include "error_queue.h"
#include "menu_places.h"
#include "message_boxes.h"
#include "mutex_locker.h"
#include "sol_cal_dlg.h"
#include "solt_cal_dlg.h"
#include "vna_channel.h"
#include "vna_lib_gui.h"
#include "vna_meas.h"

namespace {

// Handed to both the save and the open file dialog, so a change here affects where calibrations
// are written and where they are looked for.
const QString kCalFileKey = QStringLiteral("DefaultCalSetSaveDirectory");

} // namespace

// Builds two front ends for one set of slots: the menu entries and the panel's signals end in the
// same methods, so a rule put in a slot holds for both. It needs mainMenuBar and panelPlaces to
// exist already. Electronic calibration and the calibration-set viewer are wired from the panel
// only.
void MainWindow::BuildCalibration()
{
    calibrationPanel = new CalibrationControlPanel(this, nullptr);
    panelPlaces->Place(PANEL_CALIBRATION, calibrationPanel);

    const QStringList path{QStringLiteral("Calibration")};
    QMenu* menu = MenuPlaces::AddMenu(mainMenuBar, path);
    // The entries are brought up to date when the menu opens, so code that changes a calibration
    // or a switch need not touch these actions.
    connect(menu, &QMenu::aboutToShow, this, &MainWindow::aboutToShowCalibrationMenu);
    connect(MenuPlaces::AddEntry(mainMenuBar, path, "Start New Calibration (Mechanical)"), &QAction::triggered, this,
            &MainWindow::calStartNewCalibration);
    loadCalAction = MenuPlaces::AddEntry(mainMenuBar, path, "Load Calibration");
    // The slot is overloaded: the empty qOverload picks the interactive form without arguments,
    // and the checked flag that triggered carries is dropped.
    connect(loadCalAction, &QAction::triggered, this, qOverload<>(&MainWindow::calLoad));
    unloadCalAction = MenuPlaces::AddEntry(mainMenuBar, path, "Unload Calibration");
    connect(unloadCalAction, &QAction::triggered, this, qOverload<>(&MainWindow::calUnload));
    calEnabledAction = MenuPlaces::AddEntry(mainMenuBar, path, "Calibration Enabled");
    calEnabledAction->setCheckable(true);
    // The triggered signal fires on a user's action but not on setChecked, so refreshing the tick
    // in aboutToShowCalibrationMenu does not come back here as a switch change.
    connect(calEnabledAction, &QAction::triggered, this, qOverload<bool>(&MainWindow::calEnabledChanged));
    interpolationEnabledAction = MenuPlaces::AddEntry(mainMenuBar, path, "Interpolation Enabled");
    interpolationEnabledAction->setCheckable(true);
    connect(interpolationEnabledAction, &QAction::triggered, this,
            qOverload<bool>(&MainWindow::calInterpolateChanged));
    useCalStimulusAction = MenuPlaces::AddEntry(mainMenuBar, path, "Use Calibration Stimulus");
    connect(useCalStimulusAction, &QAction::triggered, this, &MainWindow::calUseStimulus);
    calPropertiesAction = MenuPlaces::AddEntry(mainMenuBar, path, "Calibration Properties");
    connect(calPropertiesAction, &QAction::triggered, this, &MainWindow::calShowProperties);
    connect(MenuPlaces::AddEntry(mainMenuBar, path, "Manage Calibration Kits"), &QAction::triggered, this,
            &MainWindow::calEditCalKits);

    CalibrationControlPanel* p = calibrationPanel;
    connect(p, &CalibrationControlPanel::startNewCalibration, this, &MainWindow::calStartNewCalibration);
    connect(p, &CalibrationControlPanel::startNewECalibration, this, &MainWindow::calStartNewECalibration);
    connect(p, &CalibrationControlPanel::loadCalibration, this, qOverload<>(&MainWindow::calLoad));
    connect(p, &CalibrationControlPanel::unloadCalibration, this, qOverload<>(&MainWindow::calUnload));
    connect(p, &CalibrationControlPanel::calibrationEnabled, this, qOverload<bool>(&MainWindow::calEnabledChanged));
    connect(p, &CalibrationControlPanel::interpolationEnabled, this,
            qOverload<bool>(&MainWindow::calInterpolateChanged));
    connect(p, &CalibrationControlPanel::useCalibrationStimulus, this, &MainWindow::calUseStimulus);
    connect(p, &CalibrationControlPanel::editCalibration, this, &MainWindow::calShowProperties);
    connect(p, &CalibrationControlPanel::openCalKitWizard, this, &MainWindow::calEditCalKits);
    connect(p, &CalibrationControlPanel::calSetViewerEnabled, this, &MainWindow::calSetViewerEnabledChanged);
    connect(p, &CalibrationControlPanel::calSetDisplayChanged, this, &MainWindow::calSetDisplayChanged);
    connect(p, &CalibrationControlPanel::calSetStdTermChanged, this, &MainWindow::calSetStdTermChanged);
    connect(p, &CalibrationControlPanel::calSetErrTermChanged, this, &MainWindow::calSetErrTermChanged);
}

// Derives the state of the entries from the active channel. With no active channel they keep the
// state they had before.
void MainWindow::aboutToShowCalibrationMenu()
{
    if (!activeChannel)
        return;
    const bool loaded = activeChannel->calibration.CorrectionsLoaded();
    // Loading from the menu requires unloading first. The panel's signal reaches calLoad without
    // this check, which is why calLoad asks before overwriting.
    loadCalAction->setEnabled(!loaded);
    unloadCalAction->setEnabled(loaded);
    calEnabledAction->setChecked(activeChannel->CalibrationEnabled.load());
    interpolationEnabledAction->setChecked(activeChannel->InterpolationEnabled.load());
    useCalStimulusAction->setEnabled(loaded);
    calPropertiesAction->setEnabled(loaded);
}

// The scope object is created first and destroyed last, so ownership covers the stop, the dialogs
// and the restart. PerformCalibration returns normally on a cancel too, so the measurement
// restarts whatever the outcome.
void MainWindow::calStartNewCalibration()
{
    // The dialog drives the instrument: remote control keeps its hands off.
    InstrumentOwnershipScope owner(*m_core);
    MeasStop();
    PerformCalibration();
    MeasStart();
}

// Works on a local calibration throughout. A cancel, an unsuitable kit or an abandoned save
// therefore leaves the channel's current calibration and stimulus as they were. The caller must
// have stopped the measurement, because the dialogs use the same device.
void MainWindow::PerformCalibration()
{
    CalSetupDlg setup(this);
    if (setup.exec() != QDialog::Accepted)
        return;

    VNACalibration cal;
    // The standards are measured with the active channel's current stimulus, and the same settings
    // are written back to the channel once the calibration is installed.
    cal.SetStimulus(activeChannel->Stimulus);
    cal.SetCalType(setup.GetCalType(), setup.GetPort());
    cal.SetCalKit(setup.GetCalKit());
    // Checked before the measuring dialog opens, so the operator does not connect standards for a
    // calibration the kit cannot finish.
    if (!cal.kit.CanPerform(cal.CalType)) {
        ShowMessageBoxWarning(this, tr("Calibration Kit Incomplete"),
                              tr("The calibration kit selected cannot perform this calibration.\nPlease ensure all "
                                 "measurement classes are assigned for the specified calibration type."));
        return;
    }

    bool accepted = false;
    {
        // Destroyed as soon as it closes: that stops its sweeping worker
        // before anything else touches the device.
        std::unique_ptr<KVDialog> dialog;
        // Two-port types go to the SOLT dialog and all others to the SOL dialog. Each is held by
        // its concrete type until its signal is connected, since the base pointer that owns it
        // afterwards does not give access to measUpdated by its class.
        if (cal.Is2PortCal()) {
            auto* d = new SOLTCalDlg(device, cal, this);
            connect(d, &SOLTCalDlg::measUpdated, this, &MainWindow::calUpdateMainUI);
            dialog.reset(d);
        } else {
            auto* d = new SOLCalDlg(device, cal, this);
            connect(d, &SOLCalDlg::measUpdated, this, &MainWindow::calUpdateMainUI);
            dialog.reset(d);
        }
        // The result is copied out so that the dialog is already gone when it is acted on, and the
        // temperature query below has the device to itself.
        accepted = dialog->exec() == QDialog::Accepted;
    }
    if (!accepted)
        return;

    // Temperature, time and serial number are stamped after the dialog was accepted, so they
    // describe the end of the measurement and are in place before the file is written.
    cal.Temp = device.GetTemp();
    cal.DateOfCal = QDateTime::currentDateTime();
    cal.SerialNumber = device.GetSerialNumber();
    cal.loaded = true;
    SaveAndInstallCalibration(cal);
}

// Repeats until the calibration is on disk or the operator confirms giving it up. Only a
// successful save changes the channel, so an installed calibration has a file behind it. False
// means nothing was installed.
bool MainWindow::SaveAndInstallCalibration(VNACalibration& cal)
{
    for (;;) {
        const QString file = GetFileNameSave(this, tr("Specify Calibration File"), tr("VNA Cal File (*.vnacal)"),
                                             kCalFileKey, QString(), QString());
        // An empty name is how a cancelled chooser shows up. Answering No reopens the chooser with
        // the measured data still in memory; answering Yes loses it, because the caller's local
        // object is the only copy.
        if (file.isEmpty()) {
            if (ShowMessageBoxQuestion(this, tr("Question"),
                                       tr("File name invalid, are you sure you wish to cancel?")) ==
                QMessageBox::Yes)
                return false;
            continue;
        }
        QString baseName;
        bool saved = false;
        {
            // Sync must come before the result is judged, as it is what pushes the values out and
            // reports an error. The inner scope closes the store before the calibration is
            // installed or another file is tried.
            ApplicationSettings settings(file, ApplicationSettings::Replace);
            cal.Save(settings);
            saved = settings.Sync() == QSettings::NoError;
            baseName = settings.BaseName();
        }
        if (!saved) {
            // The store wrote nothing: the calibration exists only here, so
            // the operator chooses another file.
            SysErr::AddSystemError(ERR_UNABLE_TO_SAVE_FILE, file);
            ShowMessageBoxWarning(this, tr("Error"), tr("Unable to save file."));
            continue;
        }
        // The name follows the file that was finally accepted, so after a failed first attempt it
        // is the second file's base name.
        cal.name = baseName;
        activeChannel->calibration = cal;
        // The channel's sweep is set to the calibration's own stimulus, so the new corrections and
        // the next measurement cover the same points.
        activeChannel->Stimulus = cal.stimulus;
        UpdateControlPanels();
        return true;
    }
}

void MainWindow::calLoad()
{
    // The question is asked only if corrections are loaded; otherwise the condition stops at its
    // first half and the chooser opens directly.
    if (activeChannel->calibration.CorrectionsLoaded() &&
        ShowMessageBoxQuestion(this, tr("Overwrite Calibration?"),
                               tr("Calibration already loaded. Are you sure you want to override the existing cal?")) !=
            QMessageBox::Yes)
        return;
    const QString file =
        GetFileNameOpen(this, tr("Specify Calibration File"), tr("VNA Cal File (*.vnacal)"), kCalFileKey, QString());
    if (file.isEmpty())
        return;
    // The final true is only a starting value: if the file's stimulus differs from the channel's,
    // the operator's answer in LoadCalibration replaces it.
    calLoad(activeChannelIndex, file, false, true);
}

// Brackets the load with a stop and a restart, because the channel's stimulus and calibration are
// replaced as whole objects. The restart also follows a load that failed or was refused.
void MainWindow::calLoad(int channel, const QString& file, bool remote, bool loadStimulus)
{
    MeasStop();
    LoadCalibration(channel, file, remote, loadStimulus);
    MeasStart();
    UpdateControlPanels();
}

// Expects the measurement to be stopped by the caller. The file is read into a local object and
// copied to the channel at the very end, so an unreadable file leaves the old calibration in
// force.
void MainWindow::LoadCalibration(int channel, const QString& file, bool remote, bool loadStimulus)
{
    // An unknown channel or a path that is not a file ends the load with the channel unchanged.
    if (!IsValidChannelIndex(channel) || !QFileInfo(file).isFile())
        return;
    VNAChannel* ch = GetChannel(channel);

    VNACalibration cal;
    bool ok = false;
    QString error;
    {
        ApplicationSettings settings(file);
        cal.Load(settings, ok, error);
    }
    if (!ok) {
        if (remote) {
            // Nobody may be asked: the client reads the reason from the queue.
            error.replace(QLatin1Char('\n'), QLatin1Char(' '));
            SysErr::AddSystemError(ERR_OPERATION_FAILED, error);
        } else {
            ShowMessageBoxWarning(this, tr("Error Loading Calibration File"),
                                  error + QStringLiteral("\n") + tr("Aborting operation."));
        }
        return;
    }

    // A remote load skips this block and keeps the caller's loadStimulus. For an interactive one,
    // a channel at 201 points and a file at 401 brings up the question, and No keeps 201 although
    // calLoad passed true. Equal stimuli need no question.
    if (!remote && ch->Stimulus != cal.stimulus) {
        if (cal.ValidSerialNumber() && cal.SerialNumber != device.GetSerialNumber())
            ShowMessageBoxWarning(this, tr("Serial Number Mismatch"),
                                  tr("The serial number of the VNA does not match the serial number of the device "
                                     "used for the calibration. Measurement results will not be valid."));
        loadStimulus = ShowMessageBoxQuestion(this, tr("Stimulus Settings"),
                                              tr("Do you want to load the stimulus settings from the cal?")) ==
                       QMessageBox::Yes;
    }
    if (loadStimulus) {
        ch->Stimulus = cal.stimulus;
        UpdateControlPanels();
    }
    ch->calibration = cal;
}

void MainWindow::calUnload()
{
    calUnload(activeChannelIndex);
}

// The channel index is checked before the stop, so a bad one does not interrupt a running
// measurement.
void MainWindow::calUnload(int channel)
{
    if (!IsValidChannelIndex(channel))
        return;
    MeasStop();
    GetChannel(channel)->calibration.Unload();
    MeasStart();
    UpdateControlPanels();
}

namespace {

// One of a channel's correction switches, which the running measurement
// thread reads at every pass: no restart, the traces are recomputed.
void SetCorrectionSwitch(MainWindow& w, int channel, std::atomic<bool> VNAChannel::*flag, bool on)
{
    if (!w.IsValidChannelIndex(channel))
        return;
    (w.GetChannel(channel)->*flag) = on;
    // The flag is stored before the status bar and the traces are refreshed, so both show the new
    // setting.
    emit w.updateStatusBarStimulusSignal();
    w.UpdateAll(channel);
}

} // namespace

void MainWindow::calEnabledChanged(bool on)
{
    calEnabledChanged(activeChannelIndex, on);
}

// Takes any valid channel, while the overload above fixes it to the active one. The pointer to
// member selects which switch the shared helper writes.
void MainWindow::calEnabledChanged(int channel, bool on)
{
    SetCorrectionSwitch(*this, channel, &VNAChannel::CalibrationEnabled, on);
}

void MainWindow::calInterpolateChanged(bool on)
{
    calInterpolateChanged(activeChannelIndex, on);
}

void MainWindow::calInterpolateChanged(int channel, bool on)
{
    SetCorrectionSwitch(*this, channel, &VNAChannel::InterpolationEnabled, on);
}

// Brings the channel back to the sweep its calibration was made with. The measurement is stopped
// for the copy, and the panels are refreshed before it runs again.
void MainWindow::calUseStimulus()
{
    MeasStop();
    activeChannel->Stimulus = activeChannel->calibration.stimulus;
    UpdateControlPanels();
    MeasStart();
}

void MainWindow::calShowProperties()
{
    CalibrationPropertiesDialog dialog(activeChannel->calibration, nullptr);
    dialog.exec();
}

void MainWindow::calEditCalKits()
{
    CalKitWizard wizard(this);
    wizard.exec();
}

// Shows the dialog's sweeps in the main window while the standards are being measured. Averaging
// is cleared first, so each sweep stands alone: after an open and then a short, the plot shows the
// short and not a mean of the two.
void MainWindow::calUpdateMainUI(const SParametersRaw& raw)
{
    activeChannel->ClearAveraging();
    activeChannel->PerformAveraging(raw);
    CalcTraces(activeChannelIndex);
    emit updatePlotsSignal();
}

namespace {

// One viewer setting of the active trace, written under the trace lock; the
// trace is then recomputed and shown.
template <typename Change>
void ChangeViewer(MainWindow& w, Change change)
{
    int channel = 0;
    {
        // The lock covers both finding the active trace and changing it. The channel number is
        // copied out under it, so the trace pointer is not used once the lock is released.
        MutexLocker lock(w.traceMutex);
        VNATrace* trace = w.GetActiveTrace();
        if (!trace)
            return;
        change(*trace);
        channel = trace->Channel;
    }
    // Recomputed before the plots are redrawn, as otherwise they would show data made with the
    // previous viewer setting.
    w.CalcTraces(channel);
    w.UpdateControlPanels();
    w.updatePlots();
}

} // namespace

void MainWindow::calSetViewerEnabledChanged(bool on)
{
    ChangeViewer(*this, [on](VNATrace& t) { t.CalSetViewerEnabled = on; });
}

void MainWindow::calSetDisplayChanged(CalSetViewerDisplay display)
{
    ChangeViewer(*this, [display](VNATrace& t) { t.CalSetDisplay = display; });
}

void MainWindow::calSetStdTermChanged(CalSetStdTerm term)
{
    ChangeViewer(*this, [term](VNATrace& t) { t.CalSetStd = term; });
}

void MainWindow::calSetErrTermChanged(CalSetErrTerm term)
{
    ChangeViewer(*this, [term](VNATrace& t) { t.CalSetErr = term; });
}

// The owner is released last, after both workers have ended, so ownership is not given up while a
// dialog can still drive the device. Deleting a null pointer does nothing, so this may run with
// neither dialog open.
void MainWindow::DiscardRemoteCalDialogs()
{
    // Deleting a dialog joins its worker.
    delete solCalDialog.data();
    delete soltCalDialog.data();
    m_remoteCalOwner.reset();
}

void MainWindow::calRemoteCalClosed()
{
    // Reached from the dialog's close handling, never during one of its
    // steps. Its worker is joined here, before the measurement thread starts
    // beside it; the widgets go once control is back in the event loop.
    if (SOLCalDlg* d = solCalDialog.data()) {
        // The member is cleared before the deferred deletion, so DiscardRemoteCalDialogs cannot
        // delete the same dialog a second time in between. The local pointer keeps it reachable
        // for the two calls below.
        solCalDialog.clear();
        d->Frame().Stop();
        d->deleteLater();
    }
    if (SOLTCalDlg* d = soltCalDialog.data()) {
        soltCalDialog.clear();
        d->Frame().Stop();
        d->deleteLater();
    }
    // Reached with or without an open dialog, so the measurement resumes in either case.
    MeasStart();
}
