// The exported functions of libsweepcore.so.1 (vna*, see sweepcore.h). Only
// names matching vna* leave the library (sweepcore.map).
//
// Every export catches everything: no exception crosses the interface.
#include "sweepcore.h"

#include <memory>

#include "device_interface.h"
#include "vna_device.h"
#include "vna_lib.h"

namespace {

const char* const kAPIVersion = "1.0.4";

// The handle table; the handle is the slot index. Unlocked: open and close
// come from one thread at a time.
std::unique_ptr<VNADevice> deviceList[VNA_MAX_HANDLES];

// Gives null for a handle outside the table and for an empty slot alike, so callers need one test.
// The range test has to come before the index, as the number comes straight from the program using
// the library.
VNADevice* DeviceAt(int handle)
{
    if (handle < 0 || handle >= VNA_MAX_HANDLES)
        return nullptr;
    return deviceList[handle].get();
}

// Handles still open when the process ends are closed while the library's
// other statics (the set of open serials) exist: the closer is made at the
// first open, after them, so it is destroyed before them.
void CloseDevicesAtExit()
{
    struct Closer
    {
        ~Closer()
        {
            // CloseDevice runs before the object is destroyed, the same order as in
            // vnaCloseDevice. Slots of handles already closed are empty and skipped.
            for (auto& d : deviceList) {
                if (d) {
                    d->CloseDevice();
                    d.reset();
                }
            }
        }
    };
    // Constructed when control first passes here; later calls change nothing. The object holds no
    // data, as its destructor is all that counts.
    static Closer closer;
}

// Runs f and turns whatever it throws, a failed allocation included, into vnaNotAllowed, so the
// status alone does not tell an exception from a refusal. noexcept is the second barrier: an
// exception that still got past would end the process instead of unwinding into C code.
template <typename F>
VNAStatusCode Guarded(F f) noexcept
{
    try {
        return f();
    } catch (...) {
        return vnaNotAllowed;
    }
}

// Runs f(device) for a valid handle, -4 otherwise.
template <typename F>
VNAStatusCode WithDevice(int handle, F f) noexcept
{
    // Both the lookup and f run inside Guarded, so f may throw. f gets a reference to the object
    // in the table, and that reference is good only until the slot is reset, which matters in
    // vnaCloseDevice.
    return Guarded([&]() -> VNAStatusCode {
        VNADevice* d = DeviceAt(handle);
        if (!d)
            return vnaInvalidHandle;
        return f(*d);
    });
}

// Switches arrive as int through the C interface. Just 0 and 1 pass, so 2 or -1 is answered with
// vnaParameterOutOfRange instead of being read as on.
bool IsSwitch(int v)
{
    return v == 0 || v == 1;
}

void OpenVNAConsole() {}

// Packs the arguments in order, so out1 lands at index 0 and out16 at index 15. Null pointers stay
// null and nothing is dereferenced. All arguments have the same type, so a swapped pair would
// compile and send results to the wrong arrays.
std::array<std::complex<double>*, VNA_SWEEP_OUTPUTS> Outputs(VNAComplex* o1, VNAComplex* o2, VNAComplex* o3,
                                                             VNAComplex* o4, VNAComplex* o5, VNAComplex* o6,
                                                             VNAComplex* o7, VNAComplex* o8, VNAComplex* o9,
                                                             VNAComplex* o10, VNAComplex* o11, VNAComplex* o12,
                                                             VNAComplex* o13, VNAComplex* o14, VNAComplex* o15,
                                                             VNAComplex* o16)
{
    return {o1, o2, o3, o4, o5, o6, o7, o8, o9, o10, o11, o12, o13, o14, o15, o16};
}

} // namespace

