#pragma once
// Lets the operator pick the standard a calibration step measures. GUI thread.

#include <QList>

#include "kv_widgets.h"
#include "vna_calkit.h"

class VNACalStdPicker : public KVDialog {
    Q_OBJECT
public:
    explicit VNACalStdPicker(const QList<CalKitStandardInfo>& standards, QWidget* parent = nullptr);

    // The identifier chosen; -1 until a standard is selected.
    int GetSelectedID() const { return m_selectedId; }

public slots:
    void stdSelected();

private:
    QList<CalKitStandardInfo> m_standards;
    int m_selectedId = -1;
};

// The standard a step measures among candidates: the only one without asking
// when the preferences say so, else the operator's pick; -1 when the picker
// was closed.
int ChooseCalStandard(const QList<CalKitStandardInfo>& candidates, QWidget* parent);
