#pragma once
// The program's one gateway to the instrument: one open handle of
// libsweepcore.so.1, or the demo device that replays a compiled-in two-port
// file with simulated sweep timing. vna_device.cpp holds the library side,
// vna_device_demo.cpp the demo side.
//
// Threads. The GUI thread, the connect worker, the measurement thread and the
// calibration dialogs' sweep threads call through this object or through
// copies of it; a copy shares the handle. The library takes calls for one
// handle from one thread at a time, so every call made with a handle holds
// that handle's lock, one per handle for the whole process and shared by all
// copies. The exceptions are the sweep status, finish and abort, which run
// while a sweep is in flight: no lock is held from StartSweep to FinishSweep
// or AbortSweep, so another thread may read diagnostics meanwhile. The lock
// is innermost: nothing else is taken while it is held. Demo mode takes no
// lock and makes no library call (except SetReference, which the library
// answers with its invalid-handle status); the demo fields belong to the
// thread that runs the simulated sweep.
//
// Sweep buffers. StartSweep hands the library pointers into the caller's
// vectors, taken with the detaching data(). From StartSweep until
// FinishSweep or AbortSweep returns, no thread may copy those vectors and
// then write, resize or free either copy.
#include <QDateTime>
#include <QString>
#include <QVector>
#include <QtGlobal>

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "network_parameters.h"
#include "vna_enums.h"
#include "vna_stimulus.h"

class VNADeviceTestPeer;

class VNADevice {
public:
    VNADevice();

    // --- Connecting ---------------------------------------------------------
    // Each is true at once when already connected. Connect() opens the first
    // listed instrument and leaves it idle; Connect(serial) and
    // ConnectWithHandle leave it active. All send the 50 degree set-point. A
    // failed open changes nothing.
    bool Connect();
    bool Connect(int serial);
    bool ConnectWithHandle(int handle);
    // The compiled-in demo file; false when it cannot be read.
    bool ConnectDemo();
    // The instrument is left idle and closed. Always true.
    bool Disconnect();
    bool Connected() const { return m_connected; }
    bool IsDemoMode() const { return m_demoMode; }
    // Serial numbers of the attached instruments no handle of this process
    // has open, at most eight, in the library's order.
    static std::vector<int> GetDeviceList();

    // --- Identity and diagnostics (nothing when not connected) ---------------
    QString GetDeviceName() const;
    int GetSerialNumber() const;
    int GetFirmwareVersion() const;
    void GetDiagnostics(double& watts, double& degC, double& fanPercent, unsigned& secondsSinceBoot) const;
    double GetTemp() const;

    // --- Fan, set-point, reference, generator --------------------------------
    // True when the library accepted the value (and in demo mode).
    bool SetFanSpeed(double percent);
    bool SetTempThreshold(double degC);
    void SetReference(VNAReference reference);
    // Port 0 or 1.
    void SetGenerator(int port, double hz, int attenDb);

    // --- Factory calibration area of the flash ------------------------------
    bool GetFactoryCalDate(bool& present, unsigned long& date) const;
    bool HasFactoryCalOnFlash() const;
    bool ReadFactoryCal(std::vector<uint8_t>& buffer) const;
    // Packs the calibration file at path with the date (seconds since the
    // epoch) and writes it to the area, blocking for the whole write. False
    // when not connected (or demo), the file cannot be read, it compresses to
    // the area's size or more, or the library refuses (an area not cleared,
    // a sweep running).
    bool WriteFactoryCal(const QString& path, const QDateTime& date);

    // --- Sweeping -----------------------------------------------------------
    // Network sweep of the stimulus's linear grid (sweep type and segments are
    // only kept in the stored copy). The SOLR switch path is chosen exactly
    // when neither hdr nor hdr4 is set. False when not connected.
    bool Configure(const VNAStimulus& stimulus, bool rfOn, bool port1, bool port2, bool hdr, bool hdr4,
                   bool spurDodge);
    // Raw receivers with port 0 or 1 as the only source; RF, SOLR path and spur
    // dodge stay as the last Configure left them, and the next network sweep
    // needs a new Configure. Outputs 1 to 4 then hold a1, b1, b2, a2.
    bool ConfigureRecievers(const VNAStimulus& stimulus, int port);