extern "C" {

// ---- Devices, identity, diagnostics ----

VNAStatusCode vnaGetDeviceList(int* serials, int* count)
{
    // count works both ways: the capacity of serials on entry, the number written on return. With
    // room for 2 and three instruments found, two are stored and *count becomes 2. A negative
    // capacity counts as 0, so nothing is stored.
    return Guarded([&]() -> VNAStatusCode {
        if (!serials || !count)
            return vnaNullPointer;
        const std::vector<int> found = GetAvailableVNASerialNumbers({KV7100_PRODUCT_ID});
        const int capacity = *count < 0 ? 0 : *count;
        int n = 0;
        for (; n < capacity && n < static_cast<int>(found.size()); ++n)
            serials[n] = found[size_t(n)];
        *count = n;
        return vnaNoError;
    });
}

VNAStatusCode vnaOpenDeviceBySerial(int* handle, int serial)
{
    return Guarded([&]() -> VNAStatusCode {
        OpenVNAConsole();
        // Comes before the argument test, so even a first open that fails sets up the closer.
        CloseDevicesAtExit();
        if (!handle)
            return vnaNullPointer;
        // The lowest free slot wins: with 0 and 2 in use the new handle is 1. A number freed by
        // vnaCloseDevice is given out again, so an old copy of it may later mean another
        // instrument. The search comes before Connect, so a full table is reported without
        // connecting.
        int slot = 0;
        while (slot < VNA_MAX_HANDLES && deviceList[slot])
            ++slot;
        if (slot == VNA_MAX_HANDLES)
            return vnaNoFreeHandle;
        // Its interface is claimed by the other handle.
        if (ManageDevices::IsOpen(serial))
            return vnaNotAllowed;
        // The unique_ptr owns the link while Connect may still fail; an early return or an
        // exception then frees it.
        auto link = std::make_unique<DeviceInterface>();
        const VNAStatusCode connected = link->Connect(serial);
        if (connected != vnaNoError)
            return connected;
        // From here the device owns the link; destroying it releases all.
        auto device = std::make_unique<VNADevice>(link.release());
        // The table and *handle are written only after Initialize has succeeded. No other call can
        // therefore reach a half-started device, and *handle keeps its old value on each failure.
        // Any status except vnaNoError ends the open.
        const VNAStatusCode s = device->Initialize();
        if (s != vnaNoError)
            return s;
        deviceList[slot] = std::move(device);
        *handle = slot;
        return vnaNoError;
    });
}

VNAStatusCode vnaOpenDevice(int* handle)
{
    return Guarded([&]() -> VNAStatusCode {
        if (!handle)
            return vnaNullPointer;
        const std::vector<int> found = GetAvailableVNASerialNumbers({KV7100_PRODUCT_ID});
        if (found.empty())
            return vnaDeviceNotFound;
        // Only the first serial of the list is tried. If it cannot be opened, that status is
        // returned and the remaining serials are not looked at.
        return vnaOpenDeviceBySerial(handle, found.front());
    });
}

VNAStatusCode vnaCloseDevice(int handle)
{
    // The slot is reset last, because d refers to the object it owns and is dangling afterwards. A
    // second close of the same handle finds the slot empty and gets vnaInvalidHandle.
    return WithDevice(handle, [&](VNADevice& d) {
        d.CloseDevice();
        deviceList[handle].reset();
        return vnaNoError;
    });
}

VNAStatusCode vnaGetSerial(int handle, int* serial)
{
    // The handle is judged first and the pointer second: a bad handle together with a null pointer
    // gives vnaInvalidHandle. The getters below that test their pointers keep this order.
    return WithDevice(handle, [&](VNADevice& d) {
        if (!serial)
            return vnaNullPointer;
        *serial = d.GetSerialNumber();
        return vnaNoError;
    });
}

VNAStatusCode vnaGetFirmwareVersion(int handle, int* version)
{
    return WithDevice(handle, [&](VNADevice& d) {
        if (!version)
            return vnaNullPointer;
        *version = d.GetFirmwareVersion();
        return vnaNoError;
    });
}

VNAStatusCode vnaGetDiagnostics(int handle, double* watts, double* degC, double* fanPercent,
                                unsigned* secondsSinceBoot)
{
    // The four pointers go on as they came; whether one may be null is for GetDiagnostics to
    // settle, not for this layer.
    return WithDevice(handle,
                      [&](VNADevice& d) { return d.GetDiagnostics(watts, degC, fanPercent, secondsSinceBoot); });
}

VNAStatusCode vnaSetFanSpeed(int handle, float percent)
{
    return WithDevice(handle, [&](VNADevice& d) { return d.SetFanSpeed(percent); });
}

VNAStatusCode vnaSetTempSetpoint(int handle, float degC)
{
    return WithDevice(handle, [&](VNADevice& d) { return d.SetTempSetpoint(degC); });
}

VNAStatusCode vnaSetReference(int handle, int reference)
{
    return WithDevice(handle, [&](VNADevice& d) {
        // The test has to precede the cast, so that no int besides 0 and 1 becomes a VNAReference.
        if (!IsSwitch(reference))
            return vnaParameterOutOfRange;
        return d.SetReference(static_cast<VNAReference>(reference), true);
    });
}

VNAStatusCode vnaGetReference(int handle, VNAReference* reference)
{
    return WithDevice(handle, [&](VNADevice& d) {
        if (!reference)
            return vnaNullPointer;
        return d.GetReference(*reference);
    });
}

const char* vnaGetAPIVersion(void)
{
    return kAPIVersion;
}

// Returns string literals, which the caller must not free. The switch has no default label, so a
// compiler with switch warnings on can point out a status added without a text. A number outside
// the list drops out of the switch to the last return.
const char* vnaGetErrorString(VNAStatusCode status)
{
    switch (status) {
    case vnaNoError:
        return "No error";
    case vnaValueClamped:
        return "Value clamped into its range";
    case vnaNullPointer:
        return "Required pointer argument is null";
    case vnaDeviceNotFound:
        return "No instrument found";
    case vnaNoFreeHandle:
        return "All device handles are in use";
    case vnaInvalidHandle:
        return "Invalid device handle";
    case vnaParameterOutOfRange:
        return "Parameter out of range";
    case vnaDataCheckFailed:
        return "Data check failed";
    case vnaFlashWriteFailed:
        return "Flash write failed";
    case vnaDeviceKeepsSending:
        return "Instrument keeps sending data";
    case vnaNotAllowed:
        return "Not allowed in the current state";
    case vnaTransferFailed:
        return "USB transfer failed";
    case vnaSweepStateConflict:
        return "Sweep state conflict";
    case vnaFactoryCalTooLarge:
        return "Factory calibration too large";
    case vnaFactoryCalPresent:
        return "Factory calibration already stored";
    case vnaFactoryCalAbsent:
        return "No factory calibration stored";
    case vnaEraseCheckFailed:
        return "Erase check failed";
    }
    return "Unknown error";
}

// ---- Network-sweep and IF settings ----

VNAStatusCode vnaSetDataType(int handle, int type)
{
    return WithDevice(handle, [&](VNADevice& d) { return d.SetDataType(type); });
}

VNAStatusCode vnaSweepSetPorts(int handle, int port1, int port2)
{
    // Here any non-zero value selects the port: 2 counts as on, unlike in the functions that call
    // IsSwitch.
    return WithDevice(handle, [&](VNADevice& d) { return d.SetSweepPorts(port1 != 0, port2 != 0); });
}

VNAStatusCode vnaSweepGetPorts(int handle, int* port1, int* port2)
{
    return WithDevice(handle, [&](VNADevice& d) {
        if (!port1 || !port2)
            return vnaNullPointer;
        // The device works with bool and the C interface with int, so the values pass through
        // locals and arrive as exactly 0 or 1.
        bool p1 = false, p2 = false;
        d.GetSweepPorts(p1, p2);
        *port1 = p1 ? 1 : 0;
        *port2 = p2 ? 1 : 0;
        return vnaNoError;
    });
}

VNAStatusCode vnaSweepSetFreqLinear(int handle, int linear)
{
    return WithDevice(handle, [&](VNADevice& d) {
        if (!IsSwitch(linear))
            return vnaParameterOutOfRange;
        // After IsSwitch the comparison with 1 is a complete conversion; the other on/off setters
        // use the same pair of steps.
        return d.SetSweepFreqLinear(linear == 1);
    });
}

VNAStatusCode vnaSweepGetFreqLinear(int handle, int* linear)
{
    return WithDevice(handle, [&](VNADevice& d) {
        if (!linear)
            return vnaNullPointer;
        bool l = false;
        d.GetSweepFreqLinear(l);
        *linear = l ? 1 : 0;
        return vnaNoError;
    });
}

VNAStatusCode vnaSweepSetStartStop(int handle, double startHz, double stopHz)
{
    return WithDevice(handle, [&](VNADevice& d) { return d.SetSweepStartStop(startHz, stopHz); });
}

VNAStatusCode vnaSweepSetCenterSpan(int handle, double centerHz, double spanHz)
{
    // Turns center and span into edges: 5 GHz and 2 GHz give 4 GHz and 6 GHz. All checks are left
    // to vnaSweepSetStartStop, so they judge the edges and not the values passed here. The
    // arithmetic cannot throw and needs no Guarded of its own.
    return vnaSweepSetStartStop(handle, centerHz - spanHz / 2, centerHz + spanHz / 2);
}

VNAStatusCode vnaSweepGetStartStop(int handle, double* startHz, double* stopHz)
{
    return WithDevice(handle, [&](VNADevice& d) {
        if (!startHz || !stopHz)
            return vnaNullPointer;
        // The device method is given references, so the null test has to stay in front of these
        // dereferences.
        return d.GetSweepStartStop(*startHz, *stopHz);
    });
}

VNAStatusCode vnaSweepGetCenterSpan(int handle, double* centerHz, double* spanHz)
{
    return WithDevice(handle, [&](VNADevice& d) {
        if (!centerHz || !spanHz)
            return vnaNullPointer;
        // The inverse of vnaSweepSetCenterSpan, worked out from the edges: 4 GHz and 6 GHz give a
        // center of 5 GHz and a span of 2 GHz.
        double start = 0, stop = 0;
        d.GetSweepStartStop(start, stop);
        *centerHz = (start + stop) / 2;
        *spanHz = stop - start;
        return vnaNoError;
    });
}

VNAStatusCode vnaSweepSetPoints(int handle, int points)
{
    return WithDevice(handle, [&](VNADevice& d) { return d.SetSweepPoints(points); });
}

VNAStatusCode vnaSweepGetPoints(int handle, int* points)
{
    return WithDevice(handle, [&](VNADevice& d) {
        if (!points)
            return vnaNullPointer;
        return d.GetSweepPoints(*points);
    });
}

VNAStatusCode vnaSweepSetIFBandwidth(int handle, double hz)
{
    return WithDevice(handle, [&](VNADevice& d) { return d.SetSweepIFBW(hz); });
}

VNAStatusCode vnaSweepGetIFBandwidth(int handle, double* hz)
{
    return WithDevice(handle, [&](VNADevice& d) {
        if (!hz)
            return vnaNullPointer;
        return d.GetSweepIFBW(*hz);
    });
}

VNAStatusCode vnaSweepSetFreqList(int handle, const double* freqsHz, const double* ifbwsHz, int count)
{
    // Both pointers and the count go on untouched; judging them, alone and together, is up to
    // SetFreqList.
    return WithDevice(handle, [&](VNADevice& d) { return d.SetFreqList(freqsHz, ifbwsHz, count); });
}

VNAStatusCode vnaSweepSetRFEnabled(int handle, int on)
{
    return WithDevice(handle, [&](VNADevice& d) {
        if (!IsSwitch(on))
            return vnaParameterOutOfRange;
        return d.SetSweepRFEnabled(on == 1);
    });
}

VNAStatusCode vnaSweepSetAtten(int handle, int dB)
{
    return WithDevice(handle, [&](VNADevice& d) { return d.SetSweepAtten(dB); });
}

VNAStatusCode vnaSweepGetAtten(int handle, int* dB)
{
    return WithDevice(handle, [&](VNADevice& d) {
        if (!dB)
            return vnaNullPointer;
        return d.GetSweepAtten(*dB);
    });
}

VNAStatusCode vnaSweepSetLevel(int handle, double dBm)
{
    return WithDevice(handle, [&](VNADevice& d) { return d.SetSweepLevel(dBm); });
}

VNAStatusCode vnaSweepSetHDR(int handle, int hdr, int hdr4)
{
    return WithDevice(handle, [&](VNADevice& d) {
        // Both switches are tested before the device is called, so a bad hdr4 cannot leave a new
        // hdr value behind.
        if (!IsSwitch(hdr) || !IsSwitch(hdr4))
            return vnaParameterOutOfRange;
        return d.SetSweepHDR(hdr == 1, hdr4 == 1);
    });
}

VNAStatusCode vnaSweepSetSOLRModel(int handle, int on)
{
    return WithDevice(handle, [&](VNADevice& d) {
        if (!IsSwitch(on))
            return vnaParameterOutOfRange;
        return d.SetSweepSOLRModel(on == 1);
    });
}

VNAStatusCode vnaForceSpurDodge(int handle, int on)
{
    return WithDevice(handle, [&](VNADevice& d) {
        if (!IsSwitch(on))
            return vnaParameterOutOfRange;
        return d.SetForceSpurDodge(on == 1);
    });
}

VNAStatusCode vnaIFSetSampleCount(int handle, int samples)
{
    return WithDevice(handle, [&](VNADevice& d) { return d.SetIFSampleCount(samples); });
}

VNAStatusCode vnaIFSetChannel(int handle, int channel)
{
    return WithDevice(handle, [&](VNADevice& d) { return d.SetIFChannel(channel); });
}

VNAStatusCode vnaIFSetPortState(int handle, int port)
{
    return WithDevice(handle, [&](VNADevice& d) { return d.SetIFPortState(port); });
}

// ---- Configuration, sweeps, generator ----

VNAStatusCode vnaReconfigure(int handle)
{
    return WithDevice(handle, [&](VNADevice& d) { return d.Configure(); });
}

VNAStatusCode vnaBeginSweep(int handle, VNAComplex* out1, VNAComplex* out2, VNAComplex* out3, VNAComplex* out4,
                            VNAComplex* out5, VNAComplex* out6, VNAComplex* out7, VNAComplex* out8, VNAComplex* out9,
                            VNAComplex* out10, VNAComplex* out11, VNAComplex* out12, VNAComplex* out13,
                            VNAComplex* out14, VNAComplex* out15, VNAComplex* out16)
{
    return WithDevice(handle, [&](VNADevice& d) {
        // Only the pointers are handed on. The caller's arrays therefore have to stay in place
        // until vnaFinishSweep or vnaAbortSweep has returned.
        return d.BeginSweep(Outputs(out1, out2, out3, out4, out5, out6, out7, out8, out9, out10, out11, out12, out13,
                                    out14, out15, out16));
    });
}

VNAStatusCode vnaGetSweepStatus(int handle, int* forwardPoints, int* reversePoints)
{
    return WithDevice(handle, [&](VNADevice& d) {
        // Both counters are required, even when the caller is interested in one direction.
        if (!forwardPoints || !reversePoints)
            return vnaNullPointer;
        return d.GetSweepStatus(*forwardPoints, *reversePoints);
    });
}

VNAStatusCode vnaFinishSweep(int handle)
{
    return WithDevice(handle, [&](VNADevice& d) { return d.FinishSweep(); });
}

VNAStatusCode vnaGetSweep(int handle, VNAComplex* out1, VNAComplex* out2, VNAComplex* out3, VNAComplex* out4,
                          VNAComplex* out5, VNAComplex* out6, VNAComplex* out7, VNAComplex* out8, VNAComplex* out9,
                          VNAComplex* out10, VNAComplex* out11, VNAComplex* out12, VNAComplex* out13,
                          VNAComplex* out14, VNAComplex* out15, VNAComplex* out16)
{
    // Begin and finish in one blocking call, through the exported functions, so the handle is
    // looked up and exceptions are caught in each half separately.
    const VNAStatusCode s = vnaBeginSweep(handle, out1, out2, out3, out4, out5, out6, out7, out8, out9, out10, out11,
                                          out12, out13, out14, out15, out16);
    // Only a negative status is a failure. With zero or a positive status the sweep has begun and
    // must be finished, and the caller then gets the status of vnaFinishSweep.
    if (s < 0)
        return s;
    return vnaFinishSweep(handle);
}

VNAStatusCode vnaAbortSweep(int handle)
{
    return WithDevice(handle, [&](VNADevice& d) { return d.AbortSweep(); });
}

VNAStatusCode vnaSetGenerator(int handle, int port, double hz, int atten)
{
    return WithDevice(handle, [&](VNADevice& d) { return d.SetGenerator(port, hz, atten); });
}

VNAStatusCode vnaEstimatePowerFromAtten(int handle, int port, double hz, int atten, float* dBm)
{
    return WithDevice(handle, [&](VNADevice& d) {
        // The pointer is tested here although EstimatePowerFromAtten takes a pointer too, so a
        // null one is answered before port, frequency and attenuation are looked at.
        if (!dBm)
            return vnaNullPointer;
        return d.EstimatePowerFromAtten(port, hz, atten, dBm);
    });
}


// ---- Spectrum analysis ----

VNAStatusCode vnaSASetPort(int handle, int port)
{
    return WithDevice(handle, [&](VNADevice& d) { return d.SetSAPort(port); });
}

VNAStatusCode vnaSASetStartStop(int handle, double startHz, double stopHz)
{
    return WithDevice(handle, [&](VNADevice& d) { return d.SetSAStartStop(startHz, stopHz); });
}

VNAStatusCode vnaSASetCenterSpan(int handle, double centerHz, double spanHz)
{
    // Same conversion as in vnaSweepSetCenterSpan: 1 GHz and 100 MHz become 950 MHz and 1050 MHz,
    // and the checks of vnaSASetStartStop apply to these edges.
    return vnaSASetStartStop(handle, centerHz - spanHz / 2, centerHz + spanHz / 2);
}

VNAStatusCode vnaSASetCoupling(int handle, double rbwHz, double vbwHz)
{
    return WithDevice(handle, [&](VNADevice& d) { return d.SetSACoupling(rbwHz, vbwHz); });
}

VNAStatusCode vnaSASetDetector(int handle, int detector, int videoUnits)
{
    return WithDevice(handle, [&](VNADevice& d) {
        // The detector takes 0 or 1 and the video unit 0 to 3. Both are tested before the call, so
        // a bad unit does not change the detector.
        if (!IsSwitch(detector) || videoUnits < 0 || videoUnits > 3)
            return vnaParameterOutOfRange;
        return d.SetSADetector(detector, videoUnits);
    });
}

VNAStatusCode vnaSASetImageRejection(int handle, int on)
{
    return WithDevice(handle, [&](VNADevice& d) {
        if (!IsSwitch(on))
            return vnaParameterOutOfRange;
        return d.SetSAImageRejection(on == 1);
    });
}

VNAStatusCode vnaSASetWindow(int handle, int window)
{
    return WithDevice(handle, [&](VNADevice& d) {
        // IsSwitch serves as a range test here: 0 and 1 are the numbers of two windows, not off
        // and on. A third window would need another test.
        if (!IsSwitch(window))
            return vnaParameterOutOfRange;
        return d.SetSAWindow(window);
    });
}

VNAStatusCode vnaSASetScale(int handle, int scale)
{
    return WithDevice(handle, [&](VNADevice& d) {
        // As for the window, 0 and 1 number the two scales.
        if (!IsSwitch(scale))
            return vnaParameterOutOfRange;
        return d.SetSAScale(scale);
    });
}

VNAStatusCode vnaGetSpectrumParameters(int handle, double* startHz, double* binHz, int* bins)
{
    // The three pointers are passed on untested; GetSpectrumParameters decides about null.
    return WithDevice(handle, [&](VNADevice& d) { return d.GetSpectrumParameters(startHz, binHz, bins); });
}

VNAStatusCode vnaBeginSpectrumSweep(int handle, float* first, float* second)
{
    // As in vnaBeginSweep, the device gets bare pointers, so first and second must stay in place
    // until the spectrum sweep is finished or aborted. Their length is not passed, so it has to be
    // known beforehand; vnaGetSpectrumParameters reports a bin count.
    return WithDevice(handle, [&](VNADevice& d) { return d.BeginSpectrumSweep(first, second); });
}

VNAStatusCode vnaGetSpectrumSweepStatus(int handle, int* binsDone)
{
    return WithDevice(handle, [&](VNADevice& d) {
        if (!binsDone)
            return vnaNullPointer;
        return d.GetSpectrumSweepStatus(*binsDone);
    });
}

VNAStatusCode vnaFinishSpectrumSweep(int handle)
{
    return WithDevice(handle, [&](VNADevice& d) { return d.FinishSpectrumSweep(); });
}

VNAStatusCode vnaGetSpectrumSweep(int handle, float* first, float* second)
{
    const VNAStatusCode s = vnaBeginSpectrumSweep(handle, first, second);
    // The same rule as in vnaGetSweep: just a negative status skips the finish, as nothing was
    // begun then.
    if (s < 0)
        return s;
    return vnaFinishSpectrumSweep(handle);
}

VNAStatusCode vnaAbortSpectrumSweep(int handle)
{
    return WithDevice(handle, [&](VNADevice& d) { return d.AbortSpectrumSweep(); });
}

} // extern "C"

