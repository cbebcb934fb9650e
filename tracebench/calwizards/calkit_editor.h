#pragma once
// Edits one calibration kit in memory: description, connector, the
// standards and, through ClassEditor, the class lists. Never touches a file:
// the caller saves GetCalKit() after "Save". GUI thread only.

#include "kv_widgets.h"
#include "vna_calkit.h"

class KVCheckBox;
class QLineEdit;
class QListWidget;

class CalKitEditor : public KVDialog {
    Q_OBJECT
public:
    // kit is copied; the caller's stays untouched. parent may be null.
    CalKitEditor(VNACalKit kit, QWidget* parent);

    // The working kit with the description, connector and flags of the fields.
    VNACalKit GetCalKit() const;
    void PopulateStdList();

private slots:
    void addStandard();
    void editStandard();
    void copyStandard();
    void deleteStandard();
    void assignClasses();

private:
    friend struct CalKitEditorTestPeer;

    // The standards list's current row, or -1 after telling the operator
    // that none is selected.
    int SelectedRow();
    void WarnIDTaken();

    VNACalKit m_kit;
    KVLabel* m_name;
    QLineEdit* m_description;
    KVComboBox* m_connector;
    KVCheckBox* m_isUCal;
    KVCheckBox* m_isFactoryUCal;
    QListWidget* m_standards;
};
