/*
 * Lets the operator change a working copy of a calibration kit through a form and a list of
 * standards. The state is split: changes to standards and classes go into m_kit at once, while
 * description, connector and flags live in their widgets until GetCalKit() merges them into a copy
 * of m_kit. Row i of the list is standard i of m_kit, so a change to the standards must be
 * followed by PopulateStdList(). Cancel needs no undo, since the caller simply does not fetch the
 * kit.
 */
#include "calkit_editor.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "class_editor.h"
#include "message_boxes.h"
#include "standard_editor.h"
#include "standard_selector.h"

CalKitEditor::CalKitEditor(VNACalKit kit, QWidget* parent) : KVDialog(parent), m_kit(std::move(kit))
{
    setWindowTitle(tr("Cal Kit Editor"));
    // The size follows the font: with a text height of 16 pixels the dialog opens at 640 by 320.
    const int line = fontMetrics().height();
    resize(40 * line, 20 * line);

    // A label, not an input: the kit's name cannot be changed here.
    m_name = new KVLabel(m_kit.name);
    m_description = new QLineEdit;
    m_connector = new KVComboBox;
    // The enum value is stored as the entry's data, so loading and reading the choice depend
    // neither on the order of the entries nor on their texts.
    for (VNAConnector c : {VNAConnectorAPC, VNAConnectorN, VNAConnectorSMA, VNAConnector3_5mm, VNAConnector2_92mm,
                           VNAConnector2_4mm, VNAConnector1_8mm, VNAConnector1_0mm, VNAConnectorOther})
        m_connector->AddItem(VNAConnectorToString(c), int(c));
    auto* general = new QFormLayout;
    general->addRow(tr("Name"), m_name);
    general->addRow(tr("Desc"), m_description);
    general->addRow(tr("Connector"), m_connector);
    auto* generalBox = new QGroupBox(tr("General"));
    generalBox->setLayout(general);

    // Shown only: a kit's module flags come from the module's own tools.
    m_isUCal = new KVCheckBox;
    m_isUCal->setEnabled(false);
    m_isFactoryUCal = new KVCheckBox;
    m_isFactoryUCal->setEnabled(false);
    auto* electronic = new QFormLayout;
    electronic->addRow(tr("Maury Microwave uCal Module"), m_isUCal);
    electronic->addRow(tr("Use Factory Characterization"), m_isFactoryUCal);
    auto* electronicBox = new QGroupBox(tr("Electronic Calibration"));
    electronicBox->setLayout(electronic);

    m_standards = new QListWidget;
    auto* add = new KVPushButton(tr("Add Standard"));
    auto* edit = new KVPushButton(tr("Edit Standard"));
    auto* copy = new KVPushButton(tr("Copy Standard"));
    auto* remove = new KVPushButton(tr("Delete Standard"));
    auto* classes = new KVPushButton(tr("Assign Classes"));
    auto* operations = new QVBoxLayout;
    operations->addWidget(add);
    operations->addWidget(edit);
    operations->addWidget(copy);
    operations->addWidget(remove);
    operations->addStretch();
    operations->addWidget(classes);
    auto* standardsLayout = new QHBoxLayout;
    standardsLayout->addWidget(m_standards);
    standardsLayout->addLayout(operations);
    auto* standardsBox = new QGroupBox(tr("Standards"));
    standardsBox->setLayout(standardsLayout);

    auto* buttons = new QDialogButtonBox;
    buttons->addButton(tr("Save"), QDialogButtonBox::AcceptRole);
    buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // The widgets and boxes above were made without a parent; installing the layouts gives them
    // one, and the dialog then deletes them.
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(generalBox);
    layout->addWidget(electronicBox);
    layout->addWidget(standardsBox);
    layout->addWidget(buttons);

    connect(add, &QPushButton::clicked, this, &CalKitEditor::addStandard);
    connect(edit, &QPushButton::clicked, this, &CalKitEditor::editStandard);
    connect(copy, &QPushButton::clicked, this, &CalKitEditor::copyStandard);
    connect(remove, &QPushButton::clicked, this, &CalKitEditor::deleteStandard);
    connect(classes, &QPushButton::clicked, this, &CalKitEditor::assignClasses);

    // The fields are filled from m_kit once, here. GetCalKit() reads them back, so a field left
    // unfilled would overwrite the kit's value with a blank one.
    m_description->setText(m_kit.Description);
    m_connector->SetIndexByData(int(m_kit.Connector));
    m_isUCal->setChecked(m_kit.IsUCal);
    m_isFactoryUCal->setChecked(m_kit.IsFactoryUCal);
    PopulateStdList();
}

