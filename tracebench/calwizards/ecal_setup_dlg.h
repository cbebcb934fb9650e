#pragma once
// The first dialog of an electronic calibration: the calibration type, one
// of the uCal module kits (the operator's own first) with where its
// characterization comes from, and for a one-port calibration the VNA port
// and the module port. Shares the remembered kit with CalSetupDlg.
// GUI thread only.

#include <QList>

#include "cal_kit_choice.h"
#include "calkit_manager.h"
#include "kv_widgets.h"
#include "vna_cal_util.h"
#include "vna_calkit.h"
#include "vna_calkit_catalogue.h"

class ECalSetupDlg : public KVDialog {
    Q_OBJECT
public:
    explicit ECalSetupDlg(QWidget* parent = nullptr);

    VNACalType GetCalType() const;
    // 0 port 1, 1 port 2.
    int GetVNAPort() const;
    // 0 port A, 1 port B.
    int GetUCalPort() const;
    // The selected kit read afresh; the default kit when none is listed.
    VNACalKit GetCalKit() const;
    void SetCalType(VNACalType type);
    void SetSelectCalTypeEnabled(bool enabled);

public slots:
    // The port choices serve only a one-port calibration.
    void calTypeUpdated();
    // "Factory", "User" or "--".
    void calKitUpdated();
    // Remembers the kit, then accepts.
    void verifyCalSetup();

private:
    CalKitManager m_kitManager;
    QList<VNACalKitListInfo> m_kitList;
    KVComboBox* m_calType;
    KVComboBox* m_calKit;
    KVLabel* m_characterization;
    KVComboBox* m_vnaPort;
    KVComboBox* m_uCalPort;
};
