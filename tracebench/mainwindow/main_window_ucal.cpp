// The uCal module's commands: the electronic calibration, the module's
// direct controls and its user characterization.
#include "main_window.h"

#include <QDateTime>
#include <QMenuBar>
#include <QMessageBox>

#include <memory>

#include "application_settings.h"
#include "ecal_measure_dlg.h"
#include "ecal_setup_dlg.h"
#include "error_queue.h"
#include "maury_ucal.h"
#include "maury_ucal_controls_dlg.h"
#include "menu_places.h"
#include "message_boxes.h"
#include "ucal_char_dlg.h"
#include "vna_channel.h"
#include "vna_device.h"
#include "vna_lib_gui.h"

namespace {

// The first module listed, connected; null when there is none or it does
// not connect (noModule then says which).
std::unique_ptr<MauryUCal> ConnectFirstModule(bool& noModule)
{
    // Only the first port is tried. With two modules plugged in the second is ignored, even if the
    // first does not connect.
    const QList<QSerialPortInfo> ports = MauryUCal::FindDevices();
    noModule = ports.isEmpty();
    if (noModule)
        return nullptr;
    // From here on noModule is false, so a null result tells the caller that a module was found
    // but did not connect.
    auto module = std::make_unique<MauryUCal>(ports.first());
    module->Connect();
    // Success is read from the module's state after Connect. On failure the unique_ptr destroys
    // the module on return.
    if (!module->IsConnected())
        return nullptr;
    return module;
}

} // namespace

void MainWindow::BuildUCalMenus()
{
    connect(MenuPlaces::AddEntry(mainMenuBar, {QStringLiteral("Calibration")}, "Start New Calibration (Electronic)"),
            &QAction::triggered, this, &MainWindow::calStartNewECalibration);
    // Both entries use this one path, which puts them in the same submenu.
    const QStringList module{QStringLiteral("Utilities"), QStringLiteral("Maury Microwave uCal")};
    connect(MenuPlaces::AddEntry(mainMenuBar, module, "Direct Controls"), &QAction::triggered, this,
            &MainWindow::showUCalControls);
    connect(MenuPlaces::AddEntry(mainMenuBar, module, "User Characterization"), &QAction::triggered, this,
            &MainWindow::showUCalUserCharacterization);
}

void MainWindow::calStartNewECalibration()
{
    // The dialog drives the instrument: remote control keeps its hands off.
    InstrumentOwnershipScope owner(*m_core);
    // The steps sit in a function of their own so that each of its early returns still comes back
    // to MeasStart. The ownership scope is declared first and so ends last, after measuring has
    // been started again.
    MeasStop();
    PerformECalibration();
    MeasStart();
}

