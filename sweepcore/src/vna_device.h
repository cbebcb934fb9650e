#pragma once
// The library's per-handle instrument object: stored settings, the last
// status block, the USB link, the configured plan and the sweep worker.
//
// Layout of the implementation:
//   vna_device.cpp        construction, open sequence, settings, small
//                         instrument operations (status, fan, reference, ...)
//   vna_device_plan.cpp   Configure: settings -> steps and command packets
//   vna_device_sweep.cpp  the sweep worker and begin/status/finish/abort
//   vna_device_spectrum.cpp  the spectrum plan and worker
//   vna_device_flash.cpp  flash pages, erase with check, VCO table read,
//                         rough-gain overrides (the regions: vna_lib.cpp)
//
// Threads: one caller thread at a time, plus the worker while a sweep runs.
// The diagnostics query may come from any thread; every caller-side use of
// the link and begin's check-and-start hold m_linkMutex, which the worker
// never takes, so two callers never share a transfer slot.
#include <array>
#include <atomic>
#include <complex>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "device_interface.h"
#include "dsp_vector.h"
#include "kv7100_config.h"
#include "spectrum_processing.h"
#include "sweep_worker.h"
#include "sweepcore.h"
#include "vna_cal.h"
#include "vna_command.h"

constexpr VNAReference kReferenceInternal = static_cast<VNAReference>(0);
constexpr VNAReference kReferenceExternal = static_cast<VNAReference>(1);

constexpr double VNA_MIN_FREQ_HZ = 40e6;
constexpr double VNA_MAX_FREQ_HZ = 40e9;
constexpr int VNA_MAX_POINTS = 64001;
constexpr double VNA_MIN_IFBW_HZ = 10.0;
constexpr double VNA_MAX_IFBW_HZ = 100000.0;
constexpr int VNA_MAX_ATTEN_DB = 30;
constexpr double VNA_MIN_LEVEL_DBM = -40.0;
constexpr double VNA_MAX_LEVEL_DBM = 5.0;
constexpr int VNA_MAX_IF_SAMPLES = 262144;
constexpr int VNA_SWEEP_OUTPUTS = 16;
// Steps kept in flight by the sweep worker.
constexpr int VNA_STEPS_IN_FLIGHT = 4;
constexpr int VNA_DATA_TIMEOUT_MS = 2000;

// All stored settings; setters write them, Configure copies them.
struct VNASweepConfig
{
    VNASweepConfig() { LoadDefaults(); }
    // Every setting back to its default; the two lists are left alone.
    void LoadDefaults();

    int dataType;
    bool port1On;
    bool port2On;
    bool linear;
    double start;
    double stop;
    int points;
    double ifbw;
    std::vector<double> freqList;
    std::vector<double> ifbwList;
    bool rfEnabled;
    int powerMode; // 0 fixed attenuation, 1 target level
    int atten;
    double level;
    bool hdr;
    bool hdr4;
    bool forceSpurDodge;
    int ifSampleCount;
    int ifChannel;
    int ifSourcePort; // 0, 1, or -1 no source
    int saPort;
    double saStart;
    double saStop;
    double saRBW;
    double saVBW;
    int saDetector;
    int saVideoUnits;
    bool saImageRejection;
    int saWindow;
    int saScale;
    bool postSweepIdle;
};

// What a step measures. A point takes one Normal step, or with high dynamic
// range Normal then HighGain, or with four-step high dynamic range all four
// in this order.
enum class StepKind
{
    Normal,         // the point's attenuation, normal gain
    HighGain,       // the point's attenuation, high gain
    HighAtten,      // 30 dB, normal gain: the transmission ratio the next step scales by
    HighAttenScaled // 30 dB, high gain: the transmission scaled onto the normal-gain one
};

// One measurement step of a plan.
struct StepInfo
{
    int point = 0;
    int port = 0; // 0 port 1, 1 port 2; in an IF capture also -1 (no source)
    double freq = 0.0;
    StepKind kind = StepKind::Normal;
    bool dodge = false;
};

// The output arrays of a network sweep (out1 ... out16 of vnaBeginSweep), by
// index. Raw-receiver mode writes a1, b1, b2, a2 to the first four.
enum SweepOutput : size_t
{
    kOutS11,
    kOutS21,
    kOutS12,
    kOutS22,
    kOutS11HDR,
    kOutS21HDR,
    kOutS12HDR,
    kOutS22HDR,
    kOutPort1Receivers, // a1, a2, b1, b2 of the port-1 steps, in four outputs
    kOutPort2Receivers = kOutPort1Receivers + 4,
};
static_assert(kOutPort2Receivers + 4 == VNA_SWEEP_OUTPUTS, "every output has its index");

