/*
 * Edits a channel's port extension on a working copy, m_work. Every edit takes the same path: a
 * slot names the port and point, a setter clamps and stores the value, and updateControls()
 * rewrites all fields from m_work. Automatic measurement sweeps the device, passes the corrected
 * reflection on with m_cache and m_work, and refreshes the fields in the same way. The channel is
 * changed only when OK copies m_work back, so Cancel discards typed and measured values alike.
 */
#include "port_extension_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

#include "entry_widgets.h"
#include "message_boxes.h"
#include "time_text.h"
#include "vna_channel.h"
#include "vna_device.h"

namespace {

// What the operator may type; measured values are taken as they come.
constexpr double kMinDelay = 1e-17;  // s
constexpr double kMaxDelay = 100.0;  // s
constexpr double kMinFreq = 1.0;     // Hz
constexpr double kMaxFreq = 1e11;    // Hz
constexpr double kMinLoss = 1e-5;    // dB
constexpr double kMaxLoss = 100.0;   // dB
constexpr double kMinVelocityFactor = 0.01;
constexpr double kMaxVelocityFactor = 1.0;

// The speed of light the electrical length is shown with.
constexpr double kLengthSpeed = 2.997925e8; // m/s
constexpr int kLengthDecimals = 6;

// Selects between the FreqPoint1 and FreqPoint2 arrays, or the two loss arrays, in SetFreq() and
// SetLoss().
enum LossPoint : int { Point1 = 0, Point2 = 1 };

} // namespace

// The channel must not be null and must outlive the dialog: its settings are copied here, it is
// read again for each measurement, and it is written on OK.
VNAPortExtensionDialog::VNAPortExtensionDialog(VNADevice& device, VNAChannel* channel, QWidget* parent)
    : KVDialog(parent), m_device(device), m_channel(channel), m_work(channel->portExtension)
{
    setWindowTitle(tr("Port Extension"));

    auto* layout = new QVBoxLayout(this);
    auto* ports = new QHBoxLayout;
    // Building the forms also fills m_ports, which Connect() and updateControls() need later.
    ports->addLayout(BuildPortForm(0));
    ports->addLayout(BuildPortForm(1));
    layout->addLayout(ports);
    layout->addWidget(new KVLabel(this));

    auto* common = new QFormLayout;
    m_dc = new KVDoubleUnitLineEdit(QStringLiteral("dB"), this);
    m_dc->LineEdit()->setObjectName(QStringLiteral("dcLoss"));
    common->addRow(tr("DC Offset"), m_dc);
    m_velocityFactor = new KVDoubleLineEdit(this);
    m_velocityFactor->setObjectName(QStringLiteral("velocityFactor"));
    common->addRow(tr("Velocity Factor"), m_velocityFactor);
    common->addRow(new KVLabel(this));
    m_clearAll = new KVPushButton(QStringLiteral("Clear All"), this);
    common->addRow(m_clearAll);
    layout->addLayout(common);

    layout->addWidget(new KVLabel(this));
    layout->addWidget(new KVLabel(tr("Auto Port Extension"), this));

    auto* measure = new QHBoxLayout;
    for (int port = 0; port < 2; ++port) {
        auto* form = new QFormLayout;
        for (int standard = 0; standard < PortExtensionStandardCount; ++standard) {
            // Created without text, because updateControls() words each button by whether its
            // standard has been measured.
            auto* button = new KVPushButton(QString(), this);
            button->setObjectName(QStringLiteral("measurePort%1%2")
                                      .arg(port + 1)
                                      .arg(standard == PortExtensionOpen ? QStringLiteral("Open")
                                                                         : QStringLiteral("Short")));
            m_ports[port].measure[standard] = button;
            form->addRow(button);
        }
        // The box sits under port 1's buttons but applies to both ports: MeasurePort() reads it
        // whichever port is measured.
        if (port == 0) {
            m_measureLoss = new KVCheckBox(this);
            m_measureLoss->setObjectName(QStringLiteral("measureLoss"));
            m_measureLoss->setChecked(true);
            form->addRow(QStringLiteral("Measure Loss"), m_measureLoss);
        }
        measure->addLayout(form);
    }
    layout->addLayout(measure);
    layout->addStretch();
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);

    // Signals are connected only after every control exists, the measure buttons included.
    Connect(0);
    Connect(1);
    connect(m_velocityFactor, &KVDoubleLineEdit::editUpdated, this, &VNAPortExtensionDialog::vfChanged);
    connect(m_dc, &KVDoubleUnitLineEdit::editUpdated, this, &VNAPortExtensionDialog::dcChanged);
    connect(m_clearAll, &QAbstractButton::clicked, this, &VNAPortExtensionDialog::clearPressed);
    connect(buttons, &QDialogButtonBox::accepted, this, &VNAPortExtensionDialog::workBeforeAccept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // The cache is emptied first, as the button texts set by updateControls() depend on it.
    ClearCachedMeasurements();
    updateControls();
}