void MainWindow::PerformECalibration()
{
    ECalSetupDlg setup(this);
    if (setup.exec() != QDialog::Accepted)
        return;
    bool noModule = false;
    // Held for the rest of the function, because the measuring dialog works on this module by
    // reference.
    const std::unique_ptr<MauryUCal> module = ConnectFirstModule(noModule);
    if (!module) {
        ShowMessageBoxWarning(this, QStringLiteral("Warning"),
                              noModule ? QStringLiteral("Cannot find Maury UCal Module.\nUnable to proceed with calibration.")
                                       : QStringLiteral("Unable to connect Maury UCal Module.\nUnable to proceed with calibration."));
        return;
    }

    VNACalKit kit = setup.GetCalKit();
    // A factory kit is read from the connected module, so the kit from the setup dialog serves
    // only as the choice and is replaced below. Other kits are used as they come.
    if (kit.IsFactoryUCal) {
        QMessageBox notice(QMessageBox::NoIcon, tr("Notification"), tr("Reading calibration data, please wait..."),
                           QMessageBox::NoButton, this);
        // Without this the toolkit adds an "OK" button.
        notice.setStandardButtons(QMessageBox::NoButton);
        notice.show();
        // The read below blocks this thread, so pending events are handled now to get the notice
        // painted.
        QCoreApplication::processEvents();
        const bool read = module->ReadFactoryCalibration();
        // Closed before the result is tested, so the notice is gone on both paths and does not
        // stay up behind the error box.
        notice.close();
        if (!read) {
            ShowMessageBoxCritical(this, tr("Error"),
                                   tr("Unable to read calibration data from uCal module.\nUnable to proceed."));
            return;
        }
        kit = MauryExtractFactoryCalKit(*module);
    }

    VNACalibration cal;
    // The calibration takes over the active channel's stimulus, so the standards are measured over
    // the sweep the channel uses.
    cal.SetStimulus(activeChannel->Stimulus);
    cal.SetCalType(setup.GetCalType(), setup.GetVNAPort());
    cal.SetCalKit(kit);
    cal.SetUCalPort(setup.GetUCalPort());
    // Tested once the kit is final, so factory and user kits pass the same check, and before the
    // user starts on a measurement that could not be completed.
    if (!cal.kit.CanPerform(cal.CalType)) {
        ShowMessageBoxWarning(this, tr("Calibration Kit Incomplete"),
                              tr("The calibration kit selected cannot perform this calibration.\nPlease ensure all "
                                 "measurement classes are assigned for the specified calibration type."));
        return;
    }

    std::unique_ptr<ECalMeasureDlg> measure;
    // SOLT has its own dialog; any other type goes to the second one. Both are held through their
    // common base, so the connection and exec below are written once.
    if (cal.CalType == VNACalTypeSOLT)
        measure = std::make_unique<SOLTECalDlg>(device, cal, *module, this);
    else
        measure = std::make_unique<SOLECalDlg>(device, cal, *module, this);
    connect(measure.get(), &UCalMeasureDialog::measUpdated, this, &MainWindow::calUpdateMainUI);
    const int result = measure->exec();
    // The dialog was handed the module and the calibration, so it goes before either of them and
    // before the calibration is saved. A cancelled dialog then leaves without installing anything.
    measure.reset();
    if (result != QDialog::Accepted)
        return;

    // Temperature, time and serial number are taken after the measurement was accepted, so they
    // describe the finished calibration and not its start.
    cal.Temp = device.GetTemp();
    cal.DateOfCal = QDateTime::currentDateTime();
    cal.SerialNumber = device.GetSerialNumber();
    cal.loaded = true;
    SaveAndInstallCalibration(cal);
}

// The dialog is not given the instrument, so there is no ownership scope and no stop of the
// measurement here, unlike the other two commands.
void MainWindow::showUCalControls()
{
    MauryUCalControlsDlg dialog(this);
    dialog.exec();
}

void MainWindow::showUCalUserCharacterization()
{
    // The dialog drives the instrument: remote control keeps its hands off.
    InstrumentOwnershipScope owner(*m_core);
    // Stopped before the channel's calibration is copied: the measurement
    // thread rebuilds its corrections.
    MeasStop();
    PerformUCalUserCharacterization();
    MeasStart();
}

void MainWindow::PerformUCalUserCharacterization()
{
    const QString title = tr("Warning");
    // The standards are corrected by the channel's calibration, built for
    // its own stimulus: one that does not serve would save raw ratios.
    VNACalibration cal = activeChannel->calibration;
    // The rebuild works on the local copy, so the channel's own corrections stay as they are.
    // Calibrations that are not 2-port skip it and are turned away by the next test.
    if (cal.CorrectionsLoaded() && cal.Is2PortCal())
        cal.BuildCorrections(cal.stimulus);
    if (!cal.CorrectionsLoaded() || !cal.Is2PortCal() || !cal.valid) {
        ShowMessageBoxWarning(this, title,
                              tr("A full 2-port calibration must be active to perform user characterization.\nPlease "
                                 "load a 2-port calibration and try again."));
        return;
    }
    bool noModule = false;
    // Looked for only after the calibration has passed, so a missing calibration is reported
    // without opening a connection to the module.
    const std::unique_ptr<MauryUCal> module = ConnectFirstModule(noModule);
    if (!module) {
        ShowMessageBoxWarning(this, title,
                              noModule ? tr("Cannot find Maury uCal Module.\nUnable to proceed with characterization.")
                                       : tr("Unable to connect Maury uCal Module.\nUnable to proceed with characterization."));
        return;
    }
    // Declared after the calibration and the module, so it is destroyed before them.
    UCalCharDlg dialog(device, cal, *module, this);
    connect(&dialog, &UCalMeasureDialog::measUpdated, this, &MainWindow::calUpdateMainUI);
    // The result is not used: nothing is left to store or install here once the dialog has closed.
    dialog.exec();
}
