/*
 * Owns the link to the instrument, the sweep settings and the calibration, and carries out the
 * operations outside a sweep. Settings setters check and store values in m_settings without
 * sending anything. Instrument operations take m_linkMutex, refuse or skip while a sweep is
 * active, let m_config build the words and send them as one command. Methods ending in Locked
 * expect the caller to hold that mutex already. Initialize must run first: it empties the stream,
 * loads calibration from flash, then configures the instrument and reads its status.
 */
#include "vna_device.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "system_time.h"

namespace {

constexpr int kDrainReceives = 8192;
constexpr int kDrainTimeoutMs = 100;
constexpr int kStartUpWaitMs = 16;
constexpr int kIdleWaitMs = 50;
constexpr int kReadbackWaitMs = 16;

// Flash regions read at open, in 256-byte pages; each read brings two pages.
constexpr uint16_t kCBBFirstPage = 2048;
// 32 reads of two pages cover pages 2048 to 2111, right up to the adjustment region at 2112.
constexpr int kCBBChunks = 32;
constexpr uint32_t kCBBMagic = 0x67676767u;
constexpr uint16_t kAdjustmentFirstPage = 2112;
// 480 reads of 512 bytes make 245760 bytes, exactly VNACorrections::kBlockSize; SetAdjustmentData
// ignores any other size.
constexpr int kAdjustmentChunks = 480;
// Byte offsets of the rough gain tables inside the adjustment image.
constexpr size_t kRGLOffset = 512;
constexpr size_t kRGHOffset = 712;

constexpr double kMinSAFreqBandwidth = 100.0;
constexpr double kMaxSAFreqBandwidth = 1000000.0;

uint32_t Le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

int16_t Le16(const uint8_t* p)
{
    // The cast makes the value signed: bytes FF FF give -1.
    return static_cast<int16_t>(uint16_t(p[0]) | uint16_t(p[1]) << 8);
}

bool Finite(double v)
{
    return std::isfinite(v);
}

// Clamps a finite value into lo..hi; true when it moved.
bool ClampInto(double& v, double lo, double hi)
{
    if (v < lo) {
        v = lo;
        return true;
    }
    if (v > hi) {
        v = hi;
        return true;
    }
    return false;
}

} // namespace

void VNASweepConfig::LoadDefaults()
{
    dataType = vnaDataNetworkSweep;
    port1On = true;
    port2On = true;
    linear = true;
    start = 40e6;
    stop = 40e9;
    points = 1601;
    ifbw = 100000.0;
    rfEnabled = true;
    // 0 uses the attenuation below, 1 the level; SetSweepAtten and SetSweepLevel switch it.
    powerMode = 0;
    atten = 0;
    level = 5.0;
    hdr = true;
    hdr4 = true;
    forceSpurDodge = false;
    ifSampleCount = 256;
    ifChannel = 0;
    // -1 stands for neither port.
    ifSourcePort = -1;
    saPort = 0;
    saStart = 40e6;
    saStop = 40e9;
    saRBW = 30000.0;
    saVBW = 30000.0;
    saDetector = 0;
    saVideoUnits = 2;
    saImageRejection = true;
    saWindow = 0;
    saScale = 0;
    postSweepIdle = false;
}

VNADevice::VNADevice(DeviceInterface* link_)
    : m_link(link_)
{
    // The config keeps a pointer to the corrections, so a block loaded later is seen without
    // setting it again.
    m_config.corrections = &m_corrections;
}

VNADevice::~VNADevice()
{
    // Closing comes before the link is released, because the device still needs the link to shut
    // down.
    CloseDevice();
    m_link.reset();
}

int VNADevice::GetSerialNumber() const
{
    return m_link->GetSerialNumber();
}

int VNADevice::GetFirmwareVersion()
{
    // GetAuxDataLocked writes this value under the same mutex.
    std::lock_guard<std::mutex> lock(m_linkMutex);
    return m_firmwareVersion;
}

// Sends the words as one padded command; count may not exceed CMD_WORDS. The caller holds
// m_linkMutex. The status returned is the sticky one after the send, not a result of this send
// alone.
VNAStatusCode VNADevice::SendPacket(const uint32_t* words, int count)
{
    CommandList list;
    list.StartNewCommand();
    list.AddWords(words, count);
    m_link->SendCommands(list);
    return Sticky();
}