// ---- Service functions (type-encoded names, declared in the header's C++
// section). Everything that talks to the instrument is refused while a sweep
// or spectrum sweep runs: the worker owns the link then. ----

namespace {

// Runs f(device) for a valid handle with no sweep running.
template <typename F>
VNAStatusCode WithIdleDevice(int handle, F f) noexcept
{
    // An unknown handle is reported before a running sweep, because WithDevice comes first. The
    // idle test and f are two steps with no lock around them, so the calls for one device must
    // come from one thread at a time; otherwise a sweep could begin in between.
    return WithDevice(handle, [&](VNADevice& d) -> VNAStatusCode {
        if (d.IsSweepActive())
            return vnaNotAllowed;
        return f(d);
    });
}

} // namespace

VNAStatusCode vnaSetIdleMode(int handle, bool idle)
{
    return WithIdleDevice(handle, [&](VNADevice& d) { return d.SetIdleMode(idle); });
}

VNAStatusCode vnaSetPostSweepIdle(int handle, bool idle)
{
    // Goes through WithDevice, so unlike vnaSetIdleMode it is not refused at this level while a
    // sweep runs. The two VVA functions below do the same.
    return WithDevice(handle, [&](VNADevice& d) { return d.SetPostSweepIdle(idle); });
}

VNAStatusCode vnaSetVVAManual(int handle, double value)
{
    return WithDevice(handle, [&](VNADevice& d) { return d.SetVVAManual(value); });
}

