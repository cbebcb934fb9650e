// Sweep speed of libsweepcore.so.1 against the emulated instrument in
// instant mode, next to the emulator alone answering the same command stream
// with the same pipelining (four steps in flight over sixteen slots, each
// receive posted before its command) straight through the libusb API. The
// ratio of the two is the library's own cost per point; cpu_ms (the
// process's CPU time per sweep, the sweep thread included) gives the same
// ratio less disturbed by other work on the machine.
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
#include <ctime>
#include <vector>

#include "kvemu.h"
#include "sweepcore.h"
#include "vna_device.h"

namespace {

constexpr int kSerial = 10000001;

bool ResetEmulator()
{
    using ResetFn = int (*)(const char*);
    using ConnectFn = int (*)(int, const char*);
    auto reset = reinterpret_cast<ResetFn>(::dlsym(RTLD_DEFAULT, "kvemu_reset"));
    auto connect = reinterpret_cast<ConnectFn>(::dlsym(RTLD_DEFAULT, "kvemu_connect"));
    if (!reset || !connect)
        return false;
    return reset("KV7100_EMU_SPEED=0\nKV7100_EMU_NOISE=0\nKV7100_EMU_ERRORS=ideal\nKV7100_EMU_LOG_LIMIT=0\n"
                 "KV7100_EMU_DEVICES=10000001\n")
               == 0
           && connect(0, "between = thru") == 0;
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
    std::vector<std::vector<std::complex<double>>> out(16, std::vector<std::complex<double>>(size_t(points)));
    std::complex<double>* p[16];
    for (int i = 0; i < 16; ++i)
        p[i] = out[size_t(i)].data();
    const double cpu0 = ProcessCpuMs();
    for (auto _ : state) {
        if (vnaGetSweep(h, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9], p[10], p[11], p[12], p[13],
                        p[14], p[15])
            != vnaNoError) {
            state.SkipWithError("sweep failed");
            break;
        }
        benchmark::DoNotOptimize(out[0].data());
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

    bool Open()
    {
        libusb_device** list = nullptr;
        const ssize_t n = libusb_get_device_list(nullptr, &list);
        if (n > 0 && libusb_open(list[0], &handle) != 0)
            handle = nullptr;
        libusb_free_device_list(list, 1);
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

    void Run()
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
};

void BM_EmulatorAlone(benchmark::State& state)
{
    if (!ResetEmulator()) {
        state.SkipWithError("the KV7100 emulator is not loaded (LD_LIBRARY_PATH)");
        return;
    }
    const int points = int(state.range(0));
    Replay r;
    {
        // The library's own plan, built by its internals on a link of their own.
        auto* link = new DeviceInterface;
        if (link->Connect(kSerial) != vnaNoError) {
            delete link;
            state.SkipWithError("open failed");
            return;
        }
        VNADevice device(link);
        device.Initialize();
        Settings(points, int(state.range(1)), &device, -1);
        if (device.Configure() != vnaNoError) {
            state.SkipWithError("configure failed");
            return;
        }
        const VNASweepState& plan = device.SweepState();
        r.steps = plan.commands.GetCommandCount();
        r.blockBytes = plan.blocksPerStep * 512;
        r.commands.resize(size_t(r.steps) * CMD_BYTES);
        for (int i = 0; i < r.steps; ++i)
            PackCommandBytes(plan.commands.GetCommand(i), r.commands.data() + size_t(i) * CMD_BYTES);
    }
    if (!r.Open()) {
        state.SkipWithError("libusb open failed");
        r.Close();
        return;
    }
    const double cpu0 = ProcessCpuMs();
    for (auto _ : state)
        r.Run();
    state.counters["cpu_ms"] = (ProcessCpuMs() - cpu0) / double(std::max<int64_t>(1, int64_t(state.iterations())));
    state.SetItemsProcessed(int64_t(state.iterations()) * points);
    r.Close();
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