// ---------------------------------------------------------------------------
// Open sequence

VNAStatusCode VNADevice::Initialize()
{
    std::lock_guard<std::mutex> lock(m_linkMutex);
    // Whatever an earlier session left in the instrument's stream goes first.
    int drained = 0;
    for (; drained < kDrainReceives; ++drained) {
        // A failed or short receive means nothing more is waiting. The count bounds the loop when
        // full blocks keep arriving.
        const XferResult r = m_link->FullDataXfer(0, FLASH_READ_BYTES, kDrainTimeoutMs);
        if (r.failed || r.lengthReceived < r.lengthRequested)
            break;
    }
    if (drained == kDrainReceives)
        return vnaDeviceKeepsSending;
    // The drain normally ends on a receive that fails or comes up short, so any error it left is
    // cleared before the real traffic starts.
    m_link->ResetStickyError();

    // Calibration comes before the packets below because the reference setting takes its DAC value
    // from it. The status is dropped on purpose: an instrument whose flash cannot be read still
    // opens, with the defaults.
    static_cast<void>(ReadCalibrationDataLocked());

    uint32_t words[CMD_WORDS];
    const int n = m_config.BuildInitPacket(words);
    const VNAStatusCode sent = SendPacket(words, n);
    // The wait comes before the status check, so it also follows a failed send.
    SystemSleep(kStartUpWaitMs);
    if (sent != vnaNoError)
        return sent;

    // Forced, since m_reference may already say internal and the call would then return without
    // sending anything.
    const VNAStatusCode ref = SetReferenceLocked(kReferenceInternal, true);
    if (ref != vnaNoError)
        return ref;
    // Fills in the firmware version, temperature and other readings, and its status becomes the
    // result of the open.
    return GetAuxDataLocked();
}

VNAStatusCode VNADevice::ReadCalibrationData()
{
    std::lock_guard<std::mutex> lock(m_linkMutex);
    if (m_sweep.active.load())
        return vnaNotAllowed;
    return ReadCalibrationDataLocked();
}

// Reads two flash regions in turn through one buffer: first the CBB table, then the adjustment
// block. Each is used only when its leading magic word matches. An error in the first region
// changes nothing; an error in the second leaves the corrections and gain tables as they were,
// though the CBB table may already have been loaded.
VNAStatusCode VNADevice::ReadCalibrationDataLocked()
{
    // One buffer for both images, kept for the next open. A short page read
    // leaves its bytes as they were: zeros, as in a fresh buffer.
    static_assert(kAdjustmentChunks >= kCBBChunks, "the adjustment image is the larger");
    std::vector<uint8_t>& image = m_flashImage;
    image.assign(static_cast<size_t>(kAdjustmentChunks) * FLASH_READ_BYTES, 0);
    for (int i = 0; i < kCBBChunks; ++i) {
        const VNAStatusCode s =
            m_link->ReadFlashPage(static_cast<uint16_t>(kCBBFirstPage + 2 * i), image.data() + size_t(i) * FLASH_READ_BYTES);
        if (s != vnaNoError)
            return s;
    }
    if (Le32(image.data()) == kCBBMagic) {
        static_assert(sizeof(m_config.cbbTable) == 9000, "three tables of 750 words");
        // The table follows directly after the 4-byte magic word.
        std::memcpy(m_config.cbbTable.data(), image.data() + 4, sizeof(m_config.cbbTable));
        m_config.useCBBTable = true;
    }

    std::vector<uint8_t>& adjustment = image;
    // Only the first 32 chunks were written by the CBB reads. Without this, a short adjustment
    // read could leave CBB bytes that pass for adjustment data.
    std::fill(adjustment.begin(), adjustment.begin() + kCBBChunks * FLASH_READ_BYTES, 0);
    for (int i = 0; i < kAdjustmentChunks; ++i) {
        const VNAStatusCode s = m_link->ReadFlashPage(static_cast<uint16_t>(kAdjustmentFirstPage + 2 * i),
                                                    adjustment.data() + size_t(i) * FLASH_READ_BYTES);
        if (s != vnaNoError)
            return s;
    }
    if (Le32(adjustment.data()) != VNACorrections::kMagic)
        return vnaNoError; // blank: the built-in defaults stay

    // Each port's table follows the other's: one byte per bin for the low gains, one float per bin
    // for the high ones.
    for (int port = 0; port < 2; ++port) {
        std::memcpy(m_config.roughGainLow[port].data(), adjustment.data() + kRGLOffset + size_t(port) * KV7100Config::kRGLBins,
                    KV7100Config::kRGLBins);
        std::memcpy(m_config.roughGainHigh[port].data(),
                    adjustment.data() + kRGHOffset + size_t(port) * KV7100Config::kRGHBins * sizeof(float),
                    KV7100Config::kRGHBins * sizeof(float));
    }
    m_corrections.SetAdjustmentData(adjustment);
    return vnaNoError;
}