VNAStatusCode vnaSetVVAAuto(int handle)
{
    return WithDevice(handle, [&](VNADevice& d) { return d.SetVVAAuto(); });
}

VNAStatusCode vnaOverrideTimebase(int handle, unsigned short dac)
{
    // The unsigned short parameter already bounds dac, so there is no range test at this level.
    return WithIdleDevice(handle, [&](VNADevice& d) { return d.OverrideReference(dac); });
}

VNAStatusCode vnaHasFields(int handle, bool& firmware, bool& vcoTable, bool& adjustment, bool& factoryCal)
{
    // With a bad handle or a running sweep HasFields is not called and the four flags keep their
    // old values, so the caller must look at the status before reading them.
    return WithIdleDevice(handle,
                          [&](VNADevice& d) { return HasFields(d, firmware, vcoTable, adjustment, factoryCal); });
}

VNAStatusCode vnaFactoryCalGetDate(int handle, bool& present, unsigned long& date)
{
    // present and date stay as they were when the call is refused, just as in vnaHasFields.
    return WithIdleDevice(handle, [&](VNADevice& d) { return FactoryCalGetDate(d, present, date); });
}

VNAStatusCode vnaFactoryCalRead(int handle, unsigned char* buffer, int length)
{
    return WithDevice(handle, [&](VNADevice& d) {
        // The idle test is written out instead of using WithIdleDevice so that the buffer is
        // judged first: a null buffer gives vnaNullPointer even during a sweep.
        if (!buffer)
            return vnaNullPointer;
        if (d.IsSweepActive())
            return vnaNotAllowed;
        return FactoryCalRead(d, buffer, length);
    });
}

