/*
 * Builds a form over a private copy of one calibration standard and turns the form back into a
 * standard on request. The constructor fills the fields from m_std and shows the groups that suit
 * its type; GetStandard() lays the field values over another copy, so typing never changes m_std
 * itself. Measured data takes a different path: loadData() writes it straight into m_std and
 * ShowDataState() refreshes the labels, while saveData() writes what m_std holds to a file.
 */
#include "standard_editor.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QVBoxLayout>

#include "entry_widgets.h"
#include "error_queue.h"
#include "message_boxes.h"
#include "touchstone.h"
#include "vna_lib.h"
#include "vna_lib_gui.h"

namespace {

// One key for both the load and the save file dialogs, so the two refer to the same folder
// setting.
const char* const kSnpFolderKey = "DefaultSNPSaveDirectory";

constexpr int kModelDecimals = 6;
constexpr int kImpedanceDecimals = 3;

// Takes a layout that is not installed yet: setLayout() gives it to the box and makes the widgets
// in it children of the box. The box itself comes back without a parent, so the caller has to put
// it in a layout or parent it.
QGroupBox* Group(const QString& title, QLayout* content)
{
    auto* box = new QGroupBox(title);
    box->setFlat(true);
    box->setAlignment(Qt::AlignHCenter);
    box->setLayout(content);
    return box;
}

// One row of a model grid: name, field, unit.
KVDoubleLineEdit* AddModelRow(QGridLayout* grid, const QString& name, const QString& unit, int decimals, double value)
{
    auto* edit = new KVDoubleLineEdit;
    edit->SetPrecision(decimals);
    edit->SetDouble(value);
    // An empty QGridLayout already reports one row, so the first call fills row 1 and leaves row 0
    // empty. For the delay grid this gives Delay in row 1, Loss in row 2 and Z0 in row 3.
    const int row = grid->rowCount();
    grid->addWidget(new KVLabel(name), row, 0);
    grid->addWidget(edit, row, 1);
    grid->addWidget(new KVLabel(unit), row, 2);
    return edit;
}

} // namespace