// ---------------------------------------------------------------------------
// Settings

VNAStatusCode VNADevice::SetDataType(int type)
{
    m_settings.dataType = type;
    return vnaNoError;
}

VNAStatusCode VNADevice::SetSweepPorts(bool port1, bool port2)
{
    m_settings.port1On = port1;
    m_settings.port2On = port2;
    return vnaNoError;
}

VNAStatusCode VNADevice::GetSweepPorts(bool& port1, bool& port2) const
{
    port1 = m_settings.port1On;
    port2 = m_settings.port2On;
    return vnaNoError;
}

VNAStatusCode VNADevice::SetSweepFreqLinear(bool linear)
{
    m_settings.linear = linear;
    return vnaNoError;
}

VNAStatusCode VNADevice::GetSweepFreqLinear(bool& linear) const
{
    linear = m_settings.linear;
    return vnaNoError;
}

namespace {

// Both sweep kinds take a range inside the instrument's band: clamped, then a
// reversed range (possible only after clamping a range wholly outside the
// band) is refused so no plan leaves the band or has no step.
VNAStatusCode StoreBandRange(double start, double stop, double& startOut, double& stopOut)
{
    // NaN must be caught here, because every comparison below is false for it and it would be
    // stored. A refused range leaves the stored one unchanged.
    if (!Finite(start) || !Finite(stop))
        return vnaParameterOutOfRange;
    bool changed = false;
    if (start < VNA_MIN_FREQ_HZ) {
        start = VNA_MIN_FREQ_HZ;
        changed = true;
    }
    if (stop > VNA_MAX_FREQ_HZ) {
        stop = VNA_MAX_FREQ_HZ;
        changed = true;
    }
    // With both ends above the band, stop moves down to the maximum while start stays above it, so
    // the range is refused. Equal ends are accepted.
    if (start > stop)
        return vnaParameterOutOfRange;
    startOut = start;
    stopOut = stop;
    return changed ? vnaValueClamped : vnaNoError;
}

} // namespace

VNAStatusCode VNADevice::SetSweepStartStop(double start, double stop)
{
    return StoreBandRange(start, stop, m_settings.start, m_settings.stop);
}

VNAStatusCode VNADevice::GetSweepStartStop(double& start, double& stop) const
{
    start = m_settings.start;
    stop = m_settings.stop;
    return vnaNoError;
}

VNAStatusCode VNADevice::SetSweepPoints(int points)
{
    // 0 or a negative count becomes 1 and is reported as vnaValueClamped.
    int v = points < 1 ? 1 : (points > VNA_MAX_POINTS ? VNA_MAX_POINTS : points);
    m_settings.points = v;
    return v != points ? vnaValueClamped : vnaNoError;
}

VNAStatusCode VNADevice::GetSweepPoints(int& points) const
{
    points = m_settings.points;
    return vnaNoError;
}

VNAStatusCode VNADevice::SetSweepIFBW(double hz)
{
    // ClampInto leaves NaN as it is, so non-finite values are refused first.
    if (!Finite(hz))
        return vnaParameterOutOfRange;
    const bool changed = ClampInto(hz, VNA_MIN_IFBW_HZ, VNA_MAX_IFBW_HZ);
    m_settings.ifbw = hz;
    return changed ? vnaValueClamped : vnaNoError;
}

VNAStatusCode VNADevice::GetSweepIFBW(double& hz) const
{
    hz = m_settings.ifbw;
    return vnaNoError;
}

