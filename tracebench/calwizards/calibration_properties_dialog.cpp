/*
 * Formats a calibration and its stimulus into a form of label and value rows with an OK button.
 * The constructor does all the work: it fills a local table of texts, makes a form row from each
 * entry and keeps no reference to cal, which need not outlive the call.
 */
#include "calibration_properties_dialog.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QVBoxLayout>

#include "frequency.h"
#include "vna_calibration.h"
#include "vna_lib.h"

CalibrationPropertiesDialog::CalibrationPropertiesDialog(const VNACalibration& cal, QWidget* parent)
    : KVDialog(parent)
{
    setWindowTitle(tr("Calibration Properties"));
    const VNAStimulus& stim = cal.stimulus;
    const qint64 sinceCal = cal.DateOfCal.msecsTo(QDateTime::currentDateTime());
    // Rows appear in the order of this table, so another property needs just one more entry.
    // CalPort counts from 0: a one-port calibration with CalPort 0 shows "1", with 1 shows "2"; a
    // two-port one shows "1+2" and CalPort is not read.
    const struct {
        QString label;
        QString value;
    } rows[] = {
        {tr("Name"), cal.name},
        {tr("Date"), cal.DateOfCal.toString(Qt::TextDate)},
        {tr("Time Since Cal"), GetTimeSpanString(long(sinceCal))},
        {tr("Device Temp"), QString::asprintf("%.2f C", cal.Temp)},
        {tr("Type"), VNACalTypeToString(cal.CalType)},
        {tr("Port"), cal.Is2PortCal() ? QStringLiteral("1+2") : QString::number(cal.CalPort + 1)},
        {tr("Serial Number"), cal.GetSerialNumberString()},
        {tr("Sweep Type"), VNASweepTypeToString(stim.SweepType)},
        {tr("Start Freq"), Frequency(stim.StartFreq).GetFreqString()},
        {tr("Stop Freq"), Frequency(stim.StopFreq).GetFreqString()},
        {tr("Points"), QString::number(stim.SweepPoints)},
        {tr("Averaging"), stim.AvgEnabled ? tr("Avg count ") + QString::number(stim.AvgCount) : tr("No Averaging")},
        {tr("Cal Kit"), cal.kit.GetDisplayName()},
    };
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    for (const auto& row : rows)
        form->addRow(row.label, new KVLabel(row.value, this));
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
}
