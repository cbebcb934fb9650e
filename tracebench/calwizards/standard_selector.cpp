/*
 * Offers an ID field and one radio button per standard type, and hands both choices back through
 * two getters. Each button's group id is the VNAStandard value itself, so reading the type takes
 * no more than a cast.
 */
#include "standard_selector.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QRadioButton>
#include <QVBoxLayout>

#include "entry_widgets.h"

namespace {

// Highest ID the field offers.
constexpr int kMaxID = 1000;

} // namespace

StandardSelector::StandardSelector(int id, QWidget* parent) : KVDialog(parent)
{
    setWindowTitle(tr("Add New Standard"));

    m_idEdit = new KVIntLineEdit;
    // The range comes last and re-clamps the proposal: "no free ID" shows as 1.
    m_idEdit->SetInt(id);
    m_idEdit->SetIncrement(true, 1);
    m_idEdit->SetRange(1, kMaxID);

    auto* form = new QFormLayout;
    form->addRow(tr("ID"), m_idEdit);
    form->addRow(new KVLabel(tr("Select Standard Type")));

    // QT_TR_NOOP only marks the texts for the translation tools; tr() in the loop below looks up
    // the translation at run time.
    const struct {
        const char* text;
        VNAStandard type;
    } types[] = {
        {QT_TR_NOOP("Short"), VNAStandardShort},
        {QT_TR_NOOP("Open"), VNAStandardOpen},
        {QT_TR_NOOP("Load"), VNAStandardLoad},
        {QT_TR_NOOP("Sliding Load"), VNAStandardSlidingLoad},
        {QT_TR_NOOP("Thru"), VNAStandardThru},
        {QT_TR_NOOP("Data Based"), VNAStandardData},
    };
    m_typeGroup = new QButtonGroup(this);
    for (const auto& t : types) {
        auto* button = new QRadioButton(tr(t.text));
        m_typeGroup->addButton(button, t.type);
        form->addRow(button);
    }
    // An exclusive group keeps one button checked once one is, so checkedId() does not return -1,
    // its value for no selection. Short has to stay in the table, since button() returns null for
    // an unknown id.
    m_typeGroup->button(VNAStandardShort)->setChecked(true);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

int StandardSelector::GetSelectedID() const
{
    return m_idEdit->GetInt();
}

VNAStandard StandardSelector::GetSelectedStandard() const
{
    return static_cast<VNAStandard>(m_typeGroup->checkedId());
}
