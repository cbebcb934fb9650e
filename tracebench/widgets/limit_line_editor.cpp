/*
 * Keeps a list of ranges, the fields for one range and the table rows in step, item i of the list
 * standing for row i of the table. An edit in a field goes straight into the row that CurrentRange
 * names, and updateEntries carries data back from the rows to the widgets. Adding, deleting,
 * clearing and loading all end in updateEntries. The derived editors supply rows, value fields and
 * file format through virtual functions, so their constructors add the fields and then call Start.
 */
#include "limit_line_editor.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QListWidget>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "entry_widgets.h"
#include "error_queue.h"
#include "limit_table.h"
#include "message_boxes.h"
#include "vna_lib_gui.h"

const char* const LIMIT_LINE_FILE_DLG_TITLE = "Limit Line Table";
const char* const LIMIT_LINE_FILE_FILTER = "CSV (*.csv)";
const char* const RIPPLE_LIMIT_LINE_FILE_DLG_TITLE = "Ripple Limit Line Table";
const char* const RIPPLE_LIMIT_LINE_FILE_FILTER = "CSV (*.csv)";

namespace {

QString RangeText(int number) { return QString::asprintf("Range %d", number); }

} // namespace

// Builds the part both editors share. The virtual functions must not be called here, as the
// derived object does not exist yet; that work waits for Start. The file texts are kept as bare
// pointers, so they must outlive the dialog, as string literals do.
RangeTableEditor::RangeTableEditor(const QList<TypeItem>& types, const FileTexts& files, QWidget* parent)
    : KVDialog(parent), m_files(files)
{
    m_rangeList = new QListWidget;
    m_rangeNumber = new KVLabel;
    m_typeBox = new KVComboBox;
    // Each entry carries its type code as data, so the order in the box need not follow the codes.
    for (const TypeItem& t : types)
        m_typeBox->AddItem(t.text, t.data);
    m_startEdit = new KVFrequencyLineEdit;
    m_stopEdit = new KVFrequencyLineEdit;
    // A frequency cut short at the front misleads; the dialog grows instead.
    for (KVFrequencyLineEdit* edit : {m_startEdit, m_stopEdit})
        edit->setMinimumWidth(edit->sizeHint().width());

    m_form = new QFormLayout;
    m_form->addRow(tr("Range"), m_rangeNumber);
    m_form->addRow(tr("Type"), m_typeBox);
    m_form->addRow(tr("Start Freq"), m_startEdit);
    m_form->addRow(tr("Stop Freq"), m_stopEdit);
    auto* entries = new QVBoxLayout;
    entries->addLayout(m_form);
    entries->addStretch();

    auto* addButton = new KVPushButton(tr("Add Range"));
    auto* deleteButton = new KVPushButton(tr("Delete Range"));
    auto* saveButton = new KVPushButton(tr("Save Table"));
    auto* loadButton = new KVPushButton(tr("Load Table"));
    auto* clearButton = new KVPushButton(tr("Clear Table"));
    auto* okButton = new KVPushButton(tr("OK"));
    auto* cancelButton = new KVPushButton(tr("Cancel"));
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(addButton);
    buttons->addWidget(deleteButton);
    buttons->addWidget(new KVLabel);
    buttons->addWidget(saveButton);
    buttons->addWidget(loadButton);
    buttons->addWidget(new KVLabel);
    buttons->addWidget(clearButton);
    buttons->addWidget(new KVLabel);
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);

    auto* outer = new QHBoxLayout(this);
    outer->addWidget(m_rangeList);
    outer->addLayout(entries);
    outer->addLayout(buttons);

    connect(m_rangeList, &QListWidget::currentRowChanged, this, &RangeTableEditor::updateEntries);
    // activated fires only for a choice made by the user, so the SetIndexByData call in
    // updateEntries does not come back as an edit.
    connect(m_typeBox, QOverload<int>::of(&QComboBox::activated), this, &RangeTableEditor::typeChanged);
    connect(m_startEdit, &KVFrequencyLineEdit::editUpdated, this, &RangeTableEditor::startFreqChanged);
    connect(m_stopEdit, &KVFrequencyLineEdit::editUpdated, this, &RangeTableEditor::stopFreqChanged);
    connect(addButton, &QPushButton::clicked, this, &RangeTableEditor::addRange);
    connect(deleteButton, &QPushButton::clicked, this, &RangeTableEditor::deleteRange);
    connect(saveButton, &QPushButton::clicked, this, &RangeTableEditor::saveRangeTable);
    connect(loadButton, &QPushButton::clicked, this, &RangeTableEditor::loadRangeTable);
    connect(clearButton, &QPushButton::clicked, this, &RangeTableEditor::clearRangeTable);
    // Edits are already in the rows by the time either button is pressed. Cancel undoes nothing in
    // them, so the caller must ignore them when exec() is not accepted.
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

// Appends below the rows already there, so the call order is the order on screen. The form is
// inside the dialog's layout by now, which makes the dialog the field's parent and owner.
void RangeTableEditor::AddValueRow(const QString& label, QWidget* field) { m_form->addRow(label, field); }

