#pragma once
// Works the uCal module by hand: connects to the first module found (at
// once when opened), shows its identity, switches its standards and shows
// its temperature every second. Owns the driver while connected; closing
// the dialog closes the port. GUI thread only; every module query blocks
// while the module answers.

#include <QButtonGroup>
#include <QRadioButton>
#include <QTimer>

#include <memory>

#include "kv_widgets.h"

class MauryUCal;

class MauryUCalControlsDlg : public KVDialog {
    Q_OBJECT
public:
    explicit MauryUCalControlsDlg(QWidget* parent = nullptr);
    ~MauryUCalControlsDlg() override;

    // Ends the connection and resets the controls.
    void Disconnect();
    void UpdateIDLabels();

public slots:
    // Connects when not connected, disconnects otherwise.
    void connectPressed();
    // The result is not shown: the button clicked stays checked.
    void stateChanged(int id);
    void updateTemp();

private:
    std::unique_ptr<MauryUCal> m_uCal;
    KVPushButton* m_connectButton;
    KVLabel* m_manufacturerLabel;
    KVLabel* m_modelLabel;
    KVLabel* m_serialLabel;
    KVLabel* m_firmwareLabel;
    QRadioButton* m_shortButton;
    QRadioButton* m_openButton;
    QRadioButton* m_loadButton;
    QRadioButton* m_thruButton;
    QButtonGroup* m_stateGroup;
    KVLabel* m_tempLabel;
    QTimer* m_tempTimer;
};
