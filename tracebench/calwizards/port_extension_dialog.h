#pragma once
// Edits the port extension of one channel on a working copy, and finds a
// port's delay and loss by measuring an open or a short at the new reference
// plane. Only OK writes the copy into the channel. The measurement sweeps the
// instrument from the GUI thread, so the caller stops the measurement thread
// for the dialog's whole run. GUI thread only.

#include "frequency.h"
#include "kv_widgets.h"
#include "vna_port_extension.h"

class KVDoubleLineEdit;
class KVDoubleUnitLineEdit;
class KVFrequencyLineEdit;
class KVTimeLineEdit;
class QFormLayout;
class VNAChannel;
class VNADevice;

class VNAPortExtensionDialog : public KVDialog {
    Q_OBJECT
public:
    VNAPortExtensionDialog(VNADevice& device, VNAChannel* channel, QWidget* parent = nullptr);

    // What OK would write into the channel.
    const VNAPortExtension& WorkingCopy() const { return m_work; }

public slots:
    // Each stores its value, clamped, and shows the working copy again.
    void p1DelayChanged(double seconds);
    void p2DelayChanged(double seconds);
    void p1Use1Changed(bool on);
    void p1Use2Changed(bool on);
    void p2Use1Changed(bool on);
    void p2Use2Changed(bool on);
    void p1Freq1Changed(Frequency f);
    void p1Freq2Changed(Frequency f);
    void p2Freq1Changed(Frequency f);
    void p2Freq2Changed(Frequency f);
    void p1Loss1Changed(double dB);
    void p1Loss2Changed(double dB);
    void p2Loss1Changed(double dB);
    void p2Loss2Changed(double dB);
    void vfChanged(double factor);
    void dcChanged(double dB);

    // Defaults, and nothing measured.
    void clearPressed();
    void measPort1Open();
    void measPort1Short();
    void measPort2Open();
    void measPort2Short();

    // One sweep of the channel's stimulus, corrected as the channel corrects,
    // sets the port's delay (and loss with "Measure Loss") from the reflection
    // of the standard. port 0 or 1, standard PortExtensionStandard; any other
    // value does nothing. Without a usable sweep a warning says so and
    // nothing changes.
    void MeasurePort(int port, int standard);
    void ClearCachedMeasurements();
    // The working copy into the channel, then accept.
    void workBeforeAccept();

private:
    // The widgets of one port's form and of its measure buttons.
    struct PortControls {
        KVTimeLineEdit* delay = nullptr;
        KVLabel* length = nullptr;
        KVCheckBox* use1 = nullptr;
        KVFrequencyLineEdit* freq1 = nullptr;
        KVDoubleUnitLineEdit* loss1 = nullptr;
        KVCheckBox* use2 = nullptr;
        KVFrequencyLineEdit* freq2 = nullptr;
        KVDoubleUnitLineEdit* loss2 = nullptr;
        KVPushButton* measure[PortExtensionStandardCount] = {};
    };

    QFormLayout* BuildPortForm(int port);
    void Connect(int port);
    void updateControls();

    void SetDelay(int port, double seconds);
    void SetUse1(int port, bool on);
    void SetUse2(int port, bool on);
    void SetFreq(int port, int point, double hz);
    void SetLoss(int port, int point, double dB);

    VNADevice& m_device;
    VNAChannel* m_channel;
    VNAPortExtension m_work;
    PortExtensionCache m_cache;
    PortControls m_ports[2];
    KVDoubleUnitLineEdit* m_dc = nullptr;
    KVDoubleLineEdit* m_velocityFactor = nullptr;
    KVPushButton* m_clearAll = nullptr;
    KVCheckBox* m_measureLoss = nullptr;
};
