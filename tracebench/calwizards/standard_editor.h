#pragma once
// Edits one standard of a calibration kit: its description, gender,
// frequency range, offset-line model, open and short coefficients, and the
// measured data of a data-based standard (loaded from and saved to Touchstone
// files). Type and ID are shown, never changed. Everything stays in the
// working copy until the caller takes GetStandard(). GUI thread only.

#include "kv_widgets.h"
#include "vna_calkit.h"

class KVDoubleLineEdit;
class KVFrequencyLineEdit;
class KVIntLineEdit;
class QLineEdit;

class StandardEditor : public KVDialog {
    Q_OBJECT
public:
    StandardEditor(CalKitStandardInfo info, QWidget* parent);

    // The working copy with every field read back, those of hidden groups too.
    CalKitStandardInfo GetStandard() const;

private slots:
    void loadData();
    void saveData();

private:
    friend struct StandardEditorTestPeer;

    void ShowDataState();

    CalKitStandardInfo m_std;

    QLineEdit* m_description;
    KVComboBox* m_gender;
    KVIntLineEdit* m_id;
    KVFrequencyLineEdit* m_fmin;
    KVFrequencyLineEdit* m_fmax;
    KVDoubleLineEdit* m_delay;
    KVDoubleLineEdit* m_loss;
    KVDoubleLineEdit* m_z0;
    KVDoubleLineEdit* m_c[4];
    KVDoubleLineEdit* m_l[4];
    KVLabel* m_dataLoaded;
    KVLabel* m_dataFileName;
    KVLabel* m_dataSize;
};