// The standard is taken by value and moved into m_std, so the code below has to read m_std and not
// info. Most widgets start without a parent and are adopted once their layout is installed.
StandardEditor::StandardEditor(CalKitStandardInfo info, QWidget* parent) : KVDialog(parent), m_std(std::move(info))
{
    setWindowTitle(tr("Standard Editor"));

    m_description = new QLineEdit(m_std.Description);
    m_gender = new KVComboBox;
    // The enum value travels as item data: SetIndexByData() selects by it and GetStandard() casts
    // it back, so the order and the translated texts of the entries carry no meaning.
    m_gender->AddItem(tr("M"), int(VNAGenderMale));
    m_gender->AddItem(tr("F"), int(VNAGenderFemale));
    m_gender->SetIndexByData(int(m_std.Gender));
    m_id = new KVIntLineEdit;
    m_id->SetInt(m_std.ID);
    // GetStandard() does not read this field; the ID in its result comes from m_std.
    m_id->setEnabled(false);

    auto* general = new QFormLayout;
    general->addRow(tr("Standard"), new KVLabel(VNAStandardToString(m_std.Type)));
    general->addRow(tr("Description"), m_description);
    // A thru has no gender to show; the box still holds the stored one.
    if (m_std.Type == VNAStandardThru) {
        // No layout adopts the box in this branch, so the dialog must own it explicitly. Without
        // hide() it would appear with the dialog, as an unplaced child in the corner.
        m_gender->setParent(this);
        m_gender->hide();
    } else {
        general->addRow(tr("Gender"), m_gender);
    }
    general->addRow(tr("ID"), m_id);

    m_fmin = new KVFrequencyLineEdit;
    m_fmin->SetFrequency(m_std.FMin);
    m_fmax = new KVFrequencyLineEdit;
    m_fmax->SetFrequency(m_std.FMax);
    auto* frequency = new QFormLayout;
    frequency->addRow(tr("Min Frequency"), m_fmin);
    frequency->addRow(tr("Max Frequency"), m_fmax);

    auto* delayGrid = new QGridLayout;
    // Numbers go into the model fields unscaled and GetStandard() reads them back unscaled, so the
    // unit label states the unit of the stored value.
    m_delay = AddModelRow(delayGrid, tr("Delay"), tr("pSec"), kModelDecimals, m_std.Delay);
    m_loss = AddModelRow(delayGrid, tr("Loss"), tr("Gohms/s"), kModelDecimals, m_std.Loss);
    m_z0 = AddModelRow(delayGrid, tr("Z0"), tr("Ohm"), kImpedanceDecimals, m_std.Z0);

    // The unit texts are as the operators know them, parentheses and all.
    auto* openGrid = new QGridLayout;
    // By its label a C0 of 50 stands for 50e-15 F. The array index is the order of the
    // coefficient, and GetStandard() maps it back to C0 to C3 the same way.
    m_c[0] = AddModelRow(openGrid, tr("C0"), tr("F(e-15)"), kModelDecimals, m_std.C0);
    m_c[1] = AddModelRow(openGrid, tr("C1"), tr("F(e-27)/Hz"), kModelDecimals, m_std.C1);
    m_c[2] = AddModelRow(openGrid, tr("C2"), tr("F(e-36)/Hz^2"), kModelDecimals, m_std.C2);
    m_c[3] = AddModelRow(openGrid, tr("C3"), tr("F(e-45/Hz^3"), kModelDecimals, m_std.C3);

    auto* shortGrid = new QGridLayout;
    m_l[0] = AddModelRow(shortGrid, tr("L0"), tr("H(e-12)"), kModelDecimals, m_std.L0);
    m_l[1] = AddModelRow(shortGrid, tr("L1"), tr("H(e-24/Hz"), kModelDecimals, m_std.L1);
    m_l[2] = AddModelRow(shortGrid, tr("L2"), tr("H(e-33)/Hz^2"), kModelDecimals, m_std.L2);
    m_l[3] = AddModelRow(shortGrid, tr("L3"), tr("H(e-42)/Hz^3"), kModelDecimals, m_std.L3);

    auto* loadButton = new KVPushButton(tr("Load Data"));
    auto* saveButton = new KVPushButton(tr("Save Data"));
    m_dataLoaded = new KVLabel;
    m_dataFileName = new KVLabel;
    m_dataSize = new KVLabel;
    auto* dataForm = new QFormLayout;
    dataForm->addRow(loadButton);
    dataForm->addRow(saveButton);
    dataForm->addRow(tr("Data Loaded"), m_dataLoaded);
    dataForm->addRow(tr("Data File Name"), m_dataFileName);
    dataForm->addRow(tr("Data Size"), m_dataSize);
    connect(loadButton, &QPushButton::clicked, this, &StandardEditor::loadData);
    connect(saveButton, &QPushButton::clicked, this, &StandardEditor::saveData);

    // All four groups are built whatever the type, because GetStandard() dereferences the delay,
    // m_c and m_l pointers without a check.
    QGroupBox* const delayGroup = Group(tr("Delay"), delayGrid);
    QGroupBox* const openGroup = Group(tr("Open Characteristics"), openGrid);
    QGroupBox* const shortGroup = Group(tr("Short Characteristics"), shortGrid);
    QGroupBox* const dataGroup = Group(tr("Data"), dataForm);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Group(tr("General"), general));
    layout->addWidget(Group(tr("Frequency"), frequency));
    QList<QGroupBox*> shown;
    switch (m_std.Type) {
    case VNAStandardShort:
        shown = {delayGroup, shortGroup};
        break;
    case VNAStandardOpen:
        shown = {delayGroup, openGroup};
        break;
    case VNAStandardThru:
        shown = {delayGroup};
        break;
    case VNAStandardData:
        shown = {dataGroup};
        break;
    // Both kinds of load show just the General and Frequency groups: the list stays empty and the
    // loop below hides the other four.
    case VNAStandardLoad:
    case VNAStandardSlidingLoad:
        break;
    }
    // Groups a type does not use stay hidden children: their fields are still
    // read back.
    for (QGroupBox* g : {delayGroup, openGroup, shortGroup, dataGroup}) {
        // The order on screen follows this loop and not the list: an open gets Delay, then Open
        // Characteristics.
        if (shown.contains(g)) {
            layout->addWidget(g);
        } else {
            g->setParent(this);
            g->hide();
        }
    }

    auto* save = new KVPushButton(tr("Save"));
    auto* cancel = new KVPushButton(tr("Cancel"));
    // accept() just ends the dialog with its result. The edits leave through GetStandard(), which
    // has to be called while the dialog still exists.
    connect(save, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(save);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    // The three data labels were created empty and get their first texts here. For types other
    // than data-based ones they sit in the hidden group.
    ShowDataState();
}

