/*
 * Drives one uCal module from a small control window. Whether m_uCal holds a driver is the whole
 * connection state: connectPressed() toggles on it, and the label, state and temperature methods
 * test it. Connecting enables the state buttons and starts the temperature timer; Disconnect()
 * undoes both and drops the driver. Everything runs on the GUI thread, so timer ticks and clicks
 * cannot overlap inside a method.
 */
#include "maury_ucal_controls_dlg.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QVBoxLayout>

#include "maury_ucal.h"
#include "message_boxes.h"

namespace {

constexpr int kTempIntervalMs = 1000;
const QString kNone = QStringLiteral("--");

} // namespace

MauryUCalControlsDlg::MauryUCalControlsDlg(QWidget* parent) : KVDialog(parent)
{
    setWindowTitle(tr("Maury uCal Controls"));
    // Set before the dialog is shown, because changing the flags of a visible window hides it.
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);

    auto* device = new QGroupBox(tr("Device"), this);
    auto* deviceLayout = new QVBoxLayout(device);
    m_connectButton = new KVPushButton(tr("Connect"), device);
    deviceLayout->addWidget(m_connectButton);
    auto* identity = new QFormLayout;
    m_manufacturerLabel = new KVLabel(kNone, device);
    m_modelLabel = new KVLabel(kNone, device);
    m_serialLabel = new KVLabel(kNone, device);
    m_firmwareLabel = new KVLabel(kNone, device);
    identity->addRow(tr("Manufacturer"), m_manufacturerLabel);
    identity->addRow(tr("Model"), m_modelLabel);
    identity->addRow(tr("Serial Number"), m_serialLabel);
    identity->addRow(tr("Firmware"), m_firmwareLabel);
    deviceLayout->addLayout(identity);

    auto* state = new QGroupBox(tr("State"), this);
    auto* grid = new QGridLayout(state);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(8);
    m_shortButton = new QRadioButton(tr("Short"), state);
    m_openButton = new QRadioButton(tr("Open"), state);
    m_loadButton = new QRadioButton(tr("Load"), state);
    m_thruButton = new QRadioButton(tr("Thru"), state);
    grid->addWidget(m_shortButton, 0, 0);
    grid->addWidget(m_openButton, 0, 1);
    grid->addWidget(m_loadButton, 1, 0);
    grid->addWidget(m_thruButton, 1, 1);
    m_stateGroup = new QButtonGroup(this);
    // Each button's ID is the module state it stands for, so stateChanged() can cast the ID back
    // without a table.
    m_stateGroup->addButton(m_shortButton, MauryUCal::Short);
    m_stateGroup->addButton(m_openButton, MauryUCal::Open);
    m_stateGroup->addButton(m_loadButton, MauryUCal::Load);
    m_stateGroup->addButton(m_thruButton, MauryUCal::Thru);
    // The states stay disabled until a module is connected.
    for (QAbstractButton* b : m_stateGroup->buttons())
        b->setEnabled(false);

    auto* temperature = new QGroupBox(tr("Temperature"), this);
    auto* tempLayout = new QVBoxLayout(temperature);
    m_tempLabel = new KVLabel(kNone, temperature);
    tempLayout->addWidget(m_tempLabel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(device);
    layout->addWidget(state);
    layout->addWidget(temperature);

    m_tempTimer = new QTimer(this);
    m_tempTimer->setInterval(kTempIntervalMs);
    connect(m_connectButton, &QPushButton::clicked, this, &MauryUCalControlsDlg::connectPressed);
    // idClicked fires for the operator's clicks only, so checking a button from code sends no
    // command to the module.
    connect(m_stateGroup, &QButtonGroup::idClicked, this,
            &MauryUCalControlsDlg::stateChanged);
    connect(m_tempTimer, &QTimer::timeout, this, &MauryUCalControlsDlg::updateTemp);

    // Must stay last, since it uses the buttons, labels and timer made above. If no module is
    // found, the warning appears while the dialog is still being constructed.
    connectPressed();
}

MauryUCalControlsDlg::~MauryUCalControlsDlg()
{
    // The child widgets that Disconnect() resets still exist here; QObject deletes them only after
    // this body has run.
    Disconnect();
}

void MauryUCalControlsDlg::connectPressed()
{
    if (m_uCal) {
        Disconnect();
        return;
    }
    const QList<QSerialPortInfo> ports = MauryUCal::FindDevices();
    if (ports.isEmpty()) {
        ShowMessageBoxWarning(this, tr("Connect"), tr("No Maury uCal device found."));
        return;
    }
    // With several modules attached, the first one listed is used.
    m_uCal = std::make_unique<MauryUCal>(ports.first());
    if (!m_uCal->Connect()) {
        // The failed driver is dropped before the warning opens, so m_uCal is null while the
        // message box runs its event loop, and the next press tries to connect again.
        m_uCal.reset();
        ShowMessageBoxWarning(this, tr("Connect"), tr("Failed to connect to Maury uCal device."));
        return;
    }
    m_connectButton->setText(tr("Disconnect"));
    UpdateIDLabels();
    // Connecting leaves the module in short.
    m_shortButton->setChecked(true);
    for (QAbstractButton* b : m_stateGroup->buttons())
        b->setEnabled(true);
    // The timer first fires after a full interval, so the temperature is also read once straight
    // away.
    m_tempTimer->start();
    updateTemp();
}

void MauryUCalControlsDlg::stateChanged(int id)
{
    if (m_uCal)
        m_uCal->SetState(static_cast<MauryUCal::State>(id));
}

void MauryUCalControlsDlg::updateTemp()
{
    if (!m_uCal)
        return;
    const bool inRange = m_uCal->TempInRange();
    const double temp = m_uCal->GetTemp();
    // One decimal is shown: 23.46 within range reads "23.5°C - In Range".
    m_tempLabel->setText(QStringLiteral("%1°C - %2")
                             .arg(temp, 0, 'f', 1)
                             .arg(inRange ? tr("In Range") : tr("Out of Range")));
}

void MauryUCalControlsDlg::Disconnect()
{
    // Stopped before the driver goes, so no tick asks a module that is being closed. The whole
    // method may be repeated, as the destructor does after a disconnect by hand: without a driver
    // it only resets the controls.
    m_tempTimer->stop();
    if (m_uCal) {
        m_uCal->Disconnect();
        m_uCal.reset();
    }
    m_connectButton->setText(tr("Connect"));
    // Has to follow the reset of m_uCal, which is what makes the labels fall back to "--".
    UpdateIDLabels();
    // An exclusive group keeps one button checked; let go for the moment.
    m_stateGroup->setExclusive(false);
    for (QAbstractButton* b : m_stateGroup->buttons()) {
        b->setChecked(false);
        b->setEnabled(false);
    }
    // Exclusive again, so that the next connection allows one state at a time.
    m_stateGroup->setExclusive(true);
    m_tempLabel->setText(kNone);
}

// Serves both directions: it reads the module's identity when a driver is held and clears the four
// labels otherwise.
void MauryUCalControlsDlg::UpdateIDLabels()
{
    m_manufacturerLabel->setText(m_uCal ? m_uCal->Manufacturer() : kNone);
    m_modelLabel->setText(m_uCal ? m_uCal->Model() : kNone);
    m_serialLabel->setText(m_uCal ? m_uCal->SerialNumber() : kNone);
    m_firmwareLabel->setText(m_uCal ? m_uCal->FirmwareVersion() : kNone);
}