VNAStatusCode vnaFactoryCalWriteData(int handle, std::vector<unsigned char> blob)
{
    // blob is this function's own copy, so it can be moved on instead of being copied again.
    // Moving out of a captured reference is fine because the lambda runs at most once.
    return WithIdleDevice(handle, [&](VNADevice& d) { return FactoryCalWriteData(d, std::move(blob)); });
}

VNAStatusCode vnaFactoryCalClear(int handle)
{
    return WithIdleDevice(handle, [&](VNADevice& d) { return FactoryCalClear(d); });
}

VNAStatusCode vnaAdminBootstrap(int* handle, const char* file)
{
    // *handle is never written. Whatever FindInitBootDevice returns is dropped, so with both
    // pointers given the answer is vnaDeviceNotFound unless it throws.
    return Guarded([&]() -> VNAStatusCode {
        if (!handle || !file)
            return vnaNullPointer;
        // The search never finds a boot-loader device; nothing follows it.
        static_cast<void>(FindInitBootDevice(file));
        return vnaDeviceNotFound;
    });
}

VNAStatusCode vnaAdminMemWriteFW(int handle, const char* file, int)
{
    return WithDevice(handle, [&](VNADevice&) {
        // The handle and the file name are still checked, so wrong arguments get their usual
        // codes. The file is not opened, and the unnamed int has no effect.
        if (!file)
            return vnaNullPointer;
        return vnaFlashWriteFailed; // firmware writing is not supported
    });
}

