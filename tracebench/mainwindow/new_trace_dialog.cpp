/*
 * Lets the operator choose where and how new traces are made, and hands the choice back through
 * four getters that read the widgets. The constructor fills the lists from the tables it is given
 * and preselects the caller's channel and plot. Indexes are stored as row data counting from 0,
 * while the texts count from 1. The dialog creates no trace itself, so the caller reads the
 * getters after the dialog was accepted.
 */
#include "new_trace_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QVBoxLayout>

#include "vna_channel.h"
#include "vna_meas.h"

NewTraceDialog::NewTraceDialog(int channel, QVector<VNAChannel*>& channels, int plot, QVector<VNAPlot*>& plots,
                               QWidget* parent)
    : KVDialog(parent), m_channel(new KVComboBox), m_format(new KVComboBox), m_plot(new KVComboBox),
      m_newPlot(new KVCheckBox(tr("Create in New Plot")))
{
    setWindowTitle(tr("New Trace"));

    // Disabled channels get no row. The channels table must hold no null pointers, whereas the
    // plots table may.
    for (const VNAChannel* ch : qAsConst(channels))
        if (ch->Enabled)
            m_channel->AddItem(tr("Channel") + QStringLiteral(" %1").arg(ch->index + 1), ch->index);
    m_channel->SetIndexByData(channel);

    // The enum value is the array index, so the four measurements must have the values 0 to 3.
    for (VNATraceMeas m : gTraceMeasList)
        m_meas[size_t(m)] = new KVCheckBox(QString::fromLatin1(VNATraceMeasToStr(m)));

    for (VNATraceFormat f : gTraceFormatList)
        m_format->AddItem(QString::fromLatin1(VNATraceFormatToTruncStr(f)), int(f));
    m_format->SetIndexByData(int(VNATraceFormatLogMag));

    bool anyPlot = false;
    for (int n = 0; n < plots.size(); ++n) {
        // Empty slots are skipped but keep their number: with slots 0 and 2 in use, the rows are
        // "Plot 1" and "Plot 3".
        if (!plots[n])
            continue;
        m_plot->AddItem(tr("Plot") + QStringLiteral(" %1").arg(n + 1), n);
        anyPlot = true;
    }
    m_plot->SetIndexByData(plot);
    // With no plot to choose, a new one is the only answer, so the box is ticked and locked.
    if (!anyPlot) {
        m_newPlot->setChecked(true);
        m_newPlot->setEnabled(false);
    }

    auto* form = new QFormLayout;
    form->addRow(tr("Channel"), m_channel);
    form->addRow(tr("Meas"), m_meas[VNATraceMeasS11]);
    form->addRow(QString(), m_meas[VNATraceMeasS21]);
    form->addRow(QString(), m_meas[VNATraceMeasS12]);
    form->addRow(QString(), m_meas[VNATraceMeasS22]);
    form->addRow(tr("Format"), m_format);
    form->addRow(tr("Plot"), m_plot);
    form->addRow(QString(), m_newPlot);
    form->addRow(QString(), new KVLabel);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* outer = new QVBoxLayout(this);
    outer->addLayout(form);
    outer->addWidget(buttons);
}

int NewTraceDialog::Channel() const
{
    return m_channel->GetCurrentData().toInt();
}

VNATraceFormat NewTraceDialog::Format() const
{
    return VNATraceFormat(m_format->GetCurrentData().toInt());
}

// The tick wins over the list, which keeps its selection and stays enabled. A list without a
// usable value also gives -1.
int NewTraceDialog::Plot() const
{
    if (m_newPlot->isChecked())
        return -1;
    bool ok = false;
    const int plot = m_plot->GetCurrentData().toInt(&ok);
    return ok ? plot : -1;
}

// Empty when nothing is ticked; OK does not require a measurement.
QVector<VNATraceMeas> NewTraceDialog::MeasList() const
{
    QVector<VNATraceMeas> list;
    for (VNATraceMeas m : gTraceMeasList)
        if (m_meas[size_t(m)]->isChecked())
            list.append(m);
    return list;
}
