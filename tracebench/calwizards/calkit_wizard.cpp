/*
 * Shows the kits in a table beside a column of buttons and passes the chosen operation to
 * CalKitManager. The current table row is used directly as the manager's list index, so the table
 * must stay unsorted and be refreshed whenever the list changes. Edit, copy and delete go through
 * RunOnSelected(), which checks the row and refreshes afterwards; add, import and the directory
 * change need no row and refresh by themselves. Importing is the one file operation done here and
 * not in the manager.
 */
#include "calkit_wizard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

#include "message_boxes.h"
#include "vna_lib.h"
#include "vna_lib_gui.h"

namespace {

// The header labels and the texts in UpdateCalKitTable() follow this order, so a new column has to
// be added in all three places. The last entry is the number of columns, 5.
enum KitColumn : int {
    KitColumnModel = 0,
    KitColumnConnector,
    KitColumnDescription,
    KitColumnLevel,
    KitColumnType,
    KitColumnCount
};

// Kept as the operators' tools have always named them: not translated.
const char* const kImportCaption = "Kelvane Cal Kit";
const char* const kImportFilter = "KVK (*.kvk)";
const char* const kImportFolderKey = "DefaultImportCalKitDirectory";

} // namespace

CalKitWizard::CalKitWizard(QWidget* parent) : KVDialog(parent)
{
    setWindowTitle(tr("Manage Calibration Kits"));
    // Sized in text heights: at 16 pixels the dialog opens at 960 by 480.
    const int line = fontMetrics().height();
    resize(60 * line, 30 * line);

    m_table = new QTableWidget(0, KitColumnCount);
    m_table->setHorizontalHeaderLabels({tr("Model"), tr("Connector"), tr("Description"), tr("Level"), tr("Kit Type")});
    m_table->setSortingEnabled(false);  // row i must stay list entry i
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The model column fits its longest name and the description takes the width left over.
    m_table->horizontalHeader()->setSectionResizeMode(KitColumnModel, QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setSectionResizeMode(KitColumnDescription, QHeaderView::Stretch);

    m_addButton = new KVPushButton(tr("Add New Cal Kit"));
    m_importButton = new KVPushButton(tr("Import Cal Kit"));
    m_editButton = new KVPushButton(tr("Edit Cal Kit"));
    m_copyButton = new KVPushButton(tr("Copy Cal Kit"));
    m_deleteButton = new KVPushButton(tr("Delete Cal Kit"));
    auto* directoryButton = new KVPushButton(tr("Change Cal Kit Directory"));

    auto* buttons = new QVBoxLayout;
    for (KVPushButton* b : {m_addButton, m_importButton, m_editButton, m_copyButton, m_deleteButton})
        buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(directoryButton);

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(m_table);
    layout->addLayout(buttons);

    connect(m_addButton, &QPushButton::clicked, this, &CalKitWizard::addCalKitPressed);
    connect(m_importButton, &QPushButton::clicked, this, &CalKitWizard::importCalKitPressed);
    connect(m_editButton, &QPushButton::clicked, this, &CalKitWizard::editCalKitPressed);
    connect(m_copyButton, &QPushButton::clicked, this, &CalKitWizard::copyCalKitPressed);
    connect(m_deleteButton, &QPushButton::clicked, this, &CalKitWizard::deleteCalKitPressed);
    connect(directoryButton, &QPushButton::clicked, this, &CalKitWizard::changeUserDirectoryPressed);

    // Fill first, then select: an empty table has no row to select. Starting on row 0 lets the row
    // buttons work without a click in the table.
    UpdateCalKitTable();
    if (m_table->rowCount() > 0)
        m_table->selectRow(0);
}

// Rebuilds in a fixed order: the manager re-reads the folders, the row count is set to the list's
// size, then the cells are filled. With 7 kits, rows 0 to 6 match list indices 0 to 6. setItem()
// hands the new item to the table, which deletes the one it replaces.
void CalKitWizard::UpdateCalKitTable()
{
    m_manager.UpdateList();
    const QList<VNACalKitListInfo> list = m_manager.GetCalKitInfo();
    m_table->setRowCount(list.size());
    for (int row = 0; row < list.size(); ++row) {
        const VNACalKitListInfo& kit = list[row];
        const QString texts[KitColumnCount] = {
            kit.name,
            VNAConnectorToString(kit.connector),
            kit.description,
            kit.system ? tr("System") : tr("User"),
            kit.IsUCal ? tr("Electronic") : tr("Mechanical"),
        };
        for (int column = 0; column < KitColumnCount; ++column)
            m_table->setItem(row, column, new QTableWidgetItem(texts[column]));
    }
}

// The row is checked against the manager's count, because the operation uses it as a list index.
// The table is refreshed even if the operation was refused or cancelled, so true means that it was
// run, not that a kit changed.
bool CalKitWizard::RunOnSelected(const std::function<void(int)>& operation)
{
    const int row = m_table->currentRow();
    if (row < 0 || row >= m_manager.Count()) {
        ShowMessageBox(this, tr("Information"), tr("No cal kit selected"));
        return false;
    }
    operation(row);
    UpdateCalKitTable();
    return true;
}

// The name is checked in two stages: its form here, then emptiness and duplicates in AddCalKit(),
// which shows its own warnings.
void CalKitWizard::addCalKitPressed()
{
    bool ok = false;
    const QString name = GetCalKitName(this, ok, tr("Cal Kit Name"));
    if (!ok)
        return;
    if (!IsValidFileName(name)) {
        ShowMessageBox(this, tr("Error"), CalKitManager::InvalidNameText());
        return;
    }
    m_manager.AddCalKit(name);
    UpdateCalKitTable();
}

// Copies the chosen file as it is into the user folder under its own file name, without loading it
// as a kit first.
void CalKitWizard::importCalKitPressed()
{
    const QString source = GetFileNameOpen(this, QString::fromLatin1(kImportCaption),
                                           QString::fromLatin1(kImportFilter),
                                           QString::fromLatin1(kImportFolderKey), QString());
    // An empty path means that there is nothing to import, and the table is left as it was.
    if (source.isEmpty())
        return;
    // QFile::copy never overwrites and never creates the folder.
    const QString target = UserCalKitFolder() + QLatin1Char('/')
                           + QFileInfo(source).fileName();
    if (QFile::copy(source, target)) {
        ShowMessageBoxInformation(this, tr("Information"), tr("Import succeeded"));
    } else {
        ShowMessageBoxWarning(
            this, tr("Warning"),
            tr("Importing cal kit failed. Verify a cal kit with the same name does not already exist."));
    }
    UpdateCalKitTable();
}

void CalKitWizard::editCalKitPressed()
{
    // Read before the operation, since the refresh afterwards sets the table anew. The null parent
    // given to EditCalKit() makes the editor a window of its own.
    const int row = m_table->currentRow();
    // The same row number again, which may now show another kit.
    if (RunOnSelected([this](int r) { m_manager.EditCalKit(r, nullptr); }))
        m_table->selectRow(row);
}

// The new kit is not selected; the operator finds it in the refreshed table.
void CalKitWizard::copyCalKitPressed()
{
    RunOnSelected([this](int r) { m_manager.CopyCalKit(r); });
}

// The question to the operator and the refusal of system kits are in DeleteCalKit(), so nothing is
// asked here.
void CalKitWizard::deleteCalKitPressed()
{
    RunOnSelected([this](int r) { m_manager.DeleteCalKit(r); });
}

void CalKitWizard::changeUserDirectoryPressed()
{
    GetUserDirectory(this, tr("Set User Cal Kit Directory"), userCalKitDirectoryKey);
    // Re-read also after a cancel: files may have changed meanwhile.
    UpdateCalKitTable();
}