VNAStatusCode vnaAdminMemClearFW(int handle)
{
    return WithIdleDevice(handle, [&](VNADevice& d) { return ClearFirmwareRegion(d); });
}

VNAStatusCode vnaAdminMemWriteCBB(int handle, const unsigned char* data, int length)
{
    return WithDevice(handle, [&](VNADevice& d) {
        if (!data)
            return vnaNullPointer;
        // The length must match the region exactly; a shorter or longer block is refused before
        // the flash is touched. The answers come in a fixed order: handle, null pointer, length,
        // running sweep.
        if (length != FLASH_CBB_BYTES)
            return vnaParameterOutOfRange;
        if (d.IsSweepActive())
            return vnaNotAllowed;
        return WriteCBBRegion(d, data, length);
    });
}

VNAStatusCode vnaAdminMemWriteCal(int handle, const unsigned char* data, int length)
{
    return WithDevice(handle, [&](VNADevice& d) {
        if (!data)
            return vnaNullPointer;
        // The same exact-length rule as in vnaAdminMemWriteCBB, with the size of the adjustment
        // region.
        if (length != FLASH_ADJUSTMENT_BYTES)
            return vnaParameterOutOfRange;
        if (d.IsSweepActive())
            return vnaNotAllowed;
        return WriteAdjustmentRegion(d, data, length);
    });
}

