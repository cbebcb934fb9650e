/*
 * Drives one analyzer through the sweepcore library, or imitates one in demo mode. A connection
 * yields a handle, and Configure or ConfigureRecievers must come before a sweep, since the stored
 * stimulus and port switches decide the buffer sizes, the outputs requested and the progress
 * shown. A sweep either blocks in GetSweep or runs in the background from StartSweep through
 * repeated GetSweepUpdate calls to FinishSweep or AbortSweep. For the background case m_watch
 * records the last progress and whether the sweep has been ended, so that it is ended just once.
 */
#include "vna_device.h"

#include <QDebug>
#include <QFile>
#include <QMutex>

#include <algorithm>
#include <array>
#include <climits>

#include "factory_cal_blob.h"
#include "mutex_locker.h"
#include "sweepcore.h"

namespace {

constexpr int kDemoSerial = 20000001;
constexpr int kDemoFirmware = 3;
constexpr float kTempSetpoint = 50.0f;
// The library clamps the point count into this range.
constexpr int kMinPoints = 1;
constexpr int kMaxPoints = 64001;
// The library gives up on a transfer after this long.
constexpr qint64 kTransferTimeoutMs = 2000;
// Added to the library's own time-out so that the library gives up first and a stall is declared
// only afterwards.
constexpr qint64 kStallMarginMs = 500;
constexpr int kLowPowerAttenDb = 30;

// sweepcore's sixteen outputs, in the order of SParametersRaw's vectors.
enum SweepOutput {
    // The order is a contract: Vectors lists its members in it, LibrarySweep passes the pointers
    // by position, and the first eight entries are the ones used for the demo and receiver sweeps.
    OutS11, OutS21, OutS12, OutS22,
    OutS11HDR, OutS21HDR, OutS12HDR, OutS22HDR,
    OutA1Fwd, OutA2Fwd, OutB1Fwd, OutB2Fwd,
    OutA1Rev, OutA2Rev, OutB1Rev, OutB2Rev,
    OutputCount
};

// One lock per library handle, shared by every copy of the device object.
// Null for a handle that is not one (demo mode, not connected).
QMutex* HandleMutex(int handle)
{
    static QMutex locks[VNA_MAX_HANDLES];
    return handle >= 0 && handle < VNA_MAX_HANDLES ? &locks[handle] : nullptr;
}

// A pointer the library may write points values through, or null when the
// vector is too short for them. data() detaches the vector from any copy.
VNAComplex* Writable(CplxVector& v, int points)
{
    return v.size() >= points ? v.data() : nullptr;
}

std::array<CplxVector*, OutputCount> Vectors(SParametersRaw& raw)
{
    return {&raw.S11,   &raw.S21,   &raw.S12,   &raw.S22,   &raw.S11HDR, &raw.S21HDR, &raw.S12HDR, &raw.S22HDR,
            &raw.a1Fwd, &raw.a2Fwd, &raw.b1Fwd, &raw.b2Fwd, &raw.a1Rev,  &raw.a2Rev,  &raw.b1Rev,  &raw.b2Rev};
}

// The demo device's outputs: the first eight vectors.
std::array<std::complex<double>*, 8> DemoOutputs(SParametersRaw& raw, int points)
{
    const auto vectors = Vectors(raw);
    std::array<std::complex<double>*, 8> out{};
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = Writable(*vectors[i], points);
    return out;
}

// The fan and set-point calls: logged, and true when the library took the value.
bool SendFloat(int handle, const char* logText, double value, VNAStatusCode (*send)(int, float))
{
    qDebug() << logText << value;
    MutexLocker lock(HandleMutex(handle));
    return send(handle, static_cast<float>(value)) == vnaNoError;
}

} // namespace

int VNADevice::ConfiguredPoints() const
{
    // Buffers and progress use the clamped count, so they match what the library sweeps: 0 becomes
    // 1 and 100000 becomes 64001.
    return std::clamp(m_stimulus.SweepPoints, kMinPoints, kMaxPoints);
}

// ---- Connecting ---------------------------------------------------------------

bool VNADevice::Open(const std::function<int(int*)>& open, bool idle)
{
    // An existing connection is kept and reported as success, even if the caller asked for a
    // different serial number.
    if (m_connected)
        return true;
    // A local handle, so a failed opening leaves m_handle as it was.
    int h = -1;
    if (open(&h) != vnaNoError)
        return false;
    m_handle = h;
    AfterOpen(idle);
    return true;
}

