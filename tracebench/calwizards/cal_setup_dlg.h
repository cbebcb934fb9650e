#pragma once
// The first dialog of a calibration with a mechanical kit: the calibration
// type, the kit and, for a one-port calibration, the port. Remembers the kit
// last confirmed in the preferences file. GUI thread only.

#include "calkit_manager.h"
#include "kv_widgets.h"
#include "vna_cal_util.h"
#include "vna_calkit.h"

class CalSetupDlg : public KVDialog {
    Q_OBJECT
public:
    explicit CalSetupDlg(QWidget* parent = nullptr);

    VNACalType GetCalType() const;
    // 0 port 1, 1 port 2; the choice shown even while it is disabled.
    int GetPort() const;
    // The selected kit read afresh; the default kit when none is listed by
    // that name.
    VNACalKit GetCalKit() const;
    // Selects the type without a signal and without touching the port choice.
    void SetCalType(VNACalType type);
    void SetSelectCalTypeEnabled(bool enabled);

public slots:
    // The port choice serves only a one-port calibration.
    void calTypeUpdated();
    // Remembers the kit, then accepts.
    void verifyCalSetup();

private:
    CalKitManager m_manager;
    KVComboBox* m_type;
    KVComboBox* m_kit;
    KVComboBox* m_port;
};