void RangeTableEditor::Start()
{
    FillList();
    // An empty table leaves no row to select; the fields stay disabled until a range is added or
    // loaded.
    if (RangeCount() == 0) {
        SetEntriesEnabled(false);
        return;
    }
    m_rangeList->setCurrentRow(0);
    updateEntries();
}

int RangeTableEditor::CurrentRange() const
{
    // currentRow is -1 when nothing is selected. The upper test covers moments when the list is
    // longer than the table.
    const int r = m_rangeList->currentRow();
    return (r >= 0 && r < RangeCount()) ? r : -1;
}

void RangeTableEditor::FillList()
{
    // Clearing moves the current row; that must not start a refresh midway.
    const QSignalBlocker blocker(m_rangeList);
    m_rangeList->clear();
    for (int i = 0; i < RangeCount(); ++i)
        m_rangeList->addItem(RangeText(i + 1));
}

void RangeTableEditor::SetEntriesEnabled(bool on)
{
    // Only the number is blanked. The other fields keep their last contents while disabled, and
    // updateEntries overwrites them when a range is current again.
    if (!on)
        m_rangeNumber->clear();
    m_typeBox->setEnabled(on);
    m_startEdit->setEnabled(on);
    m_stopEdit->setEnabled(on);
    SetValueFieldsEnabled(on);
}

void RangeTableEditor::updateEntries()
{
    // FillList leaves no row current, so after such a rebuild the fields end up disabled until a
    // row is chosen.
    if (m_rangeList->count() != RangeCount())
        FillList();
    // Numbers follow position: after the second of three ranges is deleted, the item that read
    // Range 3 becomes Range 2.
    for (int i = 0; i < RangeCount(); ++i)
        m_rangeList->item(i)->setText(RangeText(i + 1));

    const int r = CurrentRange();
    if (r < 0) {
        SetEntriesEnabled(false);
        return;
    }
    SetEntriesEnabled(true);
    m_rangeNumber->setText(QString::asprintf("%d", r + 1));
    m_typeBox->SetIndexByData(RangeType(r));
    m_startEdit->SetFrequency(StartFreq(r));
    m_stopEdit->SetFrequency(StopFreq(r));
    ShowValues(r);
}

void RangeTableEditor::typeChanged()
{
    const int r = CurrentRange();
    if (r >= 0)
        SetRangeType(r, m_typeBox->GetCurrentData().toInt());
}

// StartFreq returns a reference into the table, so the assignment, in Hz, is the store itself.
void RangeTableEditor::startFreqChanged(Frequency f)
{
    const int r = CurrentRange();
    if (r >= 0)
        StartFreq(r) = f.GetHz();
}

void RangeTableEditor::stopFreqChanged(Frequency f)
{
    const int r = CurrentRange();
    if (r >= 0)
        StopFreq(r) = f.GetHz();
}

void RangeTableEditor::addRange()
{
    // The table row must exist before setCurrentRow, which runs updateEntries through the signal;
    // with the list one item longer than the table, that would rebuild the list and lose the
    // selection.
    AppendDefaultRange();
    m_rangeList->addItem(RangeText(m_rangeList->count() + 1));
    m_rangeList->setCurrentRow(m_rangeList->count() - 1);
    updateEntries();
}

void RangeTableEditor::deleteRange()
{
    const int r = CurrentRange();
    if (r < 0) {
        SetEntriesEnabled(false);
        return;
    }
    {
        // takeItem moves the current row while the list is one shorter than the table, until
        // RemoveRange runs. An unblocked signal would let updateEntries see the mismatch and
        // rebuild the list. The item taken belongs to the caller, hence the delete.
        const QSignalBlocker blocker(m_rangeList);
        delete m_rangeList->takeItem(r);
    }
    RemoveRange(r);
    updateEntries();
}

void RangeTableEditor::clearRangeTable()
{
    ClearRanges();
    FillList();
    updateEntries();
}

void RangeTableEditor::saveRangeTable()
{
    if (RangeCount() == 0) {
        ShowMessageBoxWarning(this, tr("Warning"), tr("No ranges configured, cancelling."));
        return;
    }
    const QString path =
        GetFileNameSave(this, QString::fromLatin1(m_files.caption), QString::fromLatin1(m_files.filter),
                        QString::fromLatin1(m_files.folderKey), QString(), QString());
    if (path.isEmpty())
        return;
    if (!WriteTable(path)) {
        SysErr::AddSystemError(ERR_UNABLE_TO_SAVE_FILE, path);
        ShowMessageBoxWarning(this, tr("Error"), tr("Unable to save file."));
    }
}

void RangeTableEditor::loadRangeTable()
{
    const QString path = GetFileNameOpen(this, QString::fromLatin1(m_files.caption),
                                         QString::fromLatin1(m_files.filter), QString::fromLatin1(m_files.folderKey),
                                         QString());
    if (path.isEmpty())
        return;
    QString error;
    if (!ReadTable(path, error)) {
        ShowMessageBoxWarning(this, tr("Error"), error);
        return;
    }
    FillList();
    // If the loaded table is empty this selects nothing and sends no signal, so the explicit
    // updateEntries is what disables the fields.
    m_rangeList->setCurrentRow(0);
    updateEntries();
}

