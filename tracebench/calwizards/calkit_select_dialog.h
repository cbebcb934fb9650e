#pragma once
// Chooses which of the two characterization kit models is on the bench.
// GUI thread only.

#include "kv_widgets.h"

extern const char* const CalKitFemaleModelStr; // "KT40F"
extern const char* const CalKitMaleModelStr;   // "KT40M"

class CalKitSelectDialog : public KVDialog {
    Q_OBJECT
public:
    explicit CalKitSelectDialog(QWidget* parent = nullptr);
    // The model code of the chosen entry.
    QString CalKitName() const;

private:
    KVComboBox* m_model;
};
