#pragma once
// The side panel of the active channel's user calibration and of the active
// trace's calibration-set viewer. It only shows the model and forwards the
// operator's actions as signals; the window connects them to its calibration
// slots. GUI thread only.

#include <QWidget>

#include "cal_set_enums.h"

class KVCheckBox;
class KVComboBox;
class KVLabel;
class KVPushButton;
class MainWindow;

class CalibrationControlPanel : public QWidget {
    Q_OBJECT
public:
    // Longest calibration name shown whole; longer ones are cut and end in "...".
    static constexpr int MaxShownNameLength = 20;

    CalibrationControlPanel(MainWindow* window, QWidget* parent = nullptr);

    // Sets every widget from the active channel and trace without emitting.
    void UpdateControls();

signals:
    void startNewCalibration();
    void startNewECalibration();
    void loadCalibration();
    void unloadCalibration();
    void calibrationEnabled(bool on);
    void interpolationEnabled(bool on);
    void useCalibrationStimulus();
    void editCalibration();
    void openCalKitWizard();
    void calSetViewerEnabled(bool on);
    void calSetDisplayChanged(CalSetViewerDisplay display);
    void calSetStdTermChanged(CalSetStdTerm term);
    void calSetErrTermChanged(CalSetErrTerm term);

private slots:
    void calSetDisplayChangedSlot();
    // The term list's meaning follows the Display selector at this moment.
    void calSetTermChangedSlot();

private:
    MainWindow* m_window;
    KVPushButton* m_startButton;
    KVPushButton* m_startEButton;
    KVPushButton* m_loadButton;
    KVPushButton* m_unloadButton;
    KVLabel* m_calLoadedLabel;
    KVCheckBox* m_calEnabledBox;
    KVCheckBox* m_interpEnabledBox;
    KVPushButton* m_useStimulusButton;
    KVPushButton* m_propertiesButton;
    KVPushButton* m_calKitsButton;
    KVCheckBox* m_viewerBox;
    KVComboBox* m_displayCombo;
    KVComboBox* m_termCombo;
};

// The name as the panel shows it: cut to maxLength characters followed by
// "..." when longer.
QString ShownCalibrationName(const QString& name, int maxLength = CalibrationControlPanel::MaxShownNameLength);
