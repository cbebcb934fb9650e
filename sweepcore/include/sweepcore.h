/* Public interface of libsweepcore.so.1, the KV7100 device library.
 *
 * Every exported function is named vna*. An instrument is addressed by an
 * integer handle 0..7 that an open call gave; functions report through a
 * VNAStatusCode. Checks run in this order: the handle (-4), then pointers
 * (-1), then ranges (-5). A rejected call stores nothing.
 *
 * The plain functions are valid C and C++ (the complex outputs are
 * std::complex<double> in C++, double _Complex in C: the same layout). */
#ifndef SWEEPCORE_H
#define SWEEPCORE_H

#ifdef __cplusplus
#include <complex>
typedef std::complex<double> VNAComplex;
extern "C" {
#else
#include <complex.h>
typedef double _Complex VNAComplex;
#endif

#if defined(__GNUC__)
#define SWEEPCORE_API __attribute__((visibility("default")))
#else
#define SWEEPCORE_API
#endif

typedef enum VNAStatusCode {
    vnaNoError = 0,
    vnaValueClamped = 1,            /* a value was clamped into its range and stored */
    vnaNullPointer = -1,            /* a required pointer argument is null */
    vnaDeviceNotFound = -2,         /* no instrument (with that serial number) */
    vnaNoFreeHandle = -3,           /* all 8 handles are in use */
    vnaInvalidHandle = -4,          /* bad handle, or FPGA-update connection state */
    vnaParameterOutOfRange = -5,    /* nothing stored */
    vnaDataCheckFailed = -6,        /* status-block mark, flash verify, VCO-table magic */
    vnaFlashWriteFailed = -7,       /* or firmware writing not supported */
    vnaDeviceKeepsSending = -8,     /* the instrument kept sending data after open */
    vnaNotAllowed = -9,             /* not allowed in the current state */
    vnaTransferFailed = -10,        /* a USB transfer failed; kept until reopened */
    vnaSweepStateConflict = -100,   /* begin while active; status/finish/abort while idle */
    vnaFactoryCalTooLarge = -1002,
    vnaFactoryCalPresent = -1003,
    vnaFactoryCalAbsent = -1004,
    vnaEraseCheckFailed = -1005
} VNAStatusCode;

/* What vnaReconfigure prepares. */
typedef enum VNADataType {
    vnaDataNetworkSweep = 0, /* receiver ratios */
    vnaDataRawReceivers = 1, /* a1, b1, b2, a2 of the driven port */
    vnaDataIFCapture = 2,    /* raw IF samples of one receiver */
    vnaDataSpectrum = 3
} VNADataType;

/* Frequency reference: 0 internal, 1 external. The program's own enumeration
 * of the same name (enum VNAReference : int) names the two values, so C++
 * sees only an opaque declaration here. */
#ifdef __cplusplus
enum VNAReference : int;
#else
typedef int VNAReference;
#endif

/* Spectrum analysis (vnaSA* settings, vnaSetDataType(h, vnaDataSpectrum)). */
typedef enum VNASAWindow {
    vnaSAWindowFlatTop = 0,
    vnaSAWindowNuttall = 1
} VNASAWindow;

typedef enum VNASADetector {
    vnaSADetectorAverage = 0,
    vnaSADetectorMinMax = 1 /* first array minimum, second maximum */
} VNASADetector;

/* What is averaged or video-filtered across the overlapping transforms. */
typedef enum VNASAVideoUnits {
    vnaSAVideoDB = 0,
    vnaSAVideoMagnitude = 1,
    vnaSAVideoPower = 2,
    vnaSAVideoSingle = 3 /* one transform, power; no video averaging */
} VNASAVideoUnits;

typedef enum VNASAScale {
    vnaSAScaleLog = 0,   /* dB of the full-scale samples */
    vnaSAScaleLinear = 1 /* the dB value as millivolts: 223.6 x 10^(dB/20) */
} VNASAScale;

#define VNA_MAX_HANDLES 8

/* ---- Devices, identity, diagnostics ---- */

/* *count: capacity on entry, number written on return. */
SWEEPCORE_API VNAStatusCode vnaGetDeviceList(int* serials, int* count);
SWEEPCORE_API VNAStatusCode vnaOpenDevice(int* handle);
SWEEPCORE_API VNAStatusCode vnaOpenDeviceBySerial(int* handle, int serial);
SWEEPCORE_API VNAStatusCode vnaCloseDevice(int handle);
SWEEPCORE_API VNAStatusCode vnaGetSerial(int handle, int* serial);
SWEEPCORE_API VNAStatusCode vnaGetFirmwareVersion(int handle, int* version);
/* Any output may be null. While a sweep runs: the last values, no USB traffic.
 * May be called from any thread. */
SWEEPCORE_API VNAStatusCode vnaGetDiagnostics(int handle, double* watts, double* degC, double* fanPercent,
                                              unsigned* secondsSinceBoot);
SWEEPCORE_API VNAStatusCode vnaSetFanSpeed(int handle, float percent);
SWEEPCORE_API VNAStatusCode vnaSetTempSetpoint(int handle, float degC);
SWEEPCORE_API VNAStatusCode vnaSetReference(int handle, int reference);
SWEEPCORE_API VNAStatusCode vnaGetReference(int handle, VNAReference* reference);
SWEEPCORE_API const char* vnaGetAPIVersion(void);
SWEEPCORE_API const char* vnaGetErrorString(VNAStatusCode status);

/* ---- Network-sweep and IF settings: stored for the next vnaReconfigure ---- */

SWEEPCORE_API VNAStatusCode vnaSetDataType(int handle, int type);
SWEEPCORE_API VNAStatusCode vnaSweepSetPorts(int handle, int port1, int port2);
SWEEPCORE_API VNAStatusCode vnaSweepGetPorts(int handle, int* port1, int* port2);
SWEEPCORE_API VNAStatusCode vnaSweepSetFreqLinear(int handle, int linear);
SWEEPCORE_API VNAStatusCode vnaSweepGetFreqLinear(int handle, int* linear);
SWEEPCORE_API VNAStatusCode vnaSweepSetStartStop(int handle, double startHz, double stopHz);
SWEEPCORE_API VNAStatusCode vnaSweepSetCenterSpan(int handle, double centerHz, double spanHz);
SWEEPCORE_API VNAStatusCode vnaSweepGetStartStop(int handle, double* startHz, double* stopHz);
SWEEPCORE_API VNAStatusCode vnaSweepGetCenterSpan(int handle, double* centerHz, double* spanHz);
SWEEPCORE_API VNAStatusCode vnaSweepSetPoints(int handle, int points);
SWEEPCORE_API VNAStatusCode vnaSweepGetPoints(int handle, int* points);
SWEEPCORE_API VNAStatusCode vnaSweepSetIFBandwidth(int handle, double hz);
SWEEPCORE_API VNAStatusCode vnaSweepGetIFBandwidth(int handle, double* hz);
SWEEPCORE_API VNAStatusCode vnaSweepSetFreqList(int handle, const double* freqsHz, const double* ifbwsHz, int count);
SWEEPCORE_API VNAStatusCode vnaSweepSetRFEnabled(int handle, int on);
SWEEPCORE_API VNAStatusCode vnaSweepSetAtten(int handle, int dB);
SWEEPCORE_API VNAStatusCode vnaSweepGetAtten(int handle, int* dB);
SWEEPCORE_API VNAStatusCode vnaSweepSetLevel(int handle, double dBm);
SWEEPCORE_API VNAStatusCode vnaSweepSetHDR(int handle, int hdr, int hdr4);
SWEEPCORE_API VNAStatusCode vnaSweepSetSOLRModel(int handle, int on);
SWEEPCORE_API VNAStatusCode vnaForceSpurDodge(int handle, int on);
SWEEPCORE_API VNAStatusCode vnaIFSetSampleCount(int handle, int samples);
SWEEPCORE_API VNAStatusCode vnaIFSetChannel(int handle, int channel);
SWEEPCORE_API VNAStatusCode vnaIFSetPortState(int handle, int port);

/* ---- Configuration, sweeps, generator ---- */

SWEEPCORE_API VNAStatusCode vnaReconfigure(int handle);
/* Outputs stay owned by the caller and must stay valid until finish or
 * abort returns; null outputs are not written. In IF capture output 1 is an
 * array of points x sample-count doubles. */
SWEEPCORE_API VNAStatusCode vnaBeginSweep(int handle, VNAComplex* out1, VNAComplex* out2, VNAComplex* out3,
                                          VNAComplex* out4, VNAComplex* out5, VNAComplex* out6, VNAComplex* out7,
                                          VNAComplex* out8, VNAComplex* out9, VNAComplex* out10, VNAComplex* out11,
                                          VNAComplex* out12, VNAComplex* out13, VNAComplex* out14,
                                          VNAComplex* out15, VNAComplex* out16);
/* Points completed with a port-1 and with a port-2 source; values below
 * the counts are final. May be called from any thread. */
SWEEPCORE_API VNAStatusCode vnaGetSweepStatus(int handle, int* forwardPoints, int* reversePoints);
SWEEPCORE_API VNAStatusCode vnaFinishSweep(int handle);
SWEEPCORE_API VNAStatusCode vnaGetSweep(int handle, VNAComplex* out1, VNAComplex* out2, VNAComplex* out3,
                                        VNAComplex* out4, VNAComplex* out5, VNAComplex* out6, VNAComplex* out7,
                                        VNAComplex* out8, VNAComplex* out9, VNAComplex* out10, VNAComplex* out11,
                                        VNAComplex* out12, VNAComplex* out13, VNAComplex* out14,
                                        VNAComplex* out15, VNAComplex* out16);
SWEEPCORE_API VNAStatusCode vnaAbortSweep(int handle);
SWEEPCORE_API VNAStatusCode vnaSetGenerator(int handle, int port, double hz, int atten);
SWEEPCORE_API VNAStatusCode vnaEstimatePowerFromAtten(int handle, int port, double hz, int atten, float* dBm);

/* ---- Spectrum analysis ---- */

/* Settings, stored for the next vnaReconfigure with data type 3. */
SWEEPCORE_API VNAStatusCode vnaSASetPort(int handle, int port);
/* Start raised to 40 MHz, stop lowered to 40 GHz (1 when either moved); a
 * start above the stop after that is refused (-5). */
SWEEPCORE_API VNAStatusCode vnaSASetStartStop(int handle, double startHz, double stopHz);
SWEEPCORE_API VNAStatusCode vnaSASetCenterSpan(int handle, double centerHz, double spanHz);
/* RBW clamped to 100 Hz..1 MHz; VBW to 100 Hz..1 MHz and RBW/1000..RBW. */
SWEEPCORE_API VNAStatusCode vnaSASetCoupling(int handle, double rbwHz, double vbwHz);
SWEEPCORE_API VNAStatusCode vnaSASetDetector(int handle, int detector, int videoUnits);
SWEEPCORE_API VNAStatusCode vnaSASetImageRejection(int handle, int on);
SWEEPCORE_API VNAStatusCode vnaSASetWindow(int handle, int window);
SWEEPCORE_API VNAStatusCode vnaSASetScale(int handle, int scale);

/* Of the configured spectrum plan: bin m lies at *startHz + m x *binHz, for
 * m < *bins. Any output may be null. -9 unless the last configuration was
 * for spectrum analysis. */
SWEEPCORE_API VNAStatusCode vnaGetSpectrumParameters(int handle, double* startHz, double* binHz, int* bins);
/* Both arrays hold the number of bins and are first filled with -200.0;
 * either may be null. They stay owned by the caller and must stay valid
 * until finish or abort returns. */
SWEEPCORE_API VNAStatusCode vnaBeginSpectrumSweep(int handle, float* first, float* second);
/* Bins delivered so far; values below the count are final. May be called
 * from any thread. */
SWEEPCORE_API VNAStatusCode vnaGetSpectrumSweepStatus(int handle, int* binsDone);
SWEEPCORE_API VNAStatusCode vnaFinishSpectrumSweep(int handle);
SWEEPCORE_API VNAStatusCode vnaGetSpectrumSweep(int handle, float* first, float* second);
/* -9 (not -100) when nothing is running. */
SWEEPCORE_API VNAStatusCode vnaAbortSpectrumSweep(int handle);

#ifdef __cplusplus
} /* extern "C" */
#endif