void VNADevice::AfterOpen(bool idle)
{
    MutexLocker lock(HandleMutex(m_handle));
    // Idle mode is switched on by the Connect without a serial number and off by the other two
    // ways in. The results of both calls are not looked at; the device counts as connected either
    // way.
    vnaSetIdleMode(m_handle, idle);
    vnaSetTempSetpoint(m_handle, kTempSetpoint);
    m_connected = true;
}

bool VNADevice::Connect()
{
    return Open([](int* h) { return vnaOpenDevice(h); }, true);
}

bool VNADevice::Connect(int serial)
{
    return Open([serial](int* h) { return vnaOpenDeviceBySerial(h, serial); }, false);
}

bool VNADevice::ConnectWithHandle(int handle)
{
    if (m_connected)
        return true;
    m_handle = handle;
    AfterOpen(false);
    return true;
}

bool VNADevice::Disconnect()
{
    if (!m_connected)
        return true;
    // Demo mode holds no library handle, so there is nothing to close.
    if (m_demoMode) {
        m_connected = false;
        m_demoMode = false;
        return true;
    }
    {
        MutexLocker lock(HandleMutex(m_handle));
        // Has to come before the close, after which the handle can no longer be used.
        vnaSetIdleMode(m_handle, true);
        vnaCloseDevice(m_handle);
    }
    m_handle = -1;
    m_connected = false;
    return true;
}

std::vector<int> VNADevice::GetDeviceList()
{
    std::vector<int> serials(VNA_MAX_HANDLES, 0);
    // Goes in as the capacity of the list and comes back as the number of entries. The clamp keeps
    // the final size within the buffer.
    int count = VNA_MAX_HANDLES;
    vnaGetDeviceList(serials.data(), &count);
    serials.resize(size_t(std::clamp(count, 0, VNA_MAX_HANDLES)));
    return serials;
}

// ---- Identity and diagnostics -------------------------------------------------

QString VNADevice::GetDeviceName() const
{
    return QStringLiteral("KV7100");
}

int VNADevice::GetSerialNumber() const
{
    if (!m_connected)
        return 0;
    if (m_demoMode)
        return kDemoSerial;
    // Returned when the library does not supply a number; 0 means not connected.
    int serial = -1;
    MutexLocker lock(HandleMutex(m_handle));
    vnaGetSerial(m_handle, &serial);
    return serial;
}

int VNADevice::GetFirmwareVersion() const
{
    if (!m_connected)
        return 0;
    if (m_demoMode)
        return kDemoFirmware;
    int version = -1;
    MutexLocker lock(HandleMutex(m_handle));
    vnaGetFirmwareVersion(m_handle, &version);
    return version;
}

void VNADevice::GetDiagnostics(double& watts, double& degC, double& fanPercent, unsigned& secondsSinceBoot) const
{
    if (!m_connected)
        return;
    if (m_demoMode) {
        watts = degC = fanPercent = 0.0;
        secondsSinceBoot = 0;
        return;
    }
    MutexLocker lock(HandleMutex(m_handle));
    vnaGetDiagnostics(m_handle, &watts, &degC, &fanPercent, &secondsSinceBoot);
}

double VNADevice::GetTemp() const
{
    // The zeros matter: GetDiagnostics leaves its arguments untouched when not connected, and the
    // temperature is then reported as 0.
    double watts = 0.0, degC = 0.0, fan = 0.0;
    unsigned seconds = 0;
    GetDiagnostics(watts, degC, fan, seconds);
    return degC;
}

// ---- Fan, set-point, reference, generator ---------------------------------------

bool VNADevice::SetFanSpeed(double percent)
{
    if (!m_connected)
        return false;
    if (m_demoMode)
        return true;
    return SendFloat(m_handle, "Setting fan speed to ", percent, vnaSetFanSpeed);
}

bool VNADevice::SetTempThreshold(double degC)
{
    if (!m_connected)
        return false;
    if (m_demoMode)
        return true;
    return SendFloat(m_handle, "Setting temp setpoint to ", degC, vnaSetTempSetpoint);
}

void VNADevice::SetReference(VNAReference reference)
{
    // Unconnected or in demo mode the handle is -1 and the library refuses it.
    MutexLocker lock(HandleMutex(m_handle));
    vnaSetReference(m_handle, reference);
}

