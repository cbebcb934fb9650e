// Sweep speed of libsweepcore.so.1 against the emulated instrument in
// instant mode, next to the emulator alone answering the same command stream
// with the same pipelining (four steps in flight over sixteen slots, each
// receive posted before its command) straight through the libusb API, on a
// worker thread of the same priority as the library's. The ratio of the two
// is the library's own cost per point; cpu_ms (the process's CPU time per
// sweep, the sweep thread included) gives the same ratio less disturbed by
// other work on the machine. BM_Paired times the two in turn in one process,
// which is what to read on a busy machine.
//
// Also the time to build the largest plan and the memory it takes.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <libusb.h>

#include <algorithm>
#include <complex>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <chrono>
#include <ctime>
#include <vector>
#include <thread>

#include "kvemu.h"
#include "sweepcore.h"
#include "vna_device.h"

namespace {

constexpr int kSerial = 10000001;

bool ResetEmulator(int devices = 1)
{
    using ResetFn = int (*)(const char*);
    using ConnectFn = int (*)(int, const char*);
    auto reset = reinterpret_cast<ResetFn>(::dlsym(RTLD_DEFAULT, "kvemu_reset"));
    auto connect = reinterpret_cast<ConnectFn>(::dlsym(RTLD_DEFAULT, "kvemu_connect"));
    if (!reset || !connect)
        return false;
    const std::string config = std::string("KV7100_EMU_SPEED=0\nKV7100_EMU_NOISE=0\nKV7100_EMU_ERRORS=ideal\n"
                                           "KV7100_EMU_LOG_LIMIT=0\nKV7100_EMU_DEVICES=")
                               + (devices > 1 ? "10000001;10000002\n" : "10000001\n");
    if (reset(config.c_str()) != 0)
        return false;
    for (int d = 0; d < devices; ++d)
        if (connect(d, "between = thru") != 0)
            return false;
    return true;
}

// Steps per point: 0 one, 1 two, 2 four.
void Settings(int points, int hdrMode, VNADevice* internal, int handle)
{
    const bool hdr = hdrMode > 0, hdr4 = hdrMode > 1;
    if (internal) {
        internal->SetSweepStartStop(40e6, 40e9);
        internal->SetSweepPoints(points);
        internal->SetSweepHDR(hdr, hdr4);
        return;
    }
    vnaSweepSetStartStop(handle, 40e6, 40e9);
    vnaSweepSetPoints(handle, points);
    vnaSweepSetHDR(handle, hdr ? 1 : 0, hdr4 ? 1 : 0);
}

// The sixteen arrays one sweep fills, as vnaGetSweep takes them.
struct SweepArrays {
    explicit SweepArrays(int points)
        : data(16, std::vector<std::complex<double>>(size_t(points)))
    {
        for (int i = 0; i < 16; ++i)
            p[i] = data[size_t(i)].data();
    }
    VNAStatusCode Sweep(int h)
    {
        return vnaGetSweep(h, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9], p[10], p[11], p[12], p[13],
                           p[14], p[15]);
    }
    std::vector<std::vector<std::complex<double>>> data;
    std::complex<double>* p[16];
};

// CPU time of the whole process (the sweep thread included), in ms: on a
// shared machine it compares the two sides better than the wall clock.
double ProcessCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) * 1e-6;
}

