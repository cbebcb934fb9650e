/*
 * Collects the choices for an electronic calibration and leaves them in the combo boxes, where the
 * getters read them back after OK. Each entry carries its value as item data (type, kit name or
 * zero-based port), so the wording can change without affecting the getters. The kit list is read
 * once at construction and its order is the order of the rows, while the kit itself is fetched by
 * name when needed. Only OK updates the remembered kit.
 */
#include "ecal_setup_dlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

#include "vna_cal_util_gui.h"

ECalSetupDlg::ECalSetupDlg(QWidget* parent) : KVDialog(parent)
{
    setWindowTitle(tr("Start New Electronic Calibration"));
    resize(CalUtil::GetDefaultCalDlgSize(font()));

    m_calType = new KVComboBox(this);
    for (VNACalType type : {VNACalTypeSOL, VNACalTypeSOLT})
        m_calType->AddItem(VNACalTypeToString(type), int(type));
    SetCalType(VNACalTypeSOLT);

    m_calKit = new KVComboBox(this);
    m_kitList = OfferedCalKits(m_kitManager, true);
    for (const VNACalKitListInfo& info : m_kitList)
        m_calKit->AddItem(CalKitItemText(info), info.name);
    const QString remembered = RememberedCalKit();
    const auto match = std::find_if(m_kitList.begin(), m_kitList.end(),
                                    [&](const VNACalKitListInfo& info) { return info.name == remembered; });
    // List position equals combo row, so the iterator's distance is the row to select. A
    // remembered kit that is no longer offered falls back to row 0, and an empty list selects
    // nothing.
    if (!m_kitList.isEmpty())
        m_calKit->SetComboIndex(match == m_kitList.end() ? 0 : int(match - m_kitList.begin()));

    m_characterization = new KVLabel(QStringLiteral("--"), this);
    m_vnaPort = new KVComboBox(this);
    m_vnaPort->AddItem(tr("1"), 0);
    m_vnaPort->AddItem(tr("2"), 1);
    m_vnaPort->SetComboIndex(0);
    m_uCalPort = new KVComboBox(this);
    m_uCalPort->AddItem(tr("Port A"), 0);
    m_uCalPort->AddItem(tr("Port B"), 1);
    m_uCalPort->SetComboIndex(0);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new KVLabel(tr("Calibration Configuration"), this));
    auto* form = new QFormLayout;
    form->addRow(tr("Cal Type"), m_calType);
    form->addRow(tr("Cal Kit"), m_calKit);
    form->addRow(tr("Characterization"), m_characterization);
    form->addRow(tr("VNA Port"), m_vnaPort);
    form->addRow(tr("uCal Port"), m_uCalPort);
    layout->addLayout(form);
    layout->addStretch();
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);

    // activated reports only the operator's choices, whereas currentIndexChanged below also
    // follows changes made by code.
    connect(m_calType, QOverload<int>::of(&QComboBox::activated), this, &ECalSetupDlg::calTypeUpdated);
    connect(m_calKit, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &ECalSetupDlg::calKitUpdated);
    connect(buttons, &QDialogButtonBox::accepted, this, &ECalSetupDlg::verifyCalSetup);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The boxes were filled before the signals were connected, so both handlers run once by hand
    // to set the first state.
    calTypeUpdated();
    calKitUpdated();
}

VNACalType ECalSetupDlg::GetCalType() const
{
    return static_cast<VNACalType>(m_calType->GetCurrentData().toInt());
}

int ECalSetupDlg::GetVNAPort() const
{
    return m_vnaPort->GetCurrentData().toInt();
}

int ECalSetupDlg::GetUCalPort() const
{
    return m_uCalPort->GetCurrentData().toInt();
}

VNACalKit ECalSetupDlg::GetCalKit() const
{
    return m_kitManager.GetCalKit(m_calKit->GetCurrentData().toString());
}

void ECalSetupDlg::SetCalType(VNACalType type)
{
    // Signals are held back while the type is set. The port boxes keep their enabled state until
    // calTypeUpdated() runs.
    const QSignalBlocker quiet(m_calType);
    m_calType->SetIndexByData(int(type));
}

void ECalSetupDlg::SetSelectCalTypeEnabled(bool enabled)
{
    m_calType->setEnabled(enabled);
    // The VNA port is locked together with the type, while the module port is left alone. A later
    // calTypeUpdated() sets both port boxes by type again.
    m_vnaPort->setEnabled(enabled);
}

void ECalSetupDlg::calTypeUpdated()
{
    const bool onePort = GetCalType() == VNACalTypeSOL;
    // A two-port calibration greys both boxes but keeps their selections, so GetVNAPort() and
    // GetUCalPort() still return the last values. They have meaning only for SOL.
    m_vnaPort->setEnabled(onePort);
    m_uCalPort->setEnabled(onePort);
}

void ECalSetupDlg::calKitUpdated()
{
    const QString name = m_calKit->GetCurrentData().toString();
    // With no kit selected the name matches nothing in the list, and the label shows "--" without
    // a kit being fetched.
    const bool listed = std::any_of(m_kitList.begin(), m_kitList.end(),
                                    [&](const VNACalKitListInfo& info) { return info.name == name; });
    if (!listed) {
        m_characterization->setText(QStringLiteral("--"));
        return;
    }
    m_characterization->setText(m_kitManager.GetCalKit(name).IsFactoryUCal ? tr("Factory") : tr("User"));
}

void ECalSetupDlg::verifyCalSetup()
{
    // Stored before the dialog closes. Cancel goes straight to reject() and leaves the remembered
    // kit as it was.
    RememberCalKit(m_calKit->GetCurrentData().toString());
    accept();
}