// Derives the labels from m_std, so it has to run after each change of the data. With 201 points
// they read "Loaded" and 201; with none, "No Data" and 0.
void StandardEditor::ShowDataState()
{
    m_dataLoaded->setText(m_std.data.Size() > 0 ? tr("Loaded") : tr("No Data"));
    m_dataFileName->setText(m_std.DataFileName);
    m_dataSize->setText(QString::number(m_std.data.Size()));
}

// Starts from m_std so that whatever has no field here passes through unchanged: type, ID and the
// measured data with its file name, frequencies and port flag. It changes nothing in the dialog
// and may be called repeatedly, each time giving the current field contents.
CalKitStandardInfo StandardEditor::GetStandard() const
{
    CalKitStandardInfo s = m_std;
    s.Description = m_description->text();
    s.Gender = static_cast<VNAGender>(m_gender->GetCurrentData().toInt());
    s.FMin = m_fmin->GetFrequency().GetHz();
    s.FMax = m_fmax->GetFrequency().GetHz();
    s.Delay = m_delay->GetDouble();
    s.Loss = m_loss->GetDouble();
    s.Z0 = m_z0->GetDouble();
    s.C0 = m_c[0]->GetDouble();
    s.C1 = m_c[1]->GetDouble();
    s.C2 = m_c[2]->GetDouble();
    s.C3 = m_c[3]->GetDouble();
    s.L0 = m_l[0]->GetDouble();
    s.L1 = m_l[1]->GetDouble();
    s.L2 = m_l[2]->GetDouble();
    s.L3 = m_l[3]->GetDouble();
    return s;
}

// Reads into locals first and touches m_std only after the file has parsed, so a cancelled dialog
// or a bad file leaves the previous data in place.
void StandardEditor::loadData()
{
    const QString path = GetFileNameOpen(this, tr("Specify SnP File"), tr("SnP File (*.s1p *.s2p)"),
                                         QString::fromLatin1(kSnpFolderKey), QString());
    if (path.isEmpty())
        return;
    // The reader appends: start from empty vectors.
    QVector<double> freqs;
    SParameters data;
    bool onePort = false;
    QString error;
    if (!LoadS2PFile(path, true, freqs, data, onePort, error)) {
        // Shown in hidden mode too: the operator asked for this file.
        QMessageBox::warning(this, tr("Error Parsing SNP File"), error);
        return;
    }
    // These four describe one file and must change together: saveData() later writes the
    // frequencies, the data and the one-port flag as a set.
    m_std.DataFileName = GetFileNameFromPathClipped(path);
    m_std.DataFreqs = freqs;
    m_std.DataReflectOnly = onePort;
    m_std.data = data;
    ShowDataState();
}

// Writes the data held in m_std; the edited fields play no part in the file.
void StandardEditor::saveData()
{
    if (!m_std.IsDataLoaded()) {
        ShowMessageBoxWarning(this, tr("Warning"), tr("Data not loaded, cannot save data."));
        return;
    }
    // The same flag picks the file filter here and is passed to StoreSNPFile() below, so the
    // offered extension matches the kind of data: a standard loaded from one-port data is offered
    // as .s1p.
    const QString filter = m_std.DataReflectOnly ? tr("S1P File (*.s1p)") : tr("S2P File (*.s2p)");
    const QString path =
        GetFileNameSave(this, tr("Select File Name"), filter, QString::fromLatin1(kSnpFolderKey), QString(), QString());
    if (path.isEmpty()) {
        ShowMessageBoxWarning(this, tr("Warning"), tr("Invalid file name or cancelled operation, aborting."));
        return;
    }
    // Each point at its own frequency: loaded data need not be evenly spaced.
    QString error;
    if (!StoreSNPFile(path, m_std.DataFreqs, m_std.data, m_std.DataReflectOnly, 0, error)) {
        // The failure is reported twice with different content: the error queue gets the path, the
        // message box the reason. m_std is unchanged, so saving can be tried again.
        SysErr::AddSystemError(ERR_UNABLE_TO_SAVE_FILE, path);
        ShowMessageBoxWarning(this, tr("Error parsing SNP file"), error);
    }
}
