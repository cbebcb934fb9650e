#pragma once
// The "Math" side panel: memory math, smoothing, the equation switch and its
// editor, statistics, and the active trace's electrical delay, its channel's
// velocity factor (with the delay shown as a length) and the offsets. It
// forwards the operator's edits as signals, which the window connects to its
// slots of the same names; a refresh emits nothing.
//
// GUI thread only. UpdateControls copies the fields it shows under the
// window's traceMutex (the measurement thread's memory-math reset changes
// HasMem and MathOp), then sets the widgets with the lock released.

#include <QWidget>

#include "frequency.h"
#include "vna_enums.h"

class KVCheckBox;
class KVComboBox;
class KVDoubleLineEdit;
class KVDoubleUnitLineEdit;
class KVFrequencyLineEdit;
class KVLabel;
class KVPushButton;
class KVTimeLineEdit;
class MainWindow;

class MathPanel : public QWidget {
    Q_OBJECT
public:
    // Speed of light of the delay-to-length conversion, m/s.
    static constexpr double LengthLightSpeed = 2.997925e8;

    explicit MathPanel(MainWindow* window, QWidget* parent = nullptr);

    // From the active trace and its channel; without either nothing changes.
    void UpdateControls();

signals:
    void storeTraceMemPressed();
    void traceMathOpChanged(VNATraceMathOp op);
    void traceMathInterpolateChanged(bool b);
    void traceShowMemTraceChanged(bool b);
    void traceSmoothEnabledChanged(bool b);
    void traceSmoothAperatureChanged(double d);
    void equationEnabledChanged(bool b);
    void editEquation();
    void traceStatsEnabledChanged(bool b);
    void traceStatsAutoRangeChanged(bool b);
    void traceStatsStartChanged(Frequency f);
    void traceStatsStopChanged(Frequency f);
    void traceElecDelayChanged(double d);
    void traceVelocityChanged(double d);
    void traceOffsetMagChanged(double d);
    void traceOffsetMagSlopeChanged(double d);
    void traceOffsetPhaseChanged(double d);

private slots:
    void mathOpChanged();

private:
    friend struct MathPanelTestPeer;

    MainWindow* m_window;
    KVPushButton* m_storeMem;
    KVComboBox* m_mathOp;
    KVCheckBox* m_mathInterpolate;
    KVCheckBox* m_showMem;
    KVCheckBox* m_smooth;
    KVDoubleLineEdit* m_aperture;
    KVCheckBox* m_equationEnabled;
    KVPushButton* m_equationEditor;
    KVCheckBox* m_statsEnabled;
    KVCheckBox* m_statsAutoRange;
    KVFrequencyLineEdit* m_statsStart;
    KVFrequencyLineEdit* m_statsStop;
    KVTimeLineEdit* m_elecDelay;
    KVDoubleLineEdit* m_velocity;
    KVLabel* m_length;
    KVDoubleUnitLineEdit* m_offsetMag;
    KVDoubleUnitLineEdit* m_offsetSlope;
    KVDoubleUnitLineEdit* m_offsetPhase;
};