// Checks the whole list before anything is stored, so a refused list leaves the previous one in
// force. Frequencies outside the band are refused, while bandwidths are clamped and reported as
// vnaValueClamped.
VNAStatusCode VNADevice::SetFreqList(const double* freqs, const double* ifbws, int count)
{
    if (!freqs || !ifbws)
        return vnaNullPointer;
    if (count < 1 || count > VNA_MAX_POINTS)
        return vnaParameterOutOfRange;
    for (int i = 0; i < count; ++i) {
        const double f = freqs[i];
        // Written as a negation so that NaN is refused too.
        if (!(f >= VNA_MIN_FREQ_HZ && f <= VNA_MAX_FREQ_HZ))
            return vnaParameterOutOfRange;
        // Only a falling frequency is refused; repeated ones are allowed.
        if (i > 0 && f < freqs[i - 1])
            return vnaParameterOutOfRange;
        if (!Finite(ifbws[i]))
            return vnaParameterOutOfRange;
    }
    // The copies are finished before either member changes, so a failed allocation cannot leave
    // the settings with lists of different lengths.
    std::vector<double> f(freqs, freqs + count);
    std::vector<double> b(ifbws, ifbws + count);
    bool changed = false;
    for (double& v : b)
        changed = ClampInto(v, VNA_MIN_IFBW_HZ, VNA_MAX_IFBW_HZ) || changed;
    m_settings.freqList.swap(f);
    m_settings.ifbwList.swap(b);
    return changed ? vnaValueClamped : vnaNoError;
}

VNAStatusCode VNADevice::SetSweepRFEnabled(bool on)
{
    m_settings.rfEnabled = on;
    return vnaNoError;
}

VNAStatusCode VNADevice::SetSweepAtten(int dB)
{
    // Whichever of SetSweepAtten and SetSweepLevel is called last decides the mode. The stored
    // level is kept but not in use.
    m_settings.powerMode = 0;
    m_settings.atten = dB < 0 ? 0 : (dB > VNA_MAX_ATTEN_DB ? VNA_MAX_ATTEN_DB : dB);
    return vnaNoError; // also when clamped
}

VNAStatusCode VNADevice::GetSweepAtten(int& dB) const
{
    dB = m_settings.atten;
    return vnaNoError;
}

VNAStatusCode VNADevice::SetSweepLevel(double dBm)
{
    if (!Finite(dBm))
        return vnaParameterOutOfRange;
    const bool changed = ClampInto(dBm, VNA_MIN_LEVEL_DBM, VNA_MAX_LEVEL_DBM);
    // The mode changes only once the level has been accepted, so a refused level leaves
    // attenuation mode in place.
    m_settings.powerMode = 1;
    m_settings.level = dBm;
    return changed ? vnaValueClamped : vnaNoError;
}

VNAStatusCode VNADevice::SetSweepHDR(bool hdr, bool hdr4)
{
    m_settings.hdr = hdr;
    m_settings.hdr4 = hdr4;
    return vnaNoError;
}

VNAStatusCode VNADevice::SetSweepSOLRModel(bool on)
{
    // Read by the plan builder, which runs under the same lock.
    std::lock_guard<std::mutex> lock(m_linkMutex);
    m_config.solrModel = on;
    return vnaNoError;
}

VNAStatusCode VNADevice::SetForceSpurDodge(bool on)
{
    m_settings.forceSpurDodge = on;
    return vnaNoError;
}

VNAStatusCode VNADevice::SetIFSampleCount(int samples)
{
    // Refused rather than clamped, unlike the point count.
    if (samples < 1 || samples > VNA_MAX_IF_SAMPLES)
        return vnaParameterOutOfRange;
    m_settings.ifSampleCount = samples;
    return vnaNoError;
}

VNAStatusCode VNADevice::SetIFChannel(int channel)
{
    if (channel < 0 || channel > 3)
        return vnaParameterOutOfRange;
    m_settings.ifChannel = channel;
    return vnaNoError;
}

VNAStatusCode VNADevice::SetIFPortState(int port)
{
    // Any other number selects neither port and is not an error.
    m_settings.ifSourcePort = (port == 0 || port == 1) ? port : -1;
    return vnaNoError;
}

VNAStatusCode VNADevice::SetSAPort(int port)
{
    if (port != 0 && port != 1)
        return vnaParameterOutOfRange;
    m_settings.saPort = port;
    return vnaNoError;
}