QFormLayout* VNAPortExtensionDialog::BuildPortForm(int port)
{
    PortControls& c = m_ports[port];
    const QString prefix = QStringLiteral("p%1").arg(port + 1);
    // Returns the widget it names, so that naming fits inside the addRow() calls. The prefix
    // counts ports from 1: port 0 gives "p1Delay", port 1 "p2Delay".
    auto named = [&prefix](QWidget* w, const char* name) {
        w->setObjectName(prefix + QLatin1String(name));
        return w;
    };
    c.delay = new KVTimeLineEdit(this);
    c.length = new KVLabel(this);
    c.length->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    c.use1 = new KVCheckBox(this);
    c.freq1 = new KVFrequencyLineEdit(this);
    c.loss1 = new KVDoubleUnitLineEdit(QStringLiteral("dB"), this);
    c.use2 = new KVCheckBox(this);
    c.freq2 = new KVFrequencyLineEdit(this);
    c.loss2 = new KVDoubleUnitLineEdit(QStringLiteral("dB"), this);

    auto* form = new QFormLayout;
    auto* title = new KVLabel(port == 0 ? tr("Port 1") : tr("Port 2"), this);
    title->setAlignment(Qt::AlignCenter);
    form->addRow(title);
    form->addRow(tr("Delay"), named(c.delay, "Delay"));
    form->addRow(tr("Length"), named(c.length, "Length"));
    form->addRow(new KVLabel(this));
    form->addRow(tr("Use Pair 1"), named(c.use1, "Use1"));
    form->addRow(tr("Freq 1"), named(c.freq1, "Freq1"));
    // A unit field is typed into through its line edit: that carries the name.
    named(c.loss1->LineEdit(), "Loss1");
    named(c.loss2->LineEdit(), "Loss2");
    form->addRow(tr("Loss 1"), c.loss1);
    form->addRow(tr("Use Pair 2"), named(c.use2, "Use2"));
    form->addRow(tr("Freq 2"), named(c.freq2, "Freq2"));
    form->addRow(tr("Loss 2"), c.loss2);
    return form;
}

// The widgets' signals do not say which port they belong to, so each port has its own set of slots
// and the port number picks between them once, here.
void VNAPortExtensionDialog::Connect(int port)
{
    using D = VNAPortExtensionDialog;
    const PortControls& c = m_ports[port];
    const bool p1 = port == 0;
    connect(c.delay, &KVTimeLineEdit::editUpdated, this, p1 ? &D::p1DelayChanged : &D::p2DelayChanged);
    // clicked is used rather than toggled, so the setChecked() calls in updateControls() do not
    // come back as edits.
    connect(c.use1, &QAbstractButton::clicked, this, p1 ? &D::p1Use1Changed : &D::p2Use1Changed);
    connect(c.use2, &QAbstractButton::clicked, this, p1 ? &D::p1Use2Changed : &D::p2Use2Changed);
    connect(c.freq1, &KVFrequencyLineEdit::editUpdated, this, p1 ? &D::p1Freq1Changed : &D::p2Freq1Changed);
    connect(c.freq2, &KVFrequencyLineEdit::editUpdated, this, p1 ? &D::p1Freq2Changed : &D::p2Freq2Changed);
    connect(c.loss1, &KVDoubleUnitLineEdit::editUpdated, this, p1 ? &D::p1Loss1Changed : &D::p2Loss1Changed);
    connect(c.loss2, &KVDoubleUnitLineEdit::editUpdated, this, p1 ? &D::p1Loss2Changed : &D::p2Loss2Changed);
    connect(c.measure[PortExtensionOpen], &QAbstractButton::clicked, this,
            p1 ? &D::measPort1Open : &D::measPort2Open);
    connect(c.measure[PortExtensionShort], &QAbstractButton::clicked, this,
            p1 ? &D::measPort1Short : &D::measPort2Short);
}