void VNADevice::SetGenerator(int port, double hz, int attenDb)
{
    if (m_demoMode)
        return;
    MutexLocker lock(HandleMutex(m_handle));
    vnaSetGenerator(m_handle, port, hz, attenDb);
}

// ---- Factory calibration area -------------------------------------------------

bool VNADevice::GetFactoryCalDate(bool& present, unsigned long& date) const
{
    if (!m_connected || m_demoMode)
        return false;
    MutexLocker lock(HandleMutex(m_handle));
    return vnaFactoryCalGetDate(m_handle, present, date) == vnaNoError;
}

bool VNADevice::HasFactoryCalOnFlash() const
{
    // Remains false when not connected or in demo mode, where the call returns before it reaches
    // the library.
    bool present = false;
    unsigned long date = 0;
    GetFactoryCalDate(present, date);
    return present;
}

bool VNADevice::ReadFactoryCal(std::vector<uint8_t>& buffer) const
{
    if (!m_connected || m_demoMode)
        return false;
    // The buffer's size sets how much is read, so the caller sizes it beforehand. The cap keeps
    // the conversion to int from overflowing.
    const int length = static_cast<int>(std::min<size_t>(buffer.size(), INT_MAX));
    MutexLocker lock(HandleMutex(m_handle));
    return vnaFactoryCalRead(m_handle, buffer.data(), length) == vnaNoError;
}

bool VNADevice::WriteFactoryCal(const QString& path, const QDateTime& date)
{
    if (!m_connected || m_demoMode)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug() << "Unable to open factory calibration file.";
        return false;
    }
    const QByteArray contents = file.readAll();
    file.close();
    // An invalid date and one before 1970 are both stored as 0, since the field is unsigned.
    const std::optional<QByteArray> blob =
        FactoryCalBlob::Build(contents, quint64(date.isValid() ? std::max<qint64>(0, date.toSecsSinceEpoch()) : 0));
    if (!blob) {
        qDebug() << "Invalid factory cal size.";
        return false;
    }
    std::vector<unsigned char> bytes(blob->begin(), blob->end());
    MutexLocker lock(HandleMutex(m_handle));
    return vnaFactoryCalWriteData(m_handle, std::move(bytes)) == vnaNoError;
}

// ---- Sweeping -------------------------------------------------------------------

void VNADevice::SendPower(const VNAStimulus& stimulus)
{
    // The caller holds the handle's lock. High power leaves the switch and is sent as 0 dB of
    // attenuation, and so is a value that matches none of the cases.
    switch (stimulus.PowerConfig) {
    case VNAPowerConfigManualPower:
        vnaSweepSetLevel(m_handle, stimulus.ManualPower);
        return;
    case VNAPowerConfigLow:
        vnaSweepSetAtten(m_handle, kLowPowerAttenDb);
        return;
    case VNAPowerConfigManualAtten:
        vnaSweepSetAtten(m_handle, static_cast<int>(stimulus.ManualAtten));
        return;
    case VNAPowerConfigHigh:
        break;
    }
    vnaSweepSetAtten(m_handle, 0);
}

bool VNADevice::Configure(const VNAStimulus& stimulus, bool rfOn, bool port1, bool port2, bool hdr, bool hdr4,
                          bool spurDodge)
{
    if (!m_connected)
        return false;
    // Stored in demo mode too, because ConfiguredPoints, the stall limit and the percentage are
    // all taken from these members later.
    m_stimulus = stimulus;
    m_port1Enabled = port1;
    m_port2Enabled = port2;
    if (m_demoMode) {
        vnaDemoConfigure(stimulus.StartFreq, stimulus.StepSize(), ConfiguredPoints());
        return true;
    }
    // The SOLR path is used only when both high dynamic range switches are off; either one alone
    // turns it off.
    const bool solr = !(hdr || hdr4);
    qDebug() << "Use SOLR Model" << solr;
    // Held over the whole sequence, so calls from another thread on the same handle cannot come
    // between the settings.
    MutexLocker lock(HandleMutex(m_handle));
    vnaSetDataType(m_handle, vnaDataNetworkSweep);
    vnaSweepSetPorts(m_handle, port1, port2);
    vnaSweepSetPoints(m_handle, stimulus.SweepPoints);
    vnaSweepSetStartStop(m_handle, stimulus.StartFreq, stimulus.StopFreq);
    vnaSweepSetIFBandwidth(m_handle, stimulus.IFBW);
    vnaSweepSetRFEnabled(m_handle, rfOn);
    SendPower(stimulus);
    vnaSweepSetHDR(m_handle, hdr, hdr4);
    vnaSweepSetSOLRModel(m_handle, solr);
    vnaForceSpurDodge(m_handle, spurDodge);
    vnaReconfigure(m_handle);
    return true;
}