// ---------------------------------------------------------------------------

LimitLineRangeEditor::LimitLineRangeEditor(const QVector<VNALimitRange>& rows, const QString& offsetUnit,
                                           QWidget* parent)
    : RangeTableEditorOf(rows,
                         {{tr("Off"), VNALimitTypeOff}, {tr("Min"), VNALimitTypeMin}, {tr("Max"), VNALimitTypeMax}},
                         {LIMIT_LINE_FILE_DLG_TITLE, LIMIT_LINE_FILE_FILTER, "DefaultLimitLineSaveDirectory"}, parent)
{
    // The base already holds its own copy of the rows. QVector shares data until the first write,
    // and that write detaches the copy, so edits here do not reach the caller's vector.
    setWindowTitle(tr("Edit Limit Line Ranges"));
    m_startOffsetEdit = new KVDoubleUnitLineEdit(offsetUnit);
    m_stopOffsetEdit = new KVDoubleUnitLineEdit(offsetUnit);
    AddValueRow(tr("Start Offset"), m_startOffsetEdit);
    AddValueRow(tr("Stop Offset"), m_stopOffsetEdit);
    connect(m_startOffsetEdit, &KVDoubleUnitLineEdit::editUpdated, this, &LimitLineRangeEditor::startOffsetChanged);
    connect(m_stopOffsetEdit, &KVDoubleUnitLineEdit::editUpdated, this, &LimitLineRangeEditor::stopOffsetChanged);
    // Must come last: Start can reach ShowValues, which writes to both offset fields.
    Start();
}

// Stores the offset as the field reports it, under the same guard as the frequencies: with no
// current range, ranges would be indexed with -1.
void LimitLineRangeEditor::startOffsetChanged(double value)
{
    const int r = CurrentRange();
    if (r >= 0)
        ranges[r].startOffset = value;
}

void LimitLineRangeEditor::stopOffsetChanged(double value)
{
    const int r = CurrentRange();
    if (r >= 0)
        ranges[r].stopOffset = value;
}

void LimitLineRangeEditor::ShowValues(int row)
{
    m_startOffsetEdit->SetDouble(ranges.at(row).startOffset);
    m_stopOffsetEdit->SetDouble(ranges.at(row).stopOffset);
}

void LimitLineRangeEditor::SetValueFieldsEnabled(bool on)
{
    m_startOffsetEdit->setEnabled(on);
    m_stopOffsetEdit->setEnabled(on);
}

bool LimitLineRangeEditor::WriteTable(const QString& path) const { return WriteLimitTable(path, ranges); }

bool LimitLineRangeEditor::ReadTable(const QString& path, QString& error)
{
    return ReadLimitTable(path, ranges, error);
}

// ---------------------------------------------------------------------------

RippleLimitLineRangeEditor::RippleLimitLineRangeEditor(const QVector<VNARippleLimitRange>& rows,
                                                       const QString& rippleUnit, QWidget* parent)
    : RangeTableEditorOf(rows,
                         {{tr("Off"), VNARippleLimitTypeOff},
                          {tr("Absolute"), VNARippleLimitTypeAbsolute},
                          {tr("Margin"), VNARippleLimitTypeMargin}},
                         {RIPPLE_LIMIT_LINE_FILE_DLG_TITLE, RIPPLE_LIMIT_LINE_FILE_FILTER,
                          "DefaultRippleLimitLineSaveDirectory"},
                         parent)
{
    setWindowTitle(tr("Edit Ripple Limit Line Ranges"));
    m_maxRippleEdit = new KVDoubleUnitLineEdit(rippleUnit);
    AddValueRow(tr("Max Ripple"), m_maxRippleEdit);
    connect(m_maxRippleEdit, &KVDoubleUnitLineEdit::editUpdated, this, &RippleLimitLineRangeEditor::maxRippleChanged);
    // The ripple field must exist by now, because Start calls SetValueFieldsEnabled even for an
    // empty table.
    Start();
}

void RippleLimitLineRangeEditor::maxRippleChanged(double value)
{
    const int r = CurrentRange();
    if (r >= 0)
        ranges[r].maxRipple = value;
}

void RippleLimitLineRangeEditor::ShowValues(int row) { m_maxRippleEdit->SetDouble(ranges.at(row).maxRipple); }

void RippleLimitLineRangeEditor::SetValueFieldsEnabled(bool on) { m_maxRippleEdit->setEnabled(on); }

bool RippleLimitLineRangeEditor::WriteTable(const QString& path) const
{
    return WriteRippleLimitTable(path, ranges);
}

bool RippleLimitLineRangeEditor::ReadTable(const QString& path, QString& error)
{
    return ReadRippleLimitTable(path, ranges, error);
}
