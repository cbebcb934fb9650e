#pragma once
// The "Time Gating" side panel: the active trace's time gate and its
// channel's gate coupling. Every edit goes to the main window's operation for
// the active trace, which stores it and refreshes this panel. GUI thread only.

#include <QWidget>

#include "vna_enums.h"

class KVCheckBox;
class KVComboBox;
class KVTimeLineEdit;
class MainWindow;

class TimeGatingPanel : public QWidget {
    Q_OBJECT
public:
    TimeGatingPanel(MainWindow* window, QWidget* parent = nullptr);

    // Every field from the active trace's gate, copied under traceMutex, and
    // the coupling from its channel; emits nothing. Without an active trace,
    // or when its channel cannot be found, nothing changes. A wide shape
    // has no item and leaves the shape selector where it was.
    void UpdateControls();

signals:
    void gatingEnabled(bool enabled);
    void gatingStartChanged(double seconds);
    void gatingStopChanged(double seconds);
    void gatingCenterChanged(double seconds);
    void gatingSpanChanged(double seconds);
    void gatingTypeChanged(VNAGateType type);
    void gatingShapeChanged(VNAGateShape shape);
    void gatingCoupledSettingsEnabled(bool enabled);

private slots:
    void gatingTypeChangedSlot();
    void gatingShapeChangedSlot();

private:
    MainWindow* m_window;
    KVCheckBox* m_enabled;
    KVTimeLineEdit* m_start;
    KVTimeLineEdit* m_stop;
    KVTimeLineEdit* m_center;
    KVTimeLineEdit* m_span;
    KVComboBox* m_type;
    KVComboBox* m_shape;
    KVCheckBox* m_coupled;
};