#ifdef __cplusplus
/* ---- Service functions: C++ only, exported under their type-encoded names ----
 *
 * Flash regions: firmware, VCO table, adjustment data, factory calibration.
 * Every function that reads, writes or erases flash first makes the
 * instrument active. Everything that talks to the instrument refuses with -9
 * while a sweep or spectrum sweep runs; the VVA, post-sweep-idle and
 * rough-gain setters only store and are allowed then. */
#include <cstdint>
#include <vector>

/* The per-unit VCO table as kept in flash. */
struct VNACalCBBData {
    std::uint32_t magic;            /* 0x67676767 */
    std::uint32_t table[3][750];    /* 0 LO, 1 port-1 source, 2 port-2 source */
};

/* Idle or active word, then 50 ms. */
SWEEPCORE_API VNAStatusCode vnaSetIdleMode(int handle, bool idle);
/* Stored only. */
SWEEPCORE_API VNAStatusCode vnaSetPostSweepIdle(int handle, bool idle);
/* A fixed VVA setting 0..1 (clamped with 1) for every later configuration. */
SWEEPCORE_API VNAStatusCode vnaSetVVAManual(int handle, double value);
SWEEPCORE_API VNAStatusCode vnaSetVVAAuto(int handle);
/* Internal reference with this DAC word. */
SWEEPCORE_API VNAStatusCode vnaOverrideTimebase(int handle, unsigned short dac);
/* Which regions hold data; a failed read returns, leaving later flags alone. */
SWEEPCORE_API VNAStatusCode vnaHasFields(int handle, bool& firmware, bool& vcoTable, bool& adjustment,
                                         bool& factoryCal);