VNAStatusCode VNADevice::SetSAStartStop(double start, double stop)
{
    return StoreBandRange(start, stop, m_settings.saStart, m_settings.saStop);
}

VNAStatusCode VNADevice::SetSACoupling(double rbw, double vbw)
{
    if (!Finite(rbw) || !Finite(vbw))
        return vnaParameterOutOfRange;
    // Both values are brought into range without telling the caller; the status stays vnaNoError.
    ClampInto(rbw, kMinSAFreqBandwidth, kMaxSAFreqBandwidth);
    ClampInto(vbw, kMinSAFreqBandwidth, kMaxSAFreqBandwidth);
    m_settings.saRBW = rbw;
    // Keeps the video bandwidth between a thousandth of the resolution bandwidth and the bandwidth
    // itself. With rbw 1 MHz, a vbw of 100 Hz becomes 1000 Hz; with rbw 30 kHz, a vbw of 100 kHz
    // becomes 30 kHz.
    m_settings.saVBW = std::min(rbw, std::max(rbw / 1000.0, vbw));
    return vnaNoError;
}

VNAStatusCode VNADevice::SetSADetector(int detector, int videoUnits)
{
    m_settings.saDetector = detector;
    m_settings.saVideoUnits = videoUnits;
    return vnaNoError;
}

VNAStatusCode VNADevice::SetSAImageRejection(bool on)
{
    m_settings.saImageRejection = on;
    return vnaNoError;
}

VNAStatusCode VNADevice::SetSAWindow(int window)
{
    m_settings.saWindow = window;
    return vnaNoError;
}

VNAStatusCode VNADevice::SetSAScale(int scale)
{
    m_settings.saScale = scale;
    return vnaNoError;
}

VNAStatusCode VNADevice::SetPostSweepIdle(bool on)
{
    m_settings.postSweepIdle = on;
    return vnaNoError;
}

VNAStatusCode VNADevice::GetReference(VNAReference& ref) const
{
    ref = m_reference;
    return vnaNoError;
}

// ---------------------------------------------------------------------------
// Instrument operations

VNAStatusCode VNADevice::SetFanSpeed(float percent)
{
    // NaN would slip through the clamp below and reach the packet.
    if (!std::isfinite(percent))
        return vnaParameterOutOfRange;
    std::lock_guard<std::mutex> lock(m_linkMutex);
    // Checked with the mutex held, so the check and the send are not split by another operation
    // that takes it.
    if (m_sweep.active.load())
        return vnaNotAllowed;
    percent = percent < 0.0f ? 0.0f : (percent > 100.0f ? 100.0f : percent);
    uint32_t words[2];
    const int n = m_config.WriteFanSpeed(words, percent);
    return SendPacket(words, n);
}

VNAStatusCode VNADevice::SetTempSetpoint(float degC)
{
    if (!std::isfinite(degC))
        return vnaParameterOutOfRange;
    std::lock_guard<std::mutex> lock(m_linkMutex);
    if (m_sweep.active.load())
        return vnaNotAllowed;
    // Setpoints outside 20 to 60 degrees are moved to the nearer end and still return vnaNoError.
    degC = degC < 20.0f ? 20.0f : (degC > 60.0f ? 60.0f : degC);
    uint32_t words[2];
    const int n = m_config.WriteTemperatureSetpoint(words, degC);
    return SendPacket(words, n);
}

VNAStatusCode VNADevice::SetReference(VNAReference ref, bool force)
{
    std::lock_guard<std::mutex> lock(m_linkMutex);
    return SetReferenceLocked(ref, force);
}

// The caller holds m_linkMutex. Initialize comes straight here because it already has it, and a
// std::mutex must not be locked twice by one thread.
VNAStatusCode VNADevice::SetReferenceLocked(VNAReference ref, bool force)
{
    // Tested before the sweep check, so asking for the reference already in use succeeds even
    // during a sweep.
    if (ref == m_reference && !force)
        return vnaNoError;
    if (m_sweep.active.load())
        return vnaNotAllowed;
    uint32_t words[8];
    const int n = m_config.BuildTimebasePacket(words, ref == kReferenceExternal,
                                             static_cast<uint16_t>(m_corrections.GetTimebaseCorrection()));
    m_reference = ref;
    return SendPacket(words, n);
}