VNAStatusCode vnaAdminReadCBBFromFlash(int handle, VNACalCBBData* out)
{
    return WithDevice(handle, [&](VNADevice& d) {
        if (!out)
            return vnaNullPointer;
        // Needed because the read goes to the instrument's flash, over the link that the worker
        // uses during a sweep.
        if (d.IsSweepActive())
            return vnaNotAllowed;
        return d.ReadCBBFromFlash(out);
    });
}

VNAStatusCode vnaAdminMemReadCal(int handle, std::vector<unsigned char>& out)
{
    // Goes through WithDevice and is not refused here during a sweep, unlike the flash read above.
    // With a bad handle out keeps its contents.
    return WithDevice(handle, [&](VNADevice& d) { return d.CopyCorrections(out); });
}

VNAStatusCode vnaAdminOverrideRoughGainLowBand(int handle, int port, const unsigned char* table)
{
    // The table comes without a length, so the caller must know it: the low-band table in
    // KV7100Config has kRGLBins = 100 one-byte codes per port.
    return WithDevice(handle, [&](VNADevice& d) { return d.OverrideRoughGainLowBand(port, table); });
}

VNAStatusCode vnaAdminOverrideRoughGainHighBand(int handle, int port, const float* table)
{
    // Here the matching table has kRGHBins = 301 floats per port, so the two overrides differ in
    // both length and element type.
    return WithDevice(handle, [&](VNADevice& d) { return d.OverrideRoughGainHighBand(port, table); });
}

