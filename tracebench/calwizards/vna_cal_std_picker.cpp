/*
 * Lists the candidate standards, one row each, and reports the ID of the one picked. The Select
 * buttons share one slot: each carries its standard's ID as a dynamic property, which
 * stdSelected() reads from the sender. ChooseCalStandard() wraps the dialog and can skip it.
 */
#include "vna_cal_std_picker.h"

#include <QDebug>
#include <QGridLayout>
#include <QVariant>

#include "preferences.h"
#include "vna_cal_util_gui.h"

namespace {

const char* const kStdIdProperty = "std_id";

// The values are the grid's column numbers, left to right.
enum PickerColumn : int { ColType, ColGender, ColDesc, ColId, ColSelect };

} // namespace

VNACalStdPicker::VNACalStdPicker(const QList<CalKitStandardInfo>& standards, QWidget* parent)
    : KVDialog(parent), m_standards(standards)
{
    setWindowTitle(tr("Select Standard"));
    auto* grid = new QGridLayout(this);
    grid->addWidget(new KVLabel(tr("Type"), this), 0, ColType);
    grid->addWidget(new KVLabel(tr("Gender"), this), 0, ColGender);
    grid->addWidget(new KVLabel(tr("Desc"), this), 0, ColDesc);
    grid->addWidget(new KVLabel(tr("ID"), this), 0, ColId);
    for (int i = 0; i < m_standards.size(); ++i) {
        const CalKitStandardInfo& s = m_standards[i];
        // Row 0 holds the headings, so the standard at index 0 goes into row 1.
        const int row = i + 1;
        const QString gender = s.Type == VNAStandardThru ? QStringLiteral("-") : VNAGenderToShortString(s.Gender);
        grid->addWidget(new KVLabel(VNAStandardToString(s.Type), this), row, ColType);
        grid->addWidget(new KVLabel(gender, this), row, ColGender);
        grid->addWidget(new KVLabel(s.Description, this), row, ColDesc);
        grid->addWidget(new KVLabel(QString::number(s.ID), this), row, ColId);
        auto* select = new KVPushButton(tr("Select"), this);
        select->setProperty(kStdIdProperty, s.ID);
        connect(select, &QPushButton::clicked, this, &VNACalStdPicker::stdSelected);
        grid->addWidget(select, row, ColSelect);
    }
    resize(CalUtil::GetDefaultCalDlgSize(font()));
}

void VNACalStdPicker::stdSelected()
{
    const QObject* button = sender();
    // sender() is null when the slot is called directly and not by a signal; the dialog then stays
    // open.
    if (!button)
        return;
    m_selectedId = button->property(kStdIdProperty).toInt();
    accept();
}

// Returns the chosen ID, or -1 when the dialog is dismissed. A single candidate is returned
// without asking unless the preference wants the dialog anyway. An empty list shows just the
// headings, so -1 is its only result.
int ChooseCalStandard(const QList<CalKitStandardInfo>& candidates, QWidget* parent)
{
    if (candidates.size() == 1 && !Preferences::Get()->ShowStdSelectorOneStd)
        return candidates.front().ID;
    VNACalStdPicker picker(candidates, parent);
    if (picker.exec() != QDialog::Accepted)
        return -1;
    qDebug() << "Std ID:" << picker.GetSelectedID();
    return picker.GetSelectedID();
}
