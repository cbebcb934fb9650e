#pragma once
// The "Time Domain" side panel: the active trace's time-domain transform and
// its displayed time window. Every edit goes to the main window's operation
// for the active trace, which stores it and refreshes this panel; the panel
// holds no state of its own. GUI thread only.

#include <QWidget>

#include "vna_enums.h"

class KVCheckBox;
class KVComboBox;
class KVDoubleLineEdit;
class KVPushButton;
class KVTimeLineEdit;
class MainWindow;

class TimeDomainPanel : public QWidget {
    Q_OBJECT
public:
    TimeDomainPanel(MainWindow* window, QWidget* parent = nullptr);

    // Every field from the active trace, copied under traceMutex (the
    // measurement thread rewrites the window while auto scale is on); emits
    // nothing. Without an active trace only "Enabled" is cleared.
    void UpdateControls();

signals:
    void transformEnabled(bool enabled);
    void transformTypeChanged(VNATransformType type);
    void transformWindowChanged(VNATransformWindow window);
    void transformWindowBetaChanged(double beta);
    void transformMarkerModeChanged(VNATransformMarkerMode mode);
    void transformUnitsChanged(VNATransformUnits units);
    void transformVFChanged(double velocityFactor);
    void transformAutoScaleChanged(bool enabled);
    void transformStartChanged(double seconds);
    void transformStopChanged(double seconds);
    void transformCenterChanged(double seconds);
    void transformSpanChanged(double seconds);
    void transformSetLPFreqs();

private slots:
    void transformTypeChangedSlot();
    void transformWindowChangedSlot();
    void transformMarkerModeSlot();
    void transformUnitsChangedSlot();

private:
    MainWindow* m_window;
    KVCheckBox* m_enabled;
    KVComboBox* m_type;
    KVComboBox* m_windowType;
    KVDoubleLineEdit* m_beta;
    KVComboBox* m_markerMode;
    KVComboBox* m_units;
    KVDoubleLineEdit* m_velocity;
    KVComboBox* m_cableSelect;
    KVPushButton* m_addCable;
    KVCheckBox* m_autoScale;
    KVTimeLineEdit* m_start;
    KVTimeLineEdit* m_stop;
    KVTimeLineEdit* m_center;
    KVTimeLineEdit* m_span;
    KVPushButton* m_setLowpass;
};
