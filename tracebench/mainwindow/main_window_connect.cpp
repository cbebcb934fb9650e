// Connecting an instrument behind the busy dialog (first attached, by serial,
// or from File > Connect), the demo device, and disconnecting.
#include "main_window.h"

#include <QAction>
#include <QMenu>
#include <QVariant>

#include <functional>

#include "error_queue.h"
#include "hidden.h"
#include "menu_places.h"
#include "message_boxes.h"
#include "vna_status_bar.h"

namespace {
const QStringList kConnectMenuPath{QStringLiteral("File"), QStringLiteral("Connect")};
} // namespace

void MainWindow::BuildConnectMenu()
{
    connectMenu = MenuPlaces::AddMenu(mainMenuBar, kConnectMenuPath);
    connect(connectMenu, &QMenu::aboutToShow, this, &MainWindow::populateConnectMenu);
    connect(connectMenu, &QMenu::triggered, this, qOverload<QAction*>(&MainWindow::connectDevice));
}

bool MainWindow::RunConnectBehindBusyDialog(const std::function<bool()>& run)
{
    // The core's worker runs while this thread handles events: the dialog
    // and the window keep painting, and the worker's boxes get shown.
    KVProgressDialog busy(tr("Connecting Device"), this);
    if (!Hidden::Get()) {
        busy.reset();
        busy.show();
    }
    return run();
}

void MainWindow::ConnectDevice()
{
    // Remote text waits until the connect and its success tail are done.
    ScpiInputHold hold(scpi);
    if (!RunConnectBehindBusyDialog([this] { return m_core->RunConnectWorker(); })) {
        // The demo device stays on: the worker opens nothing beside it.
        if (device.Connected() || Hidden::Get())
            return;
        if (!ShowModalYesNoMessageBox(this, tr("Device Status"),
                                      tr("No Kelvane VNA was detected.\n\nWould you like to launch the demo device?")))
            return;
        if (!device.ConnectDemo()) {
            ShowNonModalMessageBox(this, tr("Device Status"), tr("Unable to load demo device."));
            return;
        }
        ShowConnected(tr("Demo Device"));
        quickSetupFull2Port(true);
        return;
    }
    ShowConnected(QStringLiteral("KV7100"));
}

void MainWindow::ConnectDevice(int serial)
{
    ScpiInputHold hold(scpi);
    if (!RunConnectBehindBusyDialog([this, serial] { return m_core->RunConnectWorker(serial); })) {
        const QString text = tr("No device found.");
        // Nobody could close a box in hidden mode; a remote client reads the queue.
        if (Hidden::Get())
            SysErr::AddSystemError(ERR_OPERATION_FAILED, text);
        else
            ShowNonModalMessageBox(this, tr("Device Status"), text);
        return;
    }
    ShowConnected(QStringLiteral("KV7100"));
}

void MainWindow::ShowConnected(const QString& name)
{
    vnaStatusBar->SetDeviceName(name);
    vnaStatusBar->SetDeviceSerial(device.GetSerialNumber(), device.GetFirmwareVersion());
    double power = 0;
    double temp = 0;
    double fan = 0;
    unsigned seconds = 0;
    device.GetDiagnostics(power, temp, fan, seconds);
    emit updateDiagnosticsSignal(power, temp, fan, static_cast<int>(seconds));
    vnaStatusBar->SetContLabel(VNASweepMode::Continuous);
    MeasStart();
}

void MainWindow::connectDevice()
{
    ConnectDevice();
}

void MainWindow::connectDevice(QAction* action)
{
    bool ok = false;
    const int serial = action->data().toInt(&ok);
    if (ok)
        ConnectDevice(serial);
}

void MainWindow::populateConnectMenu()
{
    connectMenu->clear();
    const std::vector<int> serials = VNADevice::GetDeviceList();
    if (serials.empty()) {
        connectMenu->addAction(tr("No Devices Found"))->setEnabled(false);
        return;
    }
    for (int serial : serials)
        connectMenu->addAction(QStringLiteral("KV7100: ") + QString::number(serial))->setData(serial);
}

void MainWindow::DisconnectDevice()
{
    MeasStop();
    device.SetFanSpeed(50);
    device.Disconnect();
    PresetInstrumentState(true, false);
    // The bar would otherwise still name the instrument that is gone.
    vnaStatusBar->ClearStatusBar();
    updateStatusBarStimulusSlot();
    updatePlots();
}

void MainWindow::disconnectDevice()
{
    DisconnectDevice();
}