struct VNASweepState
{
    // ---- plan (written only by Configure, read in place by the worker) ----
    bool planned = false;
    std::vector<StepInfo> steps;
    CommandList commands; // command i for step i
    int blocksPerStep = 0;
    VNASweepConfig snapshot;

    // ---- network sweep engine ----
    std::array<std::complex<double>*, VNA_SWEEP_OUTPUTS> outputs{};
    std::atomic<bool> active{false}; // set by begin, cleared by finish/abort after the join
    std::atomic<bool> abort{false};
    std::atomic<int> forward{0};
    std::atomic<int> reverse{0};
    SweepWorker worker;

    // ---- spectrum engine: shares active, abort, the counters and worker ----
    // plan (ConfigureSpectrum); output bin m lies at
    // saFirstBinHz + (saStartBin + m) x saBinHz
    double saFirstBinHz = 0.0;
    double saBinHz = 0.0;
    int saBins = 0;
    int saStartBin = 0;
    int saFFTSize = 0; // N
    int saPadding = 0; // zero padding P of each transform
    int saPasses = 0;  // K overlapping transforms per step
    int saSamplesPerStep = 0;
    DSP::Vector<float> saSamples;
    // One step's two outputs (N/2 each); only the central N/4 bins are kept,
    // copied straight into the caller's arrays.
    DSP::Vector<float> saStepFirst;
    DSP::Vector<float> saStepSecond;
    std::unique_ptr<SweepProcessor> saProcessor;
    // run
    std::array<float*, 2> saOutputs{};
    std::atomic<int> saBinsDone{0};
};

class VNADevice
{
public:
    // Takes ownership of a connected link.
    explicit VNADevice(DeviceInterface* link);
    ~VNADevice();
    VNADevice(const VNADevice&) = delete;
    VNADevice& operator=(const VNADevice&) = delete;

    // ---- open sequence and identity ----
    VNAStatusCode Initialize();
    VNAStatusCode ReadCalibrationData();
    int GetSerialNumber() const;
    int GetFirmwareVersion();
    bool IsSweepActive() const { return m_sweep.active.load(); }

    // ---- settings (store only; Configure applies them) ----
    VNAStatusCode SetDataType(int type);
    VNAStatusCode SetSweepPorts(bool port1, bool port2);
    VNAStatusCode GetSweepPorts(bool& port1, bool& port2) const;
    VNAStatusCode SetSweepFreqLinear(bool linear);
    VNAStatusCode GetSweepFreqLinear(bool& linear) const;
    VNAStatusCode SetSweepStartStop(double start, double stop);
    VNAStatusCode GetSweepStartStop(double& start, double& stop) const;
    VNAStatusCode SetSweepPoints(int points);
    VNAStatusCode GetSweepPoints(int& points) const;
    VNAStatusCode SetSweepIFBW(double hz);
    VNAStatusCode GetSweepIFBW(double& hz) const;
    VNAStatusCode SetFreqList(const double* freqs, const double* ifbws, int count);
    VNAStatusCode SetSweepRFEnabled(bool on);
    VNAStatusCode SetSweepAtten(int dB);
    VNAStatusCode GetSweepAtten(int& dB) const;
    VNAStatusCode SetSweepLevel(double dBm);
    VNAStatusCode SetSweepHDR(bool hdr, bool hdr4);
    VNAStatusCode SetSweepSOLRModel(bool on);
    VNAStatusCode SetForceSpurDodge(bool on);
    VNAStatusCode SetIFSampleCount(int samples);
    VNAStatusCode SetIFChannel(int channel);
    VNAStatusCode SetIFPortState(int port);
    VNAStatusCode SetSAPort(int port);
    VNAStatusCode SetSAStartStop(double start, double stop);
    VNAStatusCode SetSACoupling(double rbw, double vbw);
    VNAStatusCode SetSADetector(int detector, int videoUnits);
    VNAStatusCode SetSAImageRejection(bool on);
    VNAStatusCode SetSAWindow(int window);
    VNAStatusCode SetSAScale(int scale);
    VNAStatusCode SetPostSweepIdle(bool on);
    VNAStatusCode GetReference(VNAReference& reference) const;
    const VNASweepConfig& Settings() const { return m_settings; }