// Rewrites every field from m_work, including those that did not change, so derived values and
// clamped entries are always shown as stored. A setter that changes m_work must end with this
// call.
void VNAPortExtensionDialog::updateControls()
{
    for (int port = 0; port < 2; ++port) {
        PortControls& c = m_ports[port];
        c.delay->SetTime(m_work.Delay[port]);
        // Length is light speed times delay times velocity factor: 1 ns at a factor of 0.66 gives
        // 2.997925e8 * 1e-9 * 0.66, about 0.197863 m.
        c.length->setText(GetMetersString(kLengthSpeed * m_work.Delay[port] * m_work.VelocityFactor, kLengthDecimals));
        c.use1->setChecked(m_work.IncludePoint1[port]);
        c.freq1->SetFrequency(m_work.FreqPoint1[port]);
        c.loss1->SetDouble(m_work.LossPoint1[port]);
        c.use2->setChecked(m_work.IncludePoint2[port]);
        // The second pair can be ticked only while the first is in use, which matches the rule
        // kept by SetUse1().
        c.use2->setEnabled(m_work.IncludePoint1[port]);
        c.freq2->SetFrequency(m_work.FreqPoint2[port]);
        c.loss2->SetDouble(m_work.LossPoint2[port]);
        // These flags live in the cache, not in m_work, so they last only as long as the dialog or
        // until Clear All.
        const bool open = m_cache.entries[port][PortExtensionOpen].measured;
        const bool shrt = m_cache.entries[port][PortExtensionShort].measured;
        c.measure[PortExtensionOpen]->setText(open ? tr("Remeasure Open") : tr("Measure Open"));
        c.measure[PortExtensionShort]->setText(shrt ? tr("Remeasure Short") : tr("Measure Short"));
    }
    m_velocityFactor->SetDouble(m_work.VelocityFactor);
    m_dc->SetDouble(m_work.LossDC);
}

void VNAPortExtensionDialog::SetDelay(int port, double seconds)
{
    // Out-of-range entries are moved to the nearest limit rather than refused: a typed 0 is stored
    // as 1e-17 s, and the field then shows the stored value.
    m_work.Delay[port] = std::clamp(seconds, kMinDelay, kMaxDelay);
    updateControls();
}

// Turning the first point off also drops the second. Turning it on again does not bring the second
// back; the operator must tick that anew.
void VNAPortExtensionDialog::SetUse1(int port, bool on)
{
    m_work.IncludePoint1[port] = on;
    // The second point only refines the first one's law.
    if (!on)
        m_work.IncludePoint2[port] = false;
    updateControls();
}

void VNAPortExtensionDialog::SetUse2(int port, bool on)
{
    // Does not check the first point itself; the disabled box in updateControls() keeps the
    // operator from getting here without it.
    m_work.IncludePoint2[port] = on;
    updateControls();
}

// The point picks the array and the port the element, so port 2's first frequency lands in
// FreqPoint1[1]. Values are held between 1 Hz and 100 GHz.
void VNAPortExtensionDialog::SetFreq(int port, int point, double hz)
{
    (point == Point1 ? m_work.FreqPoint1 : m_work.FreqPoint2)[port] = std::clamp(hz, kMinFreq, kMaxFreq);
    updateControls();
}

// Losses are kept positive: a typed 0 or -3 becomes 1e-5 dB, and anything above 100 dB becomes
// 100.
void VNAPortExtensionDialog::SetLoss(int port, int point, double dB)
{
    (point == Point1 ? m_work.LossPoint1 : m_work.LossPoint2)[port] = std::clamp(dB, kMinLoss, kMaxLoss);
    updateControls();
}

// The slot names count ports from 1, the setters from 0. These slots only add the port and point
// that the signal lacks.
void VNAPortExtensionDialog::p1DelayChanged(double seconds) { SetDelay(0, seconds); }
void VNAPortExtensionDialog::p2DelayChanged(double seconds) { SetDelay(1, seconds); }
void VNAPortExtensionDialog::p1Use1Changed(bool on) { SetUse1(0, on); }
void VNAPortExtensionDialog::p1Use2Changed(bool on) { SetUse2(0, on); }
void VNAPortExtensionDialog::p2Use1Changed(bool on) { SetUse1(1, on); }
void VNAPortExtensionDialog::p2Use2Changed(bool on) { SetUse2(1, on); }
void VNAPortExtensionDialog::p1Freq1Changed(Frequency f) { SetFreq(0, Point1, f.GetHz()); }
void VNAPortExtensionDialog::p1Freq2Changed(Frequency f) { SetFreq(0, Point2, f.GetHz()); }
void VNAPortExtensionDialog::p2Freq1Changed(Frequency f) { SetFreq(1, Point1, f.GetHz()); }
void VNAPortExtensionDialog::p2Freq2Changed(Frequency f) { SetFreq(1, Point2, f.GetHz()); }
void VNAPortExtensionDialog::p1Loss1Changed(double dB) { SetLoss(0, Point1, dB); }
void VNAPortExtensionDialog::p1Loss2Changed(double dB) { SetLoss(0, Point2, dB); }
void VNAPortExtensionDialog::p2Loss1Changed(double dB) { SetLoss(1, Point1, dB); }
void VNAPortExtensionDialog::p2Loss2Changed(double dB) { SetLoss(1, Point2, dB); }