// Sends a DAC value of the caller's choice in place of the one from the timebase table.
VNAStatusCode VNADevice::OverrideReference(uint16_t dac)
{
    std::lock_guard<std::mutex> lock(m_linkMutex);
    if (m_sweep.active.load())
        return vnaNotAllowed;
    uint32_t words[8];
    const int n = m_config.BuildTimebasePacket(words, false, dac);
    // Recorded as the internal reference, so a later SetReference to internal must be forced to
    // bring the table value back.
    m_reference = kReferenceInternal;
    return SendPacket(words, n);
}

VNAStatusCode VNADevice::SetIdleMode(bool idle)
{
    std::lock_guard<std::mutex> lock(m_linkMutex);
    if (m_sweep.active.load())
        return vnaNotAllowed;
    uint32_t word;
    // The second argument means awake, the opposite of idle; SetGenerator passes true to wake the
    // instrument.
    m_config.BuildIdlePacket(&word, !idle);
    const VNAStatusCode s = SendPacket(&word, 1);
    // Waits with the mutex held, so no other operation that takes it can send while the instrument
    // is switching.
    SystemSleep(kIdleWaitMs);
    return s;
}

VNAStatusCode VNADevice::SetFlashMode()
{
    // Flash access needs the instrument awake, so this is simply leaving idle.
    return SetIdleMode(false);
}

VNAStatusCode VNADevice::SetVVAManual(double value)
{
    if (!Finite(value))
        return vnaParameterOutOfRange;
    const bool changed = ClampInto(value, 0.0, 1.0);
    // Nothing is sent here. The lock is for m_config, which the plan builder reads under the same
    // mutex.
    std::lock_guard<std::mutex> lock(m_linkMutex);
    m_config.SetVVAOverride(true, value);
    return changed ? vnaValueClamped : vnaNoError;
}

VNAStatusCode VNADevice::SetVVAAuto()
{
    std::lock_guard<std::mutex> lock(m_linkMutex);
    m_config.SetVVAOverride(false, 0.0);
    return vnaNoError;
}

VNAStatusCode VNADevice::GetAuxData()
{
    std::lock_guard<std::mutex> lock(m_linkMutex);
    return GetAuxDataLocked();
}

// Requests one status block, checks it and stores its readings in the members. The caller holds
// m_linkMutex. During a sweep it returns vnaNoError and the members keep their last values.
VNAStatusCode VNADevice::GetAuxDataLocked()
{
    // The worker owns every transfer slot while a sweep runs.
    if (m_sweep.active.load())
        return vnaNoError;
    uint32_t words[CMD_WORDS];
    const int n = m_config.BuildAuxRequest(words);
    CommandList list;
    list.StartNewCommand();
    list.AddWords(words, n);
    // The receive is posted before the request goes out.
    m_link->BeginDataXfer(0, FLASH_READ_BYTES, VNA_DATA_TIMEOUT_MS);
    m_link->SendCommands(list);
    const XferResult r = m_link->FinishDataXfer(0);
    // A short block may leave no sticky error behind, so it is turned into vnaDataCheckFailed
    // rather than passing as success.
    if (r.failed || r.lengthReceived < r.lengthRequested)
        return r.failed ? Sticky() : (Sticky() != vnaNoError ? Sticky() : vnaDataCheckFailed);
    const uint8_t* b = r.data;
    // The tag shows that this is a status block and not other data. On a mismatch no member has
    // been changed yet.
    if (std::memcmp(b, "AUXV", 4) != 0)
        return vnaDataCheckFailed;

    m_statusWord = Le32(b + 4);
    m_firmwareVersion = static_cast<int>(Le32(b + 8));
    // One count is 85 ms, so 1000 counts are 85 s. The product is taken in 64 bits because it
    // passes 32 bits from about 50.5 million counts on.
    m_secondsSinceBoot = static_cast<uint32_t>(uint64_t(Le32(b + 20)) * 85 / 1000);
    // Two scaled readings multiplied: raw 3333 and 1000 give 10.0 * 5.0, or 50 W.
    m_powerWatts = (Le16(b + 34) / 333.3) * (Le16(b + 38) / 200.0);
    // One count is 0.0625 degrees, so 400 is 25 degrees. Readings above 256 are negative ones that
    // wrapped at 512: raw 8176 gives 511, which becomes -1.
    double t = Le16(b + 40) * 0.0625;
    if (t > 256.0)
        t -= 512.0;
    m_temperatureC = t;
    // Maps 32 to 0 % and 63 to 100 %. Converting to double first keeps a raw value below 32 from
    // wrapping around as unsigned.
    m_fanPercent = (static_cast<double>(Le32(b + 48)) - 32.0) / 31.0 * 100.0;
    m_vcoReadback = Le32(b + 320);
    m_config.temperature = m_temperatureC;
    return vnaNoError;
}

