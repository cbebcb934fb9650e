#pragma once
// "Manage Calibration Kits": every kit the program knows, as a table, with
// the operations on the operator's own kits. A thin front over
// CalKitManager, which owns the list, the files and every refusal. After
// each refresh table row i is list entry i. GUI thread only.

#include "calkit_manager.h"
#include "kv_widgets.h"

#include <functional>

class QTableWidget;

class CalKitWizard : public KVDialog {
    Q_OBJECT
public:
    explicit CalKitWizard(QWidget* parent);

    // Re-reads the kit folders and sets every cell anew.
    void UpdateCalKitTable();

private slots:
    void addCalKitPressed();
    void importCalKitPressed();
    void editCalKitPressed();
    void copyCalKitPressed();
    void deleteCalKitPressed();
    void changeUserDirectoryPressed();

private:
    friend struct CalKitWizardTestPeer;

    // Runs operation on the current row's list index and refreshes the
    // table; tells the operator, and returns false, when no row is selected.
    bool RunOnSelected(const std::function<void(int)>& operation);

    CalKitManager m_manager;
    QTableWidget* m_table;
    KVPushButton* m_addButton;
    KVPushButton* m_importButton;
    KVPushButton* m_editButton;
    KVPushButton* m_copyButton;
    KVPushButton* m_deleteButton;
};
