/*
 * Offers two kit models in a combo box and returns the code of the chosen one. Save and Cancel set
 * the dialog result, which the caller should check before using CalKitName().
 */
#include "calkit_select_dialog.h"

#include <QDialogButtonBox>
#include <QVBoxLayout>

const char* const CalKitFemaleModelStr = "KT40F";
const char* const CalKitMaleModelStr = "KT40M";

CalKitSelectDialog::CalKitSelectDialog(QWidget* parent) : KVDialog(parent)
{
    setWindowTitle(tr("Calibration Kit Selection"));
    const QString female = QString::fromLatin1(CalKitFemaleModelStr);
    const QString male = QString::fromLatin1(CalKitMaleModelStr);
    m_model = new KVComboBox(this);
    // The bare code is stored as data beside the translated text, so CalKitName() gives "KT40F" in
    // any language.
    m_model->AddItem(female + tr(" - Female"), female);
    m_model->AddItem(male + tr(" - Male"), male);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_model);
    layout->addWidget(buttons);
}

QString CalKitSelectDialog::CalKitName() const
{
    return m_model->GetCurrentData().toString();
}