/* Factory calibration on flash. The blob: u64 date (seconds since 1970 UTC),
 * u32 hash length (32), u32 payload length, hash, payload. date is left
 * alone when none is stored. */
SWEEPCORE_API VNAStatusCode vnaFactoryCalGetDate(int handle, bool& present, unsigned long& date);
/* Whole 512-byte chunks of the stored blob: -1004 none stored, -5 buffer too
 * short, -6 a header that cannot be right. */
SWEEPCORE_API VNAStatusCode vnaFactoryCalRead(int handle, unsigned char* buffer, int length);
/* Padded with 0xFF to a multiple of 512, written with verify: -1003 one is
 * stored (clear first), -1002 above 4 MiB, -7 write or verify failed. */
SWEEPCORE_API VNAStatusCode vnaFactoryCalWriteData(int handle, std::vector<unsigned char> blob);
SWEEPCORE_API VNAStatusCode vnaFactoryCalClear(int handle);

/* Not supported: -2 / -7 (-1 for null arguments). */
SWEEPCORE_API VNAStatusCode vnaAdminBootstrap(int* handle, const char* file);
SWEEPCORE_API VNAStatusCode vnaAdminMemWriteFW(int handle, const char* file, int);
SWEEPCORE_API VNAStatusCode vnaAdminMemClearFW(int handle);
/* 16,384 bytes of VCO table / 245,760 bytes of adjustment data, written with
 * verify into an erased region (-6 on a mismatch). They share one erase
 * sector: vnaAdminClearAdjustmentData clears both. */
