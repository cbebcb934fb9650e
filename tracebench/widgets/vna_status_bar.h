#pragma once
// The main window's status bar: channel, IF bandwidth and averaging,
// calibration, sweep mode and the last message at the left; device name,
// serial number and firmware, frequency reference, diagnostics and the
// new-version notice at the right. It only formats what it is given.
//
// Threads: GUI thread only.

#include "vna_enums.h"

#include <QStatusBar>

class QLabel;

class VNAStatusBar : public QStatusBar {
    Q_OBJECT
public:
    // Left to right; the first six sit at the left, the others at the right.
    enum Field : int {
        ChannelField,
        SpareField, // only ever emptied
        BandwidthField,
        CalibrationField,
        SweepModeField,
        MessageField,
        DeviceNameField,
        SerialField,
        ReferenceField,
        DiagnosticsField,
        NewVersionField,
        FieldCount
    };

    explicit VNAStatusBar(QWidget* parent = nullptr);

    void SetChannel(const QString& text);
    // averaged: sweeps averaged so far; count: the averaging count.
    void SetBandwidth(double ifbw, bool averaging, int count, int averaged);
    void SetCalibrationLabel(const QString& text);
    // A VNASweepMode::Mode value; any other value empties the field.
    void SetContLabel(int mode);
    void SetMessage(const QString& text);
    void SetDeviceName(const QString& name);
    void SetDeviceSerial(int serial, int firmware);
    void SetReference(VNAReference ref);
    // Power in watts, temperature in degrees Celsius (orange when warn is
    // set), fan speed in percent.
    void SetDiagnostics(double power, double temperature, double fanSpeed, bool warn);
    // Rich text; its links open in the system's browser.
    void SetNewVersionString(const QString& html);
    // Empties every field, then shows "No Device Connected".
    void ClearStatusBar();

    QLabel* Label(Field field) const { return m_labels[field]; }

private:
    QLabel* m_labels[FieldCount];
};