bool VNADevice::ConfigureRecievers(const VNAStimulus& stimulus, int port)
{
    if (!m_connected)
        return false;
    m_stimulus = stimulus;
    // port counts from 0 here: 0 selects port 1 and 1 selects port 2. Another value enables
    // neither, and GetSweepUpdate then reports 100 percent at once.
    m_port1Enabled = port == 0;
    m_port2Enabled = port == 1;
    if (m_demoMode) {
        vnaDemoConfigure(stimulus.StartFreq, stimulus.StepSize(), ConfiguredPoints());
        return true;
    }
    MutexLocker lock(HandleMutex(m_handle));
    vnaSetDataType(m_handle, vnaDataRawReceivers);
    vnaSweepSetPorts(m_handle, port == 0, port == 1);
    vnaSweepSetPoints(m_handle, stimulus.SweepPoints);
    vnaSweepSetStartStop(m_handle, stimulus.StartFreq, stimulus.StopFreq);
    vnaSweepSetIFBandwidth(m_handle, stimulus.IFBW);
    SendPower(stimulus);
    // Unlike Configure, this sequence sends no RF, SOLR or spur dodge setting.
    vnaSweepSetHDR(m_handle, false, false);
    vnaReconfigure(m_handle);
    return true;
}

int VNADevice::LibrarySweep(SParametersRaw& raw, bool blocking, bool receiversOnly)
{
    const int n = ConfiguredPoints();
    const auto vectors = Vectors(raw);
    VNAComplex* out[OutputCount] = {};
    for (int i = 0; i < OutputCount; ++i) {
        bool wanted = true;
        if (receiversOnly)
            wanted = i < OutA1Fwd;
        else if (i == OutS11 || i == OutS21 || i == OutS11HDR || i == OutS21HDR)
            wanted = m_port1Enabled;
        else if (i == OutS12 || i == OutS22 || i == OutS12HDR || i == OutS22HDR)
            wanted = m_port2Enabled;
        // A null output marks data that is not requested, or a vector shorter than the sweep. With
        // only port 1 enabled, S11, S21, their HDR twins and the eight receivers are passed. A
        // receiver sweep passes the first eight vectors whatever the ports.
        out[i] = wanted ? Writable(*vectors[i], n) : nullptr;
    }
    // A blocking sweep keeps this lock until it ends, so a temperature query on the same handle
    // waits that long. A background sweep holds it only for the start.
    MutexLocker lock(HandleMutex(m_handle));
    auto sweep = blocking ? vnaGetSweep : vnaBeginSweep;
    return sweep(m_handle, out[0], out[1], out[2], out[3], out[4], out[5], out[6], out[7], out[8], out[9],
                 out[10], out[11], out[12], out[13], out[14], out[15]);
}

QString VNADevice::StatusText(int status)
{
    return QString::fromUtf8(vnaGetErrorString(static_cast<VNAStatusCode>(status)));
}

int VNADevice::StartSweep(SParametersRaw& raw)
{
    if (m_demoMode) {
        vnaDemoBeginSweep(DemoOutputs(raw, ConfiguredPoints()).data());
        return vnaNoError;
    }
    // A point takes up to four steps of one IF period each; a transfer that
    // has not ended after the library's time-out has failed.
    const double stepMs = m_stimulus.IFBW > 0.0 ? 1000.0 / m_stimulus.IFBW : 0.0;
    // Clears the finished mark and status of the previous sweep, which GetSweepUpdate would
    // otherwise report for this one.
    m_watch = SweepWatch();
    m_watch.movedAt = std::chrono::steady_clock::now();
    // At an IF bandwidth of 100 Hz a step lasts 10 ms, which gives 2000 + 500 + 40 = 2540 ms. A
    // bandwidth of 0 or less adds nothing.
    m_watch.limit = std::chrono::milliseconds(kTransferTimeoutMs + kStallMarginMs + qint64(4.0 * stepMs));
    // The sweep goes on after the return and writes into raw's vectors, so raw must stay alive and
    // keep its size until the sweep is finished or aborted. It must already have the right size as
    // well, since nothing is resized here.
    return LibrarySweep(raw, false, false);
}

