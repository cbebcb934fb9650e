#pragma once
// Asks the type and the ID of a standard about to be added to a kit. The ID
// is not checked against the kit here; the kit editor does that. GUI thread
// only.

#include "kv_widgets.h"
#include "vna_cal_util.h"

class KVIntLineEdit;
class QButtonGroup;

class StandardSelector : public KVDialog {
    Q_OBJECT
public:
    // id: the proposed ID, -1 when the kit has none free.
    StandardSelector(int id, QWidget* parent);

    int GetSelectedID() const;
    VNAStandard GetSelectedStandard() const;

private:
    friend struct StandardSelectorTestPeer;

    KVIntLineEdit* m_idEdit;
    QButtonGroup* m_typeGroup;
};