// Starts from m_kit for the name, standards and classes, then lays the fields over it. The two
// flags come from disabled boxes and so return as they were loaded. m_kit itself is not changed,
// so the call can be repeated.
VNACalKit CalKitEditor::GetCalKit() const
{
    VNACalKit kit = m_kit;
    kit.Description = m_description->text();
    kit.Connector = static_cast<VNAConnector>(m_connector->GetCurrentData().toInt());
    kit.IsUCal = m_isUCal->isChecked();
    kit.IsFactoryUCal = m_isFactoryUCal->isChecked();
    return kit;
}

// Adds one item per standard in the kit's order, which is what lets SelectedRow() serve as an
// index into m_kit.standards. Clearing also drops the current row; copyStandard() sets it again
// afterwards.
void CalKitEditor::PopulateStdList()
{
    m_standards->clear();
    for (const CalKitStandardInfo& s : qAsConst(m_kit.standards))
        m_standards->addItem(s.GetLongListString());
}

// The list widget reports -1 when it has no current row. With three standards, rows 0 to 2 pass;
// anything else brings the message and -1, on which callers must stop before indexing.
int CalKitEditor::SelectedRow()
{
    const int row = m_standards->currentRow();
    if (row < 0 || row >= m_kit.standards.size()) {
        ShowMessageBox(this, tr("Information"), tr("No standard selected"));
        return -1;
    }
    return row;
}

void CalKitEditor::WarnIDTaken()
{
    ShowMessageBoxWarning(this, tr("Invalid ID"), tr("A standard with that ID is already taken, cancelling."));
}

// Two dialogs in turn: the selector gives ID and type, the editor the values. Cancelling either
// leaves the kit unchanged, because the append comes after both.
void CalKitEditor::addStandard()
{
    StandardSelector selector(m_kit.GetNextID(), this);
    if (selector.exec() != QDialog::Accepted)
        return;
    const int id = selector.GetSelectedID();
    // The selector was offered the next ID, but the ID it returns may be another, so it is checked
    // before the editor opens and the operator types in values.
    if (!m_kit.IsIDAvailable(id)) {
        WarnIDTaken();
        return;
    }
    CalKitStandardInfo info;
    info.ID = id;
    info.Type = selector.GetSelectedStandard();
    StandardEditor editor(info, this);
    if (editor.exec() != QDialog::Accepted)
        return;
    m_kit.standards.append(editor.GetStandard());

    // The standard is already in the kit at this point, so any answer but Yes keeps it without a
    // class. Data standards skip the question.
    if (info.Type != VNAStandardData) {
        const QMessageBox::StandardButton answer = ShowMessageBoxQuestion(
            this, tr("Assign Class"), tr("Would you like to assign the corresponding class to this standard?"));
        if (answer == QMessageBox::Yes)
            m_kit.PutStandardInClass(id, GetCalClassFromStandardType(info.Type));
    }
    PopulateStdList();
}

void CalKitEditor::editStandard()
{
    const int row = SelectedRow();
    if (row < 0)
        return;
    // The editor is given the standard as it stands in m_kit; the entry is replaced only on
    // acceptance and keeps its place in the list.
    StandardEditor editor(m_kit.standards[row], this);
    if (editor.exec() != QDialog::Accepted)
        return;
    m_kit.standards[row] = editor.GetStandard();
    PopulateStdList();
}

void CalKitEditor::copyStandard()
{
    const int row = SelectedRow();
    if (row < 0)
        return;
    // -1 would be a standard no picker can choose.
    const int id = m_kit.GetNextID();
    if (id < 0) {
        WarnIDTaken();
        return;
    }
    CalKitStandardInfo copy = m_kit.standards[row];
    copy.Description += QStringLiteral("-Copy");
    copy.ID = id;
    m_kit.standards.append(copy);

    // Appending left the source at the same row, so its ID can still be looked up there. The copy
    // joins the class found for the source, or none if the source has none.
    bool inClass = false;
    const CalClass c = m_kit.GetClassOfStandard(m_kit.standards[row].ID, inClass);
    if (inClass)
        m_kit.PutStandardInClass(id, c);
    PopulateStdList();
    // Selects the copy, which is last: copying one of four standards makes five, and row 4 becomes
    // current.
    m_standards->setCurrentRow(m_standards->count() - 1);
}

// Asks no question first: the removal affects the working kit alone, and Cancel in this dialog
// discards it.
void CalKitEditor::deleteStandard()
{
    const int row = SelectedRow();
    if (row < 0)
        return;
    m_kit.RemoveStdAtIndex(row);
    PopulateStdList();
}

// ClassEditor works on its own copy, which replaces m_kit whole on acceptance. Text typed in the
// description field survives this, as it is held in the widget and not in m_kit.
void CalKitEditor::assignClasses()
{
    ClassEditor editor(m_kit, this);
    if (editor.exec() == QDialog::Accepted)
        m_kit = editor.GetCalKit();
}
