/*
 * Supplies the control flow for dialogs that measure the module, leaving the actual steps to
 * subclasses. A subclass lays out its window with the Add helpers and then calls Begin(), which
 * hands the frame's worker a callback that configures the device and paces the temperature
 * requests. measPressed() runs RunPass() and then PassDone(). m_ended carries a dismissal into a
 * pass that is still running.
 */
#include "ucal_measure_dialog.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <chrono>
#include <memory>

#include "maury_ucal.h"
#include "vna_cal_util.h"
#include "vna_calibration.h"
#include "vna_device.h"

namespace {

// The worker asks for a temperature update once more than this has passed.
constexpr std::chrono::nanoseconds kTempRequestInterval{999999999};

} // namespace

UCalMeasureDialog::UCalMeasureDialog(VNADevice& device, const VNACalibration& cal, MauryUCal& module,
                                     QWidget* parent)
    : KVDialog(parent), m_device(device), m_module(module), m_frame(device, cal, this)
{
    m_measure = new KVPushButton(tr("Measure"), this);
    // Stays disabled until a temperature update finds the module in range; Begin() makes the first
    // one.
    m_measure->setEnabled(false);
    m_cancel = new KVPushButton(tr("Cancel"), this);
    m_temp = new KVLabel(QStringLiteral("--"), this);
    m_tempStatus = new KVLabel(QStringLiteral("--"), this);
    connect(m_measure, &QPushButton::clicked, this, &UCalMeasureDialog::measPressed);
    connect(m_cancel, &QPushButton::clicked, this, &UCalMeasureDialog::askUserBeforeRejecting);
    connect(this, &UCalMeasureDialog::requestTempUpdate, this, &UCalMeasureDialog::performTempUpdate,
            Qt::QueuedConnection);
    m_frame.SetControlsHook([this](bool enabled) { SetControlsEnabled(enabled); });
    m_frame.SetPublishHook([this](const SParametersRaw& cache) { emit measUpdated(cache); });
}

UCalMeasureDialog::~UCalMeasureDialog()
{
    // The worker's callback captures this and emits its signal, so the worker has to stop before
    // the members are destroyed.
    m_frame.Stop();
}

void UCalMeasureDialog::Begin(const CalMeasurementFrame::Configure& configure)
{
    performTempUpdate();
    // Configured once here, before Start(), while this dialog's worker is not running yet.
    configure(m_device);
    // Only the worker touches the time of the last request.
    auto last = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
    // The time sits behind a shared pointer because the lambda is not mutable, and so that copies
    // of the callback share one time.
    m_frame.Start([this, configure, last](VNADevice& d) {
        configure(d);
        const auto now = std::chrono::steady_clock::now();
        // Checked once per sweep, so the real interval rounds up to whole sweeps: with sweeps of
        // 0.4 s the checks at 0.4 and 0.8 s pass and the one at 1.2 s sends the request.
        if (now - *last > kTempRequestInterval) {
            *last = now;
            emit requestTempUpdate();
        }
    });
}

void UCalMeasureDialog::SetControlsEnabled(bool enabled)
{
    m_measure->setEnabled(enabled);
}

void UCalMeasureDialog::performTempUpdate()
{
    const double temp = m_module.GetTemp();
    const bool inRange = m_module.TempInRange();
    m_temp->setText(QStringLiteral("%1 °C").arg(temp, 0, 'f', 1));
    m_tempStatus->setText(inRange ? tr("In Range") : tr("Out of Range"));
    // A pass in progress keeps Measure: its steps enable it again.
    if (!m_frame.Busy())
        SetControlsEnabled(inRange);
}

void UCalMeasureDialog::measPressed()
{
    CalMeasurementFrame::Step busy(m_frame);
    if (!busy)
        return;
    // m_ended is checked besides the result, so that PassDone() does not run for a dialog
    // dismissed during the pass.
    if (!RunPass() || m_ended)
        return;
    PassDone();
}

bool UCalMeasureDialog::SwitchModule(MauryUCal::State s)
{
    m_module.SetState(s);
    if (m_module.IsConnected())
        return true;
    // Measuring on would store whatever the module was left presenting.
    m_frame.Report(tr("Error"), tr("The uCal module is no longer connected.\nCannot continue calibration."), true);
    return false;
}

void UCalMeasureDialog::askUserBeforeRejecting()
{
    m_frame.AskBeforeRejecting();
}

void UCalMeasureDialog::done(int result)
{
    // accept() and reject() both end in done(), so this one place covers them. The flag is set
    // before the base call so that code reacting to the finished dialog already sees it.
    m_ended = true;
    KVDialog::done(result);
}

// The labels get their parent from the grid, so the grid should already belong to a widget, as one
// from AddStatusGroup() does.
KVLabel* UCalMeasureDialog::AddStatusRow(QGridLayout* grid, int row, const QString& name)
{
    auto* status = new KVLabel(CalUtil::NotCompleteStr);
    grid->addWidget(new KVLabel(name), row, 0);
    grid->addWidget(status, row, 1);
    return status;
}

QGridLayout* UCalMeasureDialog::AddStatusGroup(QVBoxLayout* layout, const QString& title)
{
    auto* group = new QGroupBox(title, this);
    auto* grid = new QGridLayout(group);
    grid->setColumnStretch(0, 50);
    grid->setColumnStretch(1, 50);
    layout->addWidget(group);
    return grid;
}

void UCalMeasureDialog::AddButtonRow(QVBoxLayout* layout)
{
    layout->addWidget(new KVLabel(this));
    auto* row = new QHBoxLayout;
    row->addWidget(m_measure);
    row->addWidget(m_cancel);
    layout->addLayout(row);
}
