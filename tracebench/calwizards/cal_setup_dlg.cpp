/*
 * Asks for the type, kit and port of a mechanical calibration. Each combo item carries its value
 * as data, which the getters read back, so the visible texts can change freely. The kit itself is
 * fetched from the manager only when GetCalKit is called.
 */
#include "cal_setup_dlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

#include "cal_kit_choice.h"
#include "vna_cal_util_gui.h"
#include "vna_calkit_catalogue.h"
#include "vna_lib.h"

CalSetupDlg::CalSetupDlg(QWidget* parent) : KVDialog(parent)
{
    setWindowTitle(tr("Start New Mechanical Calibration"));
    m_type = new KVComboBox(this);
    for (VNACalType type : {VNACalTypeSOL, VNACalTypeSOLT, VNACalTypeSOLR})
        m_type->AddItem(VNACalTypeToString(type), int(type));
    SetCalType(VNACalTypeSOLT);

    m_kit = new KVComboBox(this);
    const QList<VNACalKitListInfo> kits = OfferedCalKits(m_manager, false);
    for (const VNACalKitListInfo& info : kits)
        m_kit->AddItem(CalKitItemText(info), info.name);
    const QString remembered = RememberedCalKit();
    // Items were added in the order of kits, so an index fits both. A remembered kit that is no
    // longer offered falls back to the first item.
    int selected = 0;
    for (int i = 0; i < kits.size(); ++i) {
        if (kits[i].name == remembered) {
            selected = i;
            break;
        }
    }
    if (!kits.isEmpty())
        m_kit->SetComboIndex(selected);

    m_port = new KVComboBox(this);
    // The data is zero-based: choosing "2" makes GetPort return 1.
    m_port->AddItem(tr("1"), 0);
    m_port->AddItem(tr("2"), 1);
    m_port->SetComboIndex(0);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new KVLabel(tr("Calibration Configuration"), this));
    auto* form = new QFormLayout;
    form->addRow(tr("Cal Type"), m_type);
    form->addRow(tr("Cal Kit"), m_kit);
    form->addRow(tr("Port Select"), m_port);
    layout->addLayout(form);
    layout->addStretch();
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &CalSetupDlg::verifyCalSetup);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // activated is emitted only when the user picks an item, so a type set by code does not reach
    // calTypeUpdated by itself.
    connect(m_type, QOverload<int>::of(&QComboBox::activated), this, &CalSetupDlg::calTypeUpdated);
    resize(CalUtil::GetDefaultCalDlgSize(font()));
    // Brings the port box in line with the initial SOLT, which leaves it disabled.
    calTypeUpdated();
}

VNACalType CalSetupDlg::GetCalType() const
{
    return static_cast<VNACalType>(m_type->GetCurrentData().toInt());
}

int CalSetupDlg::GetPort() const
{
    return m_port->GetCurrentData().toInt();
}

VNACalKit CalSetupDlg::GetCalKit() const
{
    return m_manager.GetCalKit(m_kit->GetCurrentData().toString());
}

void CalSetupDlg::SetCalType(VNACalType type)
{
    // Holds back the combo box's signals until this function returns.
    const QSignalBlocker quiet(m_type);
    m_type->SetIndexByData(int(type));
}

void CalSetupDlg::SetSelectCalTypeEnabled(bool enabled)
{
    m_type->setEnabled(enabled);
    m_port->setEnabled(enabled);
}

void CalSetupDlg::calTypeUpdated()
{
    // The port can be chosen only for SOL.
    m_port->setEnabled(GetCalType() == VNACalTypeSOL);
}

void CalSetupDlg::verifyCalSetup()
{
    // Stored on OK only, so cancelling leaves the earlier remembered kit in place.
    RememberCalKit(m_kit->GetCurrentData().toString());
    accept();
}
