// Connecting the instrument at start-up, or the demo device, and
// disconnecting it.
#include "main_window.h"

#include "hidden.h"
#include "message_boxes.h"
#include "vna_status_bar.h"

void MainWindow::ConnectDevice()
{
    QString name = QStringLiteral("KV7100");
    device.Connect();
    if (!device.Connected()) {
        if (Hidden::Get())
            return;
        if (!ShowModalYesNoMessageBox(this, tr("Device Status"),
                                      tr("No Kelvane VNA was detected.\n\nWould you like to launch the demo device?")))
            return;
        if (!device.ConnectDemo()) {
            ShowNonModalMessageBox(this, tr("Device Status"), tr("Unable to load demo device."));
            return;
        }
        name = tr("Demo Device");
    }
    vnaStatusBar->SetDeviceName(name);
    vnaStatusBar->SetDeviceSerial(device.GetSerialNumber(), device.GetFirmwareVersion());
    double power = 0;
    double temp = 0;
    double fan = 0;
    unsigned seconds = 0;
    device.GetDiagnostics(power, temp, fan, seconds);
    emit updateDiagnosticsSignal(power, temp, fan, static_cast<int>(seconds));
    vnaStatusBar->SetContLabel(VNASweepMode::Continuous);
}

void MainWindow::DisconnectDevice()
{
    m_core->MeasStop();
    device.SetFanSpeed(50);
    device.Disconnect();
    // The bar would otherwise still name the instrument that is gone.
    vnaStatusBar->ClearStatusBar();
    updateStatusBarStimulusSlot();
    updatePlots();
}

void MainWindow::disconnectDevice()
{
    DisconnectDevice();
}
