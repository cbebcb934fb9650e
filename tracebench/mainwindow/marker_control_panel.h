#pragma once
// The "Markers" side panel: the active trace's selected marker (which one,
// on, frequency, fixed, peak criteria, tracking, delta), the searches, the
// marker-to-stimulus buttons, the window-wide coupling method, the trace's
// bandwidth search and the disable buttons. Edits go straight to the main
// window's marker operations, except the coupling, which leaves as
// markerCouplingChanged. The widgets emit only on the operator's actions,
// so UpdateControls() triggers nothing.
//
// GUI thread only. The measurement thread moves markers, so UpdateControls()
// copies what it shows under traceMutex.

#include <QWidget>

#include "vna_enums.h"

class KVCheckBox;
class KVComboBox;
class KVDoubleUnitLineEdit;
class KVFrequencyLineEdit;
class KVPushButton;
class MainWindow;

class MarkerControlPanel : public QWidget {
    Q_OBJECT
public:
    explicit MarkerControlPanel(MainWindow* window, QWidget* parent = nullptr);

    // Everything from the active trace and its selected marker; without an
    // active trace only the three marker controls are disabled.
    void UpdateControls();
    // The "Marker" selector, "Enabled" and "Freq"; nothing else.
    void SetControlsEnabled(bool enabled);

    // The widgets, for the window's tests.
    KVComboBox* MarkerSelector() const { return m_marker; }
    KVCheckBox* EnabledBox() const { return m_enabled; }
    KVFrequencyLineEdit* FreqField() const { return m_freq; }
    KVCheckBox* FixedBox() const { return m_fixed; }
    KVDoubleUnitLineEdit* ThresholdField() const { return m_threshold; }
    KVDoubleUnitLineEdit* ExcursionField() const { return m_excursion; }
    KVComboBox* TrackingSelector() const { return m_tracking; }
    KVPushButton* DeltaButton() const { return m_delta; }
    KVComboBox* CouplingSelector() const { return m_coupling; }
    KVCheckBox* BWEnabledBox() const { return m_bwEnabled; }
    KVDoubleUnitLineEdit* BWLevelField() const { return m_bwLevel; }
    KVCheckBox* BWTrackingBox() const { return m_bwTracking; }

signals:
    void markerCouplingChanged(MarkerCouplingMethod coupling);

private slots:
    void selectedMarkerChanged(int row);
    void markerCouplingChangedSlot();

private:
    // A button whose click calls the window's operation.
    KVPushButton* Button(const QString& text, void (MainWindow::*operation)());

    MainWindow* m_window;
    KVComboBox* m_marker;
    KVCheckBox* m_enabled;
    KVFrequencyLineEdit* m_freq;
    KVCheckBox* m_fixed;
    KVDoubleUnitLineEdit* m_threshold;
    KVDoubleUnitLineEdit* m_excursion;
    KVComboBox* m_tracking;
    KVPushButton* m_delta;
    KVComboBox* m_coupling;
    KVCheckBox* m_bwEnabled;
    KVDoubleUnitLineEdit* m_bwLevel;
    KVCheckBox* m_bwTracking;
};
