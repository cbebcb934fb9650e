#pragma once
// Assigns a kit's standards to the four classes: for the class chosen, the
// standards not in it and its ordered list (first = highest priority). Works
// on its own copy of the kit; the caller takes GetCalKit() after OK. GUI
// thread only.

#include "kv_widgets.h"
#include "vna_calkit.h"

class QButtonGroup;
class QListWidget;

class ClassEditor : public KVDialog {
    Q_OBJECT
public:
    ClassEditor(VNACalKit kit, QWidget* parent);

    VNACalKit GetCalKit() const { return m_kit; }

private slots:
    void updateLists();
    void moveToSelected();
    void moveToAvailable();
    void moveUp();
    void moveDown();

private:
    friend struct ClassEditorTestPeer;

    CalClass SelectedClass() const;
    // Applies op to the ID of each selected item of list, then rebuilds both lists.
    void ForSelected(QListWidget* list, void (VNACalKit::*op)(int, CalClass));

    VNACalKit m_kit;
    QButtonGroup* m_classGroup;
    QListWidget* m_available;
    QListWidget* m_selected;
};