void VNAPortExtensionDialog::vfChanged(double factor)
{
    // A factor above 1 is stored as 1 and a typed 0 as 0.01. Both ports share it, so both lengths
    // change while their delays stay the same.
    m_work.VelocityFactor = std::clamp(factor, kMinVelocityFactor, kMaxVelocityFactor);
    updateControls();
}

void VNAPortExtensionDialog::dcChanged(double dB)
{
    // One value for both ports, held to the same limits as the losses at the two points.
    m_work.LossDC = std::clamp(dB, kMinLoss, kMaxLoss);
    updateControls();
}

void VNAPortExtensionDialog::clearPressed()
{
    // The cached measurements go together with the values. Otherwise the buttons would still offer
    // to remeasure, and the next measurement would be handed the old entries.
    ClearCachedMeasurements();
    m_work.Clear();
    updateControls();
}

void VNAPortExtensionDialog::measPort1Open() { MeasurePort(0, PortExtensionOpen); }
void VNAPortExtensionDialog::measPort1Short() { MeasurePort(0, PortExtensionShort); }
void VNAPortExtensionDialog::measPort2Open() { MeasurePort(1, PortExtensionOpen); }
void VNAPortExtensionDialog::measPort2Short() { MeasurePort(1, PortExtensionShort); }

// Configures the device, sweeps, corrects the data and works out the extension for one port and
// standard. Each stage runs only if the one before succeeded, and all failures share a single
// warning.
void VNAPortExtensionDialog::MeasurePort(int port, int standard)
{
    // port and standard index the cache, so values outside it are turned away first.
    if (port < 0 || port > 1 || standard < 0 || standard >= PortExtensionStandardCount)
        return;
    // The device may still be set for whichever channel was swept last, with
    // only the ports its traces needed: set it for this channel first.
    const VNAStimulus& stim = m_channel->Stimulus;
    // Connected() is tested first, and short-circuiting keeps Configure() from being called on an
    // absent device. Both ports are enabled whichever one is being measured.
    bool measured = m_device.Connected() &&
                    m_device.Configure(stim, true, true, true, m_channel->HighDynamicRange(), false, false);
    if (measured) {
        SParametersRaw raw;
        measured = !VNADevice::SweepFailed(m_device.GetSweep(raw));
        if (measured) {
            // The channel's corrections are applied before the calculation, so the extension is
            // worked out from corrected data rather than raw readings.
            const SParameters s = m_channel->ApplyCorrections(raw);
            // Port 0 is judged by its own reflection S11 and port 1 by S22. The cache is passed
            // along with m_work, so the calculation also has the port's other standard at hand if
            // that was measured earlier.
            measured = MeasurePortExtension(port == 0 ? s.S11 : s.S22, stim, port, standard,
                                            m_measureLoss->isChecked(), m_cache, m_work);
        }
    }
    // The same message covers a missing device, a refused setup, a failed sweep and a failed
    // calculation. The fields are not refreshed on this path.
    if (!measured) {
        ShowMessageBoxWarning(this, tr("Port Extension"),
                              tr("Automatic port extension needs a sweep of at least 2 points from the instrument."));
        return;
    }
    // Shows the new values and changes the button text to "Remeasure" for a standard now held in
    // the cache.
    updateControls();
}

void VNAPortExtensionDialog::ClearCachedMeasurements()
{
    m_cache.Clear();
}

void VNAPortExtensionDialog::workBeforeAccept()
{
    // The only place where the channel is written. The whole structure is replaced at once, so it
    // receives all edits together or, on Cancel, none.
    m_channel->portExtension = m_work;
    accept();
}