// Any pointer may be null. The outputs are filled whatever the status, so after an error or during
// a sweep they carry the last stored readings.
VNAStatusCode VNADevice::GetDiagnostics(double* watts, double* degC, double* fan, uint32_t* seconds)
{
    std::lock_guard<std::mutex> lock(m_linkMutex);
    const VNAStatusCode s = GetAuxDataLocked();
    if (watts)
        *watts = m_powerWatts;
    if (degC)
        *degC = m_temperatureC;
    if (fan)
        *fan = m_fanPercent;
    if (seconds)
        *seconds = m_secondsSinceBoot;
    return s;
}

VNAStatusCode VNADevice::SetGenerator(int port, double hz, int atten)
{
    if (port != 0 && port != 1)
        return vnaParameterOutOfRange;
    // The negated test refuses NaN as well.
    if (!(hz >= VNA_MIN_FREQ_HZ && hz <= VNA_MAX_FREQ_HZ))
        return vnaParameterOutOfRange;
    if (atten < 0 || atten > VNA_MAX_ATTEN_DB)
        return vnaParameterOutOfRange;
    std::lock_guard<std::mutex> lock(m_linkMutex);
    if (m_sweep.active.load())
        return vnaNotAllowed;

    uint32_t words[CMD_WORDS];
    // The wake-up word and the settings share one command, so the wake-up comes first.
    int n = m_config.BuildIdlePacket(words, true);
    // A complete packet: the word memory may describe some other state.
    m_config.ForgetSettings();
    n += m_config.BuildCommandPacket(words + n, hz, port, 1, false, atten, false, true, false, true);
    CommandList list;
    list.StartNewCommand();
    list.AddWords(words, n);
    // The packet makes the instrument send a block, so a receive is posted before it goes out.
    m_link->BeginDataXfer(0, FLASH_READ_BYTES, VNA_DATA_TIMEOUT_MS);
    m_link->SendCommands(list);
    // Finishing the transfer still matters: it takes the block out of the stream, where the next
    // reader would otherwise find it.
    m_link->FinishDataXfer(0); // the captured block is not used
    return Sticky();
}

// Needs neither lock nor link, as it only looks up the table. Port and attenuation out of range
// are clamped by the lookup instead of being refused.
VNAStatusCode VNADevice::EstimatePowerFromAtten(int port, double hz, int atten, float* dBm) const
{
    if (dBm)
        *dBm = m_corrections.GetPowerLevelFromAtten(port, hz, atten);
    return vnaNoError;
}

// Tunes to a frequency, asks for the synthesizer's readback, then fetches it with a status block.
// Each step needs the one before it, and the pauses give the instrument time to act in between.
// The value is written only when the status block is good.
VNAStatusCode VNADevice::GetCoreBandBias(int synthesizer, int step, uint32_t* value)
{
    std::lock_guard<std::mutex> lock(m_linkMutex);
    if (m_sweep.active.load())
        return vnaNotAllowed;
    uint32_t words[CMD_WORDS];
    m_config.ForgetSettings();
    // Steps are 5 MHz apart from 3752.5 MHz, so step 10 tunes to 3802.5 MHz.
    int n = m_config.BuildCommandPacket(words, 3752500000.0 + step * 5000000.0, synthesizer == 1 ? 0 : 1, 0, false, 10,
                                      false, true, false, true);
    SendPacket(words, n);
    SystemSleep(kReadbackWaitMs);
    // Forgotten again so that the readback packet is built in full and does not lean on what the
    // tuning packet set.
    m_config.ForgetSettings();
    n = m_config.BuildVCOReadbackPacket(words, synthesizer);
    SendPacket(words, n);
    SystemSleep(kReadbackWaitMs);
    const VNAStatusCode s = GetAuxDataLocked();
    if (s == vnaNoError && value)
        *value = m_vcoReadback;
    return s;
}