long MemoryKB(const char* field)
{
    std::ifstream f("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(field);
    while (std::getline(f, line))
        if (line.compare(0, n, field) == 0)
            return std::stol(line.substr(n + 1));
    return 0;
}

void BM_GetSweep(benchmark::State& state)
{
    if (!ResetEmulator()) {
        state.SkipWithError("the KV7100 emulator is not loaded (LD_LIBRARY_PATH)");
        return;
    }
    const int points = int(state.range(0));
    int h = -1;
    if (vnaOpenDevice(&h) != vnaNoError) {
        state.SkipWithError("open failed");
        return;
    }
    Settings(points, int(state.range(1)), nullptr, h);
    if (vnaReconfigure(h) != vnaNoError) {
        state.SkipWithError("configure failed");
        vnaCloseDevice(h);
        return;
    }
    SweepArrays out(points);
    const double cpu0 = ProcessCpuMs();
    for (auto _ : state) {
        if (out.Sweep(h) != vnaNoError) {
            state.SkipWithError("sweep failed");
            break;
        }
        benchmark::DoNotOptimize(out.p[0]);
    }
    state.counters["cpu_ms"] = (ProcessCpuMs() - cpu0) / double(std::max<int64_t>(1, int64_t(state.iterations())));
    state.SetItemsProcessed(int64_t(state.iterations()) * points);
    vnaCloseDevice(h);
}

// The same command stream replayed on the emulator, with nothing done with
// the data.
struct Replay
{
    libusb_device_handle* handle = nullptr;
    std::vector<uint8_t> commands; // 512 bytes each
    int steps = 0;
    int blockBytes = 0;
    libusb_transfer* in[USB_SLOT_COUNT] = {};
    libusb_transfer* out[USB_SLOT_COUNT] = {};
    std::vector<uint8_t> inBuffer[USB_SLOT_COUNT];
    int inDone[USB_SLOT_COUNT] = {};
    int outDone[USB_SLOT_COUNT] = {};

    static void LIBUSB_CALL Done(libusb_transfer* t) { *static_cast<int*>(t->user_data) = 1; }

    bool Open(int serial)
    {
        handle = GetUSBDeviceHandleBySerial(serial);
        if (!handle || libusb_claim_interface(handle, 0) != 0)
            return false;
        for (int k = 0; k < USB_SLOT_COUNT; ++k) {
            in[k] = libusb_alloc_transfer(0);
            out[k] = libusb_alloc_transfer(0);
            inBuffer[k].assign(size_t(blockBytes), 0);
        }
        return true;
    }

    void Close()
    {
        for (int k = 0; k < USB_SLOT_COUNT; ++k) {
            libusb_free_transfer(in[k]);
            libusb_free_transfer(out[k]);
        }
        if (handle) {
            libusb_release_interface(handle, 0);
            libusb_close(handle);
        }
    }

    void Begin(int step, int slot)
    {
        inDone[slot] = outDone[slot] = 0;
        libusb_fill_bulk_transfer(in[slot], handle, 0x81, inBuffer[slot].data(), blockBytes, Done, &inDone[slot], 2000);
        libusb_submit_transfer(in[slot]);
        libusb_fill_bulk_transfer(out[slot], handle, 0x01, commands.data() + size_t(step) * CMD_BYTES, CMD_BYTES, Done,
                                  &outDone[slot], 2000);
        libusb_submit_transfer(out[slot]);
    }

    static void Wait(int& flag)
    {
        timeval tv{2, 0};
        while (!flag)
            libusb_handle_events_timeout_completed(nullptr, &tv, &flag);
    }

    // Out of line, so that a profiler can count it on its own.
    __attribute__((noinline)) void Run()
    {
        const int f = std::min(steps, VNA_STEPS_IN_FLIGHT);
        int d = 0, c = 0;
        for (int i = 0; i < f; ++i, d = (d + 1) % USB_SLOT_COUNT)
            Begin(i, d);
        for (int p = 0; p < steps; ++p) {
            Wait(inDone[c]);
            Wait(outDone[c]);
            c = (c + 1) % USB_SLOT_COUNT;
            if (p + f < steps) {
                Begin(p + f, d);
                d = (d + 1) % USB_SLOT_COUNT;
            }
            benchmark::DoNotOptimize(inBuffer[c].data());
        }
    }

    // As the library sweeps: on a thread of its own at the worker's priority.
    // In instant mode the emulator's work runs on whichever thread waits, and
    // the kernel gives a busy real-time thread less of the CPU than a normal
    // one (real-time throttling), so both sides must run the same way.
    void RunOnWorker()
    {
        std::thread worker(&Replay::Run, this);
        SetThreadPriorityAboveNormal(worker);
        worker.join();
    }
};

// The plan the library builds for these settings, on a link of its own to
// the instrument with this serial, loaded into r.
const char* PlanReplay(int points, int hdrMode, int serial, Replay& r)
{
    auto* link = new DeviceInterface;
    if (link->Connect(serial) != vnaNoError) {
        delete link;
        return "open failed";
    }
    VNADevice device(link);
    device.Initialize();
    Settings(points, hdrMode, &device, -1);
    if (device.Configure() != vnaNoError)
        return "configure failed";
    const VNASweepState& plan = device.SweepState();
    r.steps = plan.commands.GetCommandCount();
    r.blockBytes = plan.blocksPerStep * 512;
    r.commands.resize(size_t(r.steps) * CMD_BYTES);
    for (int i = 0; i < r.steps; ++i)
        PackCommandBytes(plan.commands.GetCommand(i), r.commands.data() + size_t(i) * CMD_BYTES);
    return nullptr;
}

void BM_EmulatorAlone(benchmark::State& state)
{
    if (!ResetEmulator()) {
        state.SkipWithError("the KV7100 emulator is not loaded (LD_LIBRARY_PATH)");
        return;
    }
    const int points = int(state.range(0));
    Replay r;
    if (const char* error = PlanReplay(points, int(state.range(1)), kSerial, r)) {
        state.SkipWithError(error);
        return;
    }
    if (!r.Open(kSerial)) {
        state.SkipWithError("libusb open failed");
        r.Close();
        return;
    }
    const double cpu0 = ProcessCpuMs();
    for (auto _ : state)
        r.RunOnWorker();
    state.counters["cpu_ms"] = (ProcessCpuMs() - cpu0) / double(std::max<int64_t>(1, int64_t(state.iterations())));
    state.SetItemsProcessed(int64_t(state.iterations()) * points);
    r.Close();
}

double WallMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// Both sides in one process, one sweep each in turn (order swapped every
// pair) on two emulated instruments: a pair shares whatever else the machine
// was doing at the time, so the median of the per-pair ratios is far steadier
// than two separately timed benchmarks. overhead_pct is that median ratio
// less one, by wall clock and by process CPU time.
void BM_Paired(benchmark::State& state)
{
    if (!ResetEmulator(2)) {
        state.SkipWithError("the KV7100 emulator is not loaded (LD_LIBRARY_PATH)");
        return;
    }
    const int points = int(state.range(0));
    const int hdrMode = int(state.range(1));
    constexpr int kReplaySerial = 10000002;
    Replay r;
    if (const char* error = PlanReplay(points, hdrMode, kReplaySerial, r)) {
        state.SkipWithError(error);
        return;
    }
    int h = -1;
    if (vnaOpenDeviceBySerial(&h, kSerial) != vnaNoError) {
        state.SkipWithError("open failed");
        return;
    }
    Settings(points, hdrMode, nullptr, h);
    if (vnaReconfigure(h) != vnaNoError || !r.Open(kReplaySerial)) {
        state.SkipWithError("configure or libusb open failed");
        r.Close();
        vnaCloseDevice(h);
        return;
    }
    SweepArrays out(points);
    std::vector<double> sweepMs, emuMs, wallRatio, cpuRatio;
    bool swap = false;
    for (auto _ : state) {
        double wall[2] = {}, cpu[2] = {};
        for (int k = 0; k < 2; ++k) {
            const bool library = (k == 0) != swap;
            const double w0 = WallMs(), c0 = ProcessCpuMs();
            if (library) {
                if (out.Sweep(h) != vnaNoError) {
                    state.SkipWithError("sweep failed");
                    break;
                }
            } else {
                r.RunOnWorker();
            }
            wall[library ? 0 : 1] = WallMs() - w0;
            cpu[library ? 0 : 1] = ProcessCpuMs() - c0;
        }
        if (state.error_occurred())
            break;
        swap = !swap;
        sweepMs.push_back(wall[0]);
        emuMs.push_back(wall[1]);
        wallRatio.push_back(wall[0] / wall[1]);
        cpuRatio.push_back(cpu[0] / cpu[1]);
    }
    state.counters["sweep_ms"] = Median(sweepMs);
    state.counters["emu_ms"] = Median(emuMs);
    state.counters["overhead_pct"] = 100.0 * (Median(wallRatio) - 1.0);
    state.counters["cpu_overhead_pct"] = 100.0 * (Median(cpuRatio) - 1.0);
    r.Close();
    vnaCloseDevice(h);
}

void BM_Configure(benchmark::State& state)
{
    if (!ResetEmulator()) {
        state.SkipWithError("the KV7100 emulator is not loaded (LD_LIBRARY_PATH)");
        return;
    }
    int h = -1;
    if (vnaOpenDevice(&h) != vnaNoError) {
        state.SkipWithError("open failed");
        return;
    }
    Settings(int(state.range(0)), int(state.range(1)), nullptr, h);
    // Peak resident memory from here on.
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = MemoryKB("VmRSS:");
    for (auto _ : state) {
        if (vnaReconfigure(h) != vnaNoError) {
            state.SkipWithError("configure failed");
            break;
        }
    }
    state.counters["peak_MB"] = double(MemoryKB("VmHWM:") - before) / 1024.0;
    vnaCloseDevice(h);
}

void SweepArgs(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"points", "hdr"});
    for (int points : {1601, 64001})
        for (int hdr : {0, 1, 2})
            b->Args({points, hdr});
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

} // namespace

BENCHMARK(BM_Configure)->Args({64001, 2})->ArgNames({"points", "hdr"})->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetSweep)->Apply(SweepArgs);
BENCHMARK(BM_EmulatorAlone)->Apply(SweepArgs);
BENCHMARK(BM_Paired)->Apply(SweepArgs);