    // The sweep calls below return the library's status: negative when the
    // sweep failed (a lost instrument fails every later sweep until it is
    // reopened); 0 in demo mode. StatusText gives the library's words. The
    // library tells of a sweep that ended on a failed transfer only when it
    // is finished, so GetSweepUpdate finishes a sweep whose counters stood
    // still for longer than a transfer may take and gives that status; the
    // later FinishSweep or AbortSweep of that sweep then does nothing more.
    static QString StatusText(int status);
    static bool SweepFailed(int status) { return status < 0; }

    // Starts one sweep into raw, which must already hold the configured points
    // (nothing is resized; a vector shorter than that is not written).
    int StartSweep(SParametersRaw& raw);
    // Points done per direction and the percentage; the counter of a
    // direction not swept reads as the point count.
    int GetSweepUpdate(int& fwd, int& rev, double& percent);
    int FinishSweep();
    void AbortSweep();
    // One blocking sweep: raw is sized to the configured points and its
    // positions set to them first.
    int GetSweep(SParametersRaw& raw);
    SParametersRaw GetSweep();
    // One blocking sweep into raw's first eight vectors; nothing resized.
    void GetRecievers(SParametersRaw& raw);

    // Simulated time of one demo sweep direction, ms.
    static qint64 DemoSweepTime(int points);

    // The last configuration.
    int Handle() const { return m_handle; }
    const VNAStimulus& Stimulus() const { return m_stimulus; }
    bool Port1Enabled() const { return m_port1Enabled; }
    bool Port2Enabled() const { return m_port2Enabled; }

private:
    friend class VNADeviceTestPeer;

    // Where the simulated sweep is.
    enum class DemoPass { Forward, Reverse, Done };

    // The points the library sweeps for the stored stimulus (it clamps).
    int ConfiguredPoints() const;
    // Connect() and Connect(serial): open gives the library's status and the
    // new handle; idle chooses the instrument's mode.
    bool Open(const std::function<int(int*)>& open, bool idle);
    // Idle or active, and the set-point, on the handle just taken.
    void AfterOpen(bool idle);
    // Attenuation or level of the stimulus; the handle's lock is held.
    void SendPower(const VNAStimulus& stimulus);
    // Sweeps into the sixteen outputs (null where not wanted), blocking or not.
    int LibrarySweep(SParametersRaw& raw, bool blocking, bool receiversOnly);

    void vnaDemoConfigure(double start, double step, int points);
    void vnaDemoBeginSweep(std::complex<double>* const out[8]);
    void vnaDemoGetSweepStatus(int* fwd, int* rev);
    void vnaDemoFinishSweep();
    void vnaDemoGetSweep(std::complex<double>* const out[8]);

    bool m_connected = false;
    int m_handle = -1;
    VNAStimulus m_stimulus;
    bool m_port1Enabled = true;
    bool m_port2Enabled = false;
    bool m_demoMode = false;
    QVector<double> m_demoFreqs;
    SParameters m_demoData;
    SParametersRaw m_demoRaw;
    qint64 m_demoStartMs = 0;
    DemoPass m_demoPass = DemoPass::Done;
    QString m_demoFile;
    // Monotonic ms and the wait of the simulated sweep; tests drive both.
    std::function<qint64()> m_demoNow;
    std::function<void(qint64)> m_demoSleep;

    // The stall check of the library sweep in progress.
    struct SweepWatch {
        int fwd = -1;
        int rev = -1;
        std::chrono::steady_clock::time_point movedAt;
        std::chrono::milliseconds limit{0};
        bool finished = false;
        int status = 0; // of the finish, once finished
    };
    // Finishes the sweep when its counters stood still past the limit.
    int CheckStall(int fwd, int rev);
    SweepWatch m_watch;
};

// The decimal text of a serial number, for the remote-control device list.
QString GetSCPIDeviceString(int serial);