SWEEPCORE_API VNAStatusCode vnaAdminMemWriteCBB(int handle, const unsigned char* data, int length);
SWEEPCORE_API VNAStatusCode vnaAdminMemWriteCal(int handle, const unsigned char* data, int length);
SWEEPCORE_API VNAStatusCode vnaAdminReadCBBFromFlash(int handle, VNACalCBBData* out);
/* The adjustment data in use (read at open), not the flash. */
SWEEPCORE_API VNAStatusCode vnaAdminMemReadCal(int handle, std::vector<unsigned char>& out);
/* Replace the rough-gain tables in memory until close (100 bytes, 301 floats). */
SWEEPCORE_API VNAStatusCode vnaAdminOverrideRoughGainLowBand(int handle, int port, const unsigned char* table);
SWEEPCORE_API VNAStatusCode vnaAdminOverrideRoughGainHighBand(int handle, int port, const float* table);
SWEEPCORE_API VNAStatusCode vnaAdminClearAdjustmentData(int handle);
/* VCO read-back of synthesizer 0 LO, 1 port-1 source, 2 port-2 source. */
SWEEPCORE_API VNAStatusCode vnaAdminReadCoreBandBias(int handle, int synthesizer, int step, unsigned* value);

/* FPGA programming over a connection of its own (not a handle): one per
 * process, from one thread. data: a multiple of 16 bytes. */
SWEEPCORE_API VNAStatusCode vnaFPGAUpdateInitialize(int serial);
SWEEPCORE_API VNAStatusCode vnaFPGAUpdate(unsigned char* data, int length);
SWEEPCORE_API VNAStatusCode vnaFPGAUpdateFinalize();
#endif /* __cplusplus */

#endif /* SWEEPCORE_H */