int VNADevice::CheckStall(int fwd, int rev)
{
    const auto now = std::chrono::steady_clock::now();
    // Progress in either direction restarts the clock, so the limit applies to the pause between
    // two points and not to the whole sweep.
    if (fwd != m_watch.fwd || rev != m_watch.rev) {
        m_watch.fwd = fwd;
        m_watch.rev = rev;
        m_watch.movedAt = now;
        return vnaNoError;
    }
    if (now - m_watch.movedAt <= m_watch.limit)
        return vnaNoError;
    // The library's worker has ended (or ends at its time-out): this joins it.
    m_watch.finished = true;
    // The status is kept, so later calls of GetSweepUpdate and FinishSweep return it without
    // finishing the sweep a second time.
    m_watch.status = vnaFinishSweep(m_handle);
    return m_watch.status;
}

int VNADevice::GetSweepUpdate(int& fwd, int& rev, double& percent)
{
    int status = vnaNoError;
    const int n = ConfiguredPoints();
    if (m_demoMode) {
        vnaDemoGetSweepStatus(&fwd, &rev);
    } else if (m_watch.finished) {
        status = m_watch.status;
        // Both positions read as complete even if the sweep failed, so the caller has to look at
        // the status before using the data.
        fwd = rev = n;
    } else {
        status = vnaGetSweepStatus(m_handle, &fwd, &rev);
        if (status == vnaNoError)
            status = CheckStall(fwd, rev);
        // Finished without a failure: the sweep was complete.
        if (m_watch.finished && !SweepFailed(status))
            fwd = rev = n;
    }
    if (m_port1Enabled && m_port2Enabled) {
        // Each direction counts for half: with 200 points, 200 forward and 100 reverse give 75
        // percent.
        percent = (double(fwd) / n * 0.5 + double(rev) / n * 0.5) * 100.0;
    } else if (m_port1Enabled) {
        // The direction that is not swept is reported as complete, so a caller waiting for both
        // positions is not held up.
        rev = n;
        percent = double(fwd) / n * 100.0;
    } else if (m_port2Enabled) {
        fwd = n;
        percent = double(rev) / n * 100.0;
    } else {
        fwd = rev = n;
        percent = 100.0;
    }
    return status;
}

int VNADevice::FinishSweep()
{
    if (m_demoMode) {
        vnaDemoFinishSweep();
        return vnaNoError;
    }
    // CheckStall may already have joined the worker; its stored result is then the answer.
    if (m_watch.finished)
        return m_watch.status;
    m_watch.finished = true;
    m_watch.status = vnaFinishSweep(m_handle);
    return m_watch.status;
}

void VNADevice::AbortSweep()
{
    if (m_demoMode || m_watch.finished)
        return;
    // Marked first, so a later FinishSweep returns the stored status without calling the library.
    m_watch.finished = true;
    vnaAbortSweep(m_handle);
}

int VNADevice::GetSweep(SParametersRaw& raw)
{
    const int n = ConfiguredPoints();
    // Must precede the sweep: vectors that are too short would be passed as null and receive no
    // data. The positions can be set in advance because the call returns only when the sweep has
    // ended.
    raw.Resize(n);
    raw.fwdPos = n;
    raw.revPos = n;
    if (m_demoMode) {
        vnaDemoGetSweep(DemoOutputs(raw, n).data());
        return vnaNoError;
    }
    return LibrarySweep(raw, true, false);
}

SParametersRaw VNADevice::GetSweep()
{
    SParametersRaw raw;
    // The status is dropped here; a caller that needs to notice a failure uses the other overload.
    GetSweep(raw);
    return raw;
}

void VNADevice::GetRecievers(SParametersRaw& raw)
{
    if (m_demoMode) {
        vnaDemoGetSweep(DemoOutputs(raw, ConfiguredPoints()).data());
        return;
    }
    // The receiver values arrive in the eight S vectors, not in a1Fwd to b2Rev, with the data type
    // chosen by ConfigureRecievers. raw is not resized, so the caller must size it first.
    LibrarySweep(raw, true, true);
}

QString GetSCPIDeviceString(int serial)
{
    return QString::number(serial);
}