VNAStatusCode vnaAdminClearAdjustmentData(int handle)
{
    return WithIdleDevice(handle, [&](VNADevice& d) { return ClearAdjustmentRegion(d); });
}

VNAStatusCode vnaAdminReadCoreBandBias(int handle, int synthesizer, int step, unsigned* value)
{
    return WithDevice(handle, [&](VNADevice& d) {
        // A null pointer is reported ahead of a running sweep, the same order as in the flash
        // functions above.
        if (!value)
            return vnaNullPointer;
        if (d.IsSweepActive())
            return vnaNotAllowed;
        return d.GetCoreBandBias(synthesizer, step, value);
    });
}

VNAStatusCode vnaFPGAUpdateInitialize(int serial)
{
    // The update works without a handle, so Guarded is used directly and the handle table plays no
    // part. The serial is given here alone; the two calls below name no instrument and rely on
    // this one having come first.
    return Guarded([&]() { return FPGAUpdateInitialize(serial); });
}

VNAStatusCode vnaFPGAUpdate(unsigned char* data, int length)
{
    // Data and length go on as they came, and the status of FPGAUpdate is the caller's only answer
    // for this block.
    return Guarded([&]() { return FPGAUpdate(data, length); });
}

VNAStatusCode vnaFPGAUpdateFinalize()
{
    // Closes the sequence that vnaFPGAUpdateInitialize began, after the last data block.
    return Guarded([&]() { return FPGAUpdateFinalize(); });
}