    // ---- instrument operations ----
    VNAStatusCode SetFanSpeed(float percent);
    VNAStatusCode SetTempSetpoint(float degC);
    VNAStatusCode SetReference(VNAReference reference, bool force);
    VNAStatusCode OverrideReference(uint16_t dac);
    VNAStatusCode SetIdleMode(bool idle);
    VNAStatusCode SetFlashMode();
    VNAStatusCode SetVVAManual(double value);
    VNAStatusCode SetVVAAuto();
    VNAStatusCode GetAuxData();
    VNAStatusCode GetDiagnostics(double* watts, double* degC, double* fanPercent, uint32_t* seconds);
    VNAStatusCode SetGenerator(int port, double hz, int atten);
    VNAStatusCode EstimatePowerFromAtten(int port, double hz, int atten, float* dBm) const;
    VNAStatusCode GetCoreBandBias(int synthesizer, int step, uint32_t* value);

    // ---- plan (vna_device_plan.cpp) ----
    VNAStatusCode Configure();
    const VNASweepState& SweepState() const { return m_sweep; }

    // ---- sweep engine (vna_device_sweep.cpp) ----
    VNAStatusCode BeginSweep(const std::array<std::complex<double>*, VNA_SWEEP_OUTPUTS>& outputs);
    VNAStatusCode GetSweepStatus(int& forward, int& reverse) const;
    VNAStatusCode FinishSweep();
    VNAStatusCode AbortSweep();
    void CloseDevice();

    // ---- spectrum analysis (vna_device_spectrum.cpp) ----
    VNAStatusCode GetSpectrumParameters(double* startHz, double* binHz, int* bins) const;
    VNAStatusCode BeginSpectrumSweep(float* first, float* second);
    VNAStatusCode GetSpectrumSweepStatus(int& binsDone) const;
    VNAStatusCode FinishSpectrumSweep();
    VNAStatusCode AbortSpectrumSweep();

    // ---- flash services (vna_device_flash.cpp); -9 while a sweep runs ----
    VNAStatusCode WriteFlashPage(uint16_t page, const uint8_t* data);
    // 512 bytes (the page and the next) into out; a short block leaves out alone.
    VNAStatusCode ReadFlashPage(uint16_t page, uint8_t* out);
    // Erases the sector holding page, then checks the page reads blank (-1005).
    VNAStatusCode ClearFlash(uint16_t page);
    VNAStatusCode ReadCBBFromFlash(VNACalCBBData* out);
    // The adjustment data in memory.
    VNAStatusCode CopyCorrections(std::vector<uint8_t>& out);
    // In memory only, until close; the next plan programs every word again.
    VNAStatusCode OverrideRoughGainLowBand(int port, const uint8_t* table);
    VNAStatusCode OverrideRoughGainHighBand(int port, const float* table);

private:
    // Sends words as one command on command slot 0; returns the sticky error.
    VNAStatusCode SendPacket(const uint32_t* words, int count);
    VNAStatusCode ReadCalibrationDataLocked();
    VNAStatusCode GetAuxDataLocked();
    VNAStatusCode SetReferenceLocked(VNAReference reference, bool force);
    VNAStatusCode Sticky() const { return static_cast<VNAStatusCode>(m_link->GetStickyError()); }

    VNAStatusCode ConfigureLocked();
    VNAStatusCode ConfigureSweep();
    VNAStatusCode ConfigureIFSweep();
    VNAStatusCode ConfigureSpectrum();
    // Drops the plan and its memory.
    void ClearPlan();
    // Drops the plan and makes room for one of this many steps.
    void StartPlan(size_t steps);

    void SweepThread();
    void SpectrumThread();
    void ClearSpectrumPlan();
    VNAStatusCode JoinWorker();

    // status-block values
    uint32_t m_statusWord = 0xFFFFFFFFu;
    int m_firmwareVersion = -1;
    double m_powerWatts = 0.0;
    double m_temperatureC = 0.0;
    double m_fanPercent = 0.0;
    uint32_t m_secondsSinceBoot = 0;
    uint32_t m_vcoReadback = 0;

    VNASweepConfig m_settings;
    VNAReference m_reference = kReferenceInternal;
    std::unique_ptr<DeviceInterface> m_link;
    VNASweepState m_sweep;
    KV7100Config m_config;
    VNACorrections m_corrections;
    // The flash images read at open (ReadCalibrationData), under m_linkMutex.
    std::vector<uint8_t> m_flashImage;

    std::mutex m_linkMutex;
};

// Points within 60 kHz of 8 MHz either side of a multiple of 320 MHz.
bool NeedsSpurDodge(double hz);
// sample x entry (k mod 10) of the rotation table when dodge, else sample.
std::complex<double> TuneSpurDodge(int k, std::complex<double> sample, bool dodge);
long NextMultipleOf(long value, long multiple);
// Entry k of the rotation table: one tenth of a turn clockwise per entry.
const std::array<std::complex<double>, 10>& SpurDodgeTable();

