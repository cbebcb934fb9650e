// The program's device object against the emulated instrument, through the
// real libsweepcore.so.1.
#include "vna_device.h"

#include <QVector>

#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "device_test_support.h"
#include "kvemu_client.h"
#include "sweepcore.h"
#include "touchstone.h"

namespace {

using cd = std::complex<double>;
using kvemu::Get;
using namespace devtest;

// The emulator numbers its instruments from 0 in the order of the configured list, so kSerial1 is
// device 0 and kSerial2 is device 1 in every Get call that follows the default Config().
constexpr int kSerial1 = 10000001;
constexpr int kSerial2 = 10000002;
// The modes are doubles so that they fit the table column in ConnectingTable, where NaN marks a
// row that opens nothing.
constexpr double kModeActive = 0x00;
constexpr double kModeIdle = 0x0A;
// A wait on the emulated instrument fails only after this long: it stops a
// hang, it does not time anything.
constexpr auto kHangGuard = std::chrono::minutes(4);

struct DemoFile {
    QVector<double> freqs;
    SParameters data;
};

// Loads the file once, on the first call, and hands the same object to every later caller. A load
// failure is reported only in the test that happens to call first; later tests then see whatever
// was read, and FileValue reports the missing frequencies.
const DemoFile& KnownDevice()
{
    static const DemoFile file = [] {
        DemoFile f;
        QString error;
        EXPECT_TRUE(LoadS2PFile(QStringLiteral(TB_DEMO_S2P), false, f.freqs, f.data, error)) << error.toStdString();
        return f;
    }();
    return file;
}

// The file's value at one of its own frequencies.
cd FileValue(const CplxVector& v, double hz)
{
    // The lookup compares doubles exactly, so hz must be a grid point of the file, not merely
    // close to one. The function returns a value, so it cannot use ASSERT: a miss is recorded by
    // EXPECT_GE and a zero is returned to avoid indexing with -1.
    const DemoFile& f = KnownDevice();
    const int i = f.freqs.indexOf(hz);
    EXPECT_GE(i, 0) << hz;
    return i >= 0 ? v[i] : cd();
}

// One or two instruments, ideal test set without noise, instant clock.
class VNADeviceTest : public kvemu::EmulatorTest {
protected:
    std::string Config() const override
    {
        return "KV7100_EMU_DEVICES=" + Devices() + "\nKV7100_EMU_ERRORS=ideal\nKV7100_EMU_NOISE=0\n";
    }
    // Virtual, so a derived fixture can change the set of instruments and keep the ideal,
    // noise-free settings.
    virtual std::string Devices() const { return std::to_string(kSerial1) + ";" + std::to_string(kSerial2); }

    void TearDown() override
    {
        // Handles are small integers below VNA_MAX_HANDLES, so trying each one closes whatever a
        // test left open after an early ASSERT. Results are ignored because most numbers are
        // normally not open. This has to come before the base class takes the emulator down.
        for (int h = 0; h < VNA_MAX_HANDLES; ++h)
            vnaCloseDevice(h);
        kvemu::EmulatorTest::TearDown();
    }

    // The demo file's filter between the ports.
    static void ConnectKnownDevice()
    {
        // ASSERT here returns only from this helper. The calling test goes on, and its own
        // comparisons with the file then fail as well.
        ASSERT_EQ(kvemu::Connect(-1, std::string("between = ") + TB_DEMO_S2P), 0);
    }

    // The steps logged by device 0 while f runs.
    template <typename F>
    static std::vector<kvemu_step> StepsOf(F&& f)
    {
        return kvemu::StepsDuring(0, std::forward<F>(f));
    }
};

// ---- Connecting -------------------------------------------------------------------

TEST_F(VNADeviceTest, ConnectingTable)
{
    // Each action is one way to open or close. The rows also fix a difference in mode: Connect()
    // without a serial leaves the instrument idle, while Connect(serial) and ConnectWithHandle
    // leave it active.
    enum Action { Open, OpenSerial2, OpenAbsentSerial, WithHandle, OpenNone, OpenTwice, DisconnectTwice };
    const struct {
        const char* name;
        Action action;
        const char* devices;
        bool result;
        bool connected;
        // The column has two jobs: a number is the expected mode, and NaN sends the row to the
        // checks for a failed open.
        double mode;      // of the instrument used; NaN: nothing opened
        int device;       // the emulated instrument that was to be opened
    } rows[] = {
        {"Connect()", Open, "10000001;10000002", true, true, kModeIdle, 0},
        {"Connect(serial) present", OpenSerial2, "10000001;10000002", true, true, kModeActive, 1},
        {"Connect(serial) absent", OpenAbsentSerial, "10000001;10000002", false, false, NAN, 0},
        {"ConnectWithHandle", WithHandle, "10000001", true, true, kModeActive, 0},
        {"no instrument", OpenNone, "", false, false, NAN, 0},
        {"already connected", OpenTwice, "10000001;10000002", true, true, kModeIdle, 0},
        {"Disconnect twice", DisconnectTwice, "10000001", true, false, kModeIdle, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Every row restarts the emulator with its own list of instruments, so handles, mode and
        // set-point cannot carry over from the row before.
        const std::string config = std::string("KV7100_EMU_SPEED=0\nKV7100_EMU_STRICT=1\nKV7100_EMU_DEVICES=")
                                   + row.devices + "\n";
        ASSERT_EQ(emu->reset(config.c_str()), 0) << emu->last_error();

        VNADevice d;
        bool result = false;
        switch (row.action) {
        case Open:
        case OpenNone:
            result = d.Connect();
            break;
        case OpenSerial2:
            result = d.Connect(kSerial2);
            break;
        case OpenAbsentSerial:
            // This serial is in no row's list. Instrument 0 is present and must stay unopened,
            // which shows that the call does not fall back to another one.
            result = d.Connect(12345678);
            break;
        case WithHandle: {
            // The handle is opened directly through the library, and the device object must adopt
            // that same number instead of opening another.
            int h = -1;
            ASSERT_EQ(vnaOpenDevice(&h), vnaNoError);
            result = d.ConnectWithHandle(h);
            EXPECT_EQ(d.Handle(), h);
            break;
        }
        case OpenTwice:
            ASSERT_TRUE(d.Connect());
            // The second call names a different serial, yet it is expected to return true and keep
            // the first instrument. Device 0 stays idle, as Connect() left it, and device 1 gets
            // no handle.
            result = d.Connect(kSerial2);
            EXPECT_EQ(Get(1, "open_handles"), 0) << "no second open";
            break;
        case DisconnectTwice:
            ASSERT_TRUE(d.Connect());
            EXPECT_TRUE(d.Disconnect());
            // The row's result is that of the second call: disconnecting when nothing is connected
            // still counts as success.
            result = d.Disconnect();
            break;
        }
        EXPECT_EQ(result, row.result);
        EXPECT_EQ(d.Connected(), row.connected);
        EXPECT_FALSE(d.IsDemoMode());
        // NaN compares unequal to everything, itself included, so the row has to be recognised
        // with isnan before any EXPECT_EQ on the mode.
        if (std::isnan(row.mode)) {
            EXPECT_EQ(d.Handle(), -1) << "a failed open leaves the handle unchanged";
            // With an empty list there is no emulated instrument to ask, so these two checks apply
            // only to the absent serial. A set-point of -1 shows that none was sent; a successful
            // open makes it 50.
            if (std::strlen(row.devices) > 0) {
                EXPECT_EQ(Get(row.device, "open_handles"), 0);
                EXPECT_EQ(Get(row.device, "setpoint"), -1);
            }
        } else {
            // These values are read from the emulator and not from the device object, so they can
            // also be checked after a disconnect: mode and set-point stay as last set, and only
            // the handle count drops to 0.
            EXPECT_EQ(Get(row.device, "mode"), row.mode);
            EXPECT_EQ(Get(row.device, "setpoint"), 50.0);
            EXPECT_EQ(Get(row.device, "open_handles"), row.connected ? 1 : 0);
        }
        if (row.action == DisconnectTwice) {
            EXPECT_EQ(VNADevice::GetDeviceList(), std::vector<int>{kSerial1}) << "listed again";
        }
        // Close everything before the next row resets the emulator. The loop also catches handles
        // that the device object no longer knows about.
        d.Disconnect();
        for (int h = 0; h < VNA_MAX_HANDLES; ++h)
            vnaCloseDevice(h);
    }
}

TEST_F(VNADeviceTest, DisconnectLeavesTheInstrumentIdleAndClosed)
{
    VNADevice d;
    ASSERT_TRUE(d.Connect(kSerial1));
    EXPECT_EQ(Get(0, "mode"), kModeActive);
    // Being listed depends on being closed: kSerial1 vanishes from the list while d holds it and
    // returns, ahead of kSerial2, after Disconnect.
    EXPECT_EQ(VNADevice::GetDeviceList(), std::vector<int>{kSerial2}) << "an open instrument is not listed";
    EXPECT_TRUE(d.Disconnect());
    EXPECT_FALSE(d.Connected());
    EXPECT_EQ(d.Handle(), -1);
    EXPECT_EQ(Get(0, "mode"), kModeIdle);
    EXPECT_EQ(Get(0, "open_handles"), 0);
    EXPECT_EQ(VNADevice::GetDeviceList(), (std::vector<int>{kSerial1, kSerial2}));
}

TEST_F(VNADeviceTest, DeviceListHoldsAtMostEight)
{
    // The counts cover an empty list, a normal one and one above the limit. With 9 instruments,
    // 20000001 to 20000009, the first eight are expected in their configured order and 20000009 is
    // dropped.
    for (int count : {0, 2, 9}) {
        SCOPED_TRACE(count);
        std::string list;
        std::vector<int> expected;
        for (int i = 1; i <= count; ++i) {
            list += (i > 1 ? ";" : "") + std::to_string(20000000 + i);
            if (i <= 8)
                expected.push_back(20000000 + i);
        }
        const std::string config = "KV7100_EMU_SPEED=0\nKV7100_EMU_STRICT=1\nKV7100_EMU_DEVICES=" + list + "\n";
        ASSERT_EQ(emu->reset(config.c_str()), 0) << emu->last_error();
        EXPECT_EQ(VNADevice::GetDeviceList(), expected);
    }
}

// ---- Identity and diagnostics ----------------------------------------------------

TEST_F(VNADeviceTest, IdentityAndDiagnosticsTable)
{
    // The same calls run in all three states, because they differ in what they do with their
    // output arguments: left alone when not connected, zeroed in demo mode, and read from the
    // instrument when emulated.
    enum State { NotConnected, Demo, Emulated };
    const struct {
        const char* name;
        State state;
        int serial;
        int firmware;
    } rows[] = {
        {"not connected", NotConnected, 0, 0},
        {"demo", Demo, 20000001, 3},
        {"emulated", Emulated, kSerial1, 0x0107},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        VNADevice d;
        if (row.state == Demo) {
            ASSERT_TRUE(d.ConnectDemo());
        }
        if (row.state == Emulated) {
            ASSERT_TRUE(d.Connect());
            // The temperature is negative to catch a lost sign, and -12.5 is exact in binary, so
            // it can be compared with EXPECT_EQ.
            ASSERT_EQ(emu->set(0, "temperature", -12.5), 0);
            ASSERT_EQ(emu->set(0, "power", 9.0), 0);
        }
        // The number of library commands so far. In the two states without an instrument it must
        // not have moved after the getters and setters below.
        const double commands = Get(0, "commands");

        EXPECT_EQ(d.GetDeviceName(), "KV7100");
        EXPECT_EQ(d.GetSerialNumber(), row.serial);
        EXPECT_EQ(d.GetFirmwareVersion(), row.firmware);
        EXPECT_EQ(GetSCPIDeviceString(d.GetSerialNumber()), QString::number(row.serial));

        // Start values that no state is expected to produce, so an argument that was not written
        // can be told from one that was set to zero.
        double watts = -1, degC = -1, fan = -1;
        unsigned seconds = 99;
        d.GetDiagnostics(watts, degC, fan, seconds);
        switch (row.state) {
        case NotConnected:
            EXPECT_EQ(watts, -1);
            EXPECT_EQ(degC, -1);
            EXPECT_EQ(fan, -1);
            EXPECT_EQ(seconds, 99u);
            break;
        case Demo:
            EXPECT_EQ(watts, 0);
            EXPECT_EQ(degC, 0);
            EXPECT_EQ(fan, 0);
            EXPECT_EQ(seconds, 0u);
            break;
        case Emulated:
            EXPECT_NEAR(watts, 9.0, 0.01);
            EXPECT_EQ(degC, -12.5) << "negative temperatures come through";
            EXPECT_GE(fan, 0);
            EXPECT_LE(fan, 100);
            break;
        }
        // Unlike GetDiagnostics, which leaves its arguments alone, GetTemp has to return something
        // when not connected, and that is 0.
        EXPECT_EQ(d.GetTemp(), row.state == Emulated ? -12.5 : 0.0);

        // Fan and set-point: false unconnected, true in demo mode with nothing
        // sent, true with the instrument's state changed.
        EXPECT_EQ(d.SetFanSpeed(100), row.state != NotConnected);
        EXPECT_EQ(d.SetTempThreshold(45), row.state != NotConnected);
        if (row.state == Emulated) {
            // A speed of 100 reaches the instrument as 31 and a speed of 0 as 0, so the value is
            // rescaled on the way.
            EXPECT_EQ(Get(0, "fan"), 31);
            EXPECT_EQ(Get(0, "setpoint"), 45);
            EXPECT_TRUE(d.SetFanSpeed(0));
            EXPECT_EQ(Get(0, "fan"), 0);
        } else {
            EXPECT_EQ(Get(0, "commands"), commands) << "no library call";
        }

        // Factory calibration on blank flash.
        bool present = true;
        // The start values are again markers. On blank flash the call itself succeeds and sets
        // present to false but does not touch date; without an instrument it returns false and
        // present keeps its true.
        unsigned long date = 7;
        EXPECT_EQ(d.GetFactoryCalDate(present, date), row.state == Emulated);
        EXPECT_EQ(present, row.state != Emulated) << "written only by a library call";
        EXPECT_EQ(date, 7u);
        EXPECT_FALSE(d.HasFactoryCalOnFlash());
        std::vector<uint8_t> buffer(4096, 0x55);
        EXPECT_FALSE(d.ReadFactoryCal(buffer));
        d.Disconnect();
    }
}

TEST_F(VNADeviceTest, FactoryCalibrationReadsAStoredBlob)
{
    VNADevice d;
    ASSERT_TRUE(d.Connect());
    // date, hash length, payload length, hash, payload.
    const uint64_t stamp = 1700000000;
    // The header is 8 + 4 + 4 = 16 bytes, so the whole blob is 16 + 32 + 300 = 348 bytes. The two
    // buffer sizes further down are chosen around that number.
    const uint32_t hashLength = 32, payloadLength = 300;
    std::vector<unsigned char> blob(16 + hashLength + payloadLength);
    std::memcpy(blob.data(), &stamp, 8);
    std::memcpy(blob.data() + 8, &hashLength, 4);
    std::memcpy(blob.data() + 12, &payloadLength, 4);
    // Filling starts after the header so that the date and lengths survive. Multiplying by 7 gives
    // neighbouring bytes different values, so data read back at a wrong offset would not compare
    // equal.
    for (size_t i = 16; i < blob.size(); ++i)
        blob[i] = static_cast<unsigned char>(i * 7);
    ASSERT_EQ(vnaFactoryCalWriteData(d.Handle(), blob), vnaNoError);

    bool present = false;
    unsigned long date = 0;
    EXPECT_TRUE(d.GetFactoryCalDate(present, date));
    EXPECT_TRUE(present);
    EXPECT_EQ(date, stamp);
    EXPECT_TRUE(d.HasFactoryCalOnFlash());
    // 512 bytes hold the 348 byte blob with room to spare, and only those 348 are compared. The
    // 256 byte buffer below is too small, and the read must then return false.
    std::vector<uint8_t> buffer(512);
    EXPECT_TRUE(d.ReadFactoryCal(buffer));
    EXPECT_TRUE(std::equal(blob.begin(), blob.end(), buffer.begin()));
    std::vector<uint8_t> tooShort(256);
    EXPECT_FALSE(d.ReadFactoryCal(tooShort));
}

// ---- Configure --------------------------------------------------------------------

TEST_F(VNADeviceTest, ConfigureTableThroughTheStepLog)
{
    VNADevice d;
    ASSERT_TRUE(d.Connect());
    // Each row gives the switches passed to Configure and what the emulator must then log: the
    // number of steps at each point and the attenuation of the normal ones. Low power shows as 30
    // dB, and RF off as 31 dB.
    const struct {
        const char* name;
        bool port1, port2, hdr, hdr4, rfOn, dodge;
        VNAPowerConfig power;
        double manualAtten;
        int stepsPerPoint;
        double atten;  // of the normal steps; NaN: only compared between rows
    } rows[] = {
        {"port 1", true, false, false, false, true, false, VNAPowerConfigHigh, 0, 1, 0},
        {"port 2", false, true, false, false, true, false, VNAPowerConfigHigh, 0, 1, 0},
        {"both ports", true, true, false, false, true, false, VNAPowerConfigHigh, 0, 1, 0},
        {"low power", true, true, false, false, true, false, VNAPowerConfigLow, 0, 1, 30},
        {"manual attenuation truncated", true, false, false, false, true, false, VNAPowerConfigManualAtten,
         12.9, 1, 12},
        {"hdr", true, true, true, false, true, false, VNAPowerConfigHigh, 0, 2, 0},
        // Four steps need hdr too; hdr4 alone still leaves the SOLR path.
        {"hdr4 alone", true, true, false, true, true, false, VNAPowerConfigHigh, 0, 1, 0},
        {"hdr and hdr4", true, false, true, true, true, false, VNAPowerConfigHigh, 0, 4, 0},
        {"spur dodge", true, true, false, false, true, true, VNAPowerConfigHigh, 0, 1, 0},
        {"RF off", true, true, false, false, false, false, VNAPowerConfigHigh, 0, 1, 31},
    };
    const int points = 3;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        VNAStimulus stim = Stim(1e9, 2e9, points);
        stim.PowerConfig = row.power;
        stim.ManualAtten = row.manualAtten;
        // An ASSERT in the lambda leaves only the lambda. If Configure fails, no sweep runs, and
        // the check of the step count below stops the test.
        const auto steps = StepsOf([&] {
            ASSERT_TRUE(d.Configure(stim, row.rfOn, row.port1, row.port2, row.hdr, row.hdr4, row.dodge));
            d.GetSweep();
        });
        const int ports = int(row.port1) + int(row.port2);
        // For example, hdr on both ports gives 3 points x 2 ports x 2 steps = 12, and hdr with
        // hdr4 on one port gives 3 x 1 x 4 = 12.
        ASSERT_EQ(int(steps.size()), points * ports * row.stepsPerPoint);
        const bool solr = !(row.hdr || row.hdr4);
        for (size_t i = 0; i < steps.size(); ++i) {
            const kvemu_step& s = steps[i];
            SCOPED_TRACE(i);
            EXPECT_EQ(s.problems, 0);
            // The forward pass is finished before the reverse pass starts. In the hdr row steps 0
            // to 5 drive port 1 and steps 6 to 11 drive port 2; with port 1 off, every step
            // belongs to the reverse pass.
            const bool forward = row.port1 && int(i) < points * row.stepsPerPoint;
            EXPECT_EQ(s.port, forward ? 0 : 1);
            // Integer division turns the step into a point, and the remainder restarts the grid
            // for the second pass. In the hdr row step 9 gives 9 / 2 = 4, 4 % 3 = 1, so 1.5 GHz.
            EXPECT_DOUBLE_EQ(s.rf, 1e9 + 0.5e9 * double(i / size_t(row.stepsPerPoint) % points));
            EXPECT_EQ(s.rf_on, row.rfOn);
            EXPECT_EQ(s.dodge, row.dodge);
            EXPECT_EQ(s.solr_path, solr);
            // Normal steps first; hdr4's third and fourth steps are its 30 dB pair.
            const int k = int(i % size_t(row.stepsPerPoint));
            // Within a point the odd steps use high gain. With four steps the order is low and
            // high gain at the row's attenuation, then low and high gain at 30 dB.
            EXPECT_EQ(s.high_gain, row.stepsPerPoint > 1 && k % 2 == 1);
            EXPECT_EQ(s.attenuation, k < 2 ? row.atten : 30.0);
        }
        EXPECT_EQ(d.Port1Enabled(), row.port1);
        EXPECT_EQ(d.Port2Enabled(), row.port2);
    }
}

TEST_F(VNADeviceTest, ManualLevelUsesTheLevelCall)
{
    VNADevice d;
    ASSERT_TRUE(d.Connect());
    // The level call sets a level-dependent attenuation: 20 dB less level is
    // 20 dB more attenuation wherever neither end is clamped.
    double atten[2] = {};
    const double levels[2] = {-5.0, -25.0};
    for (int i = 0; i < 2; ++i) {
        VNAStimulus stim = Stim(1e9, 1e9, 1);
        // ManualAtten is set too, as a decoy: if it were used in this mode, both sweeps would show
        // the same attenuation and the difference would be 0 instead of 20.
        stim.PowerConfig = VNAPowerConfigManualPower;
        stim.ManualPower = levels[i];
        stim.ManualAtten = 3;
        const auto steps = StepsOf([&] {
            d.Configure(stim, true, true, false, false, false, false);
            d.GetSweep();
        });
        // The lambda does not check what Configure returns; exactly one logged step, for one point
        // on one port, shows that the sweep took place.
        ASSERT_EQ(steps.size(), 1u);
        atten[i] = steps[0].attenuation;
    }
    EXPECT_EQ(atten[1] - atten[0], 20.0) << atten[0] << " " << atten[1];
}

TEST_F(VNADeviceTest, SegmentStimulusSweepsItsLinearGridAndKeepsItsSegments)
{
    VNADevice d;
    ASSERT_TRUE(d.Connect());
    VNAStimulus stim = Stim(1e9, 3e9, 5);
    stim.SweepType = VNASweepTypeSegment;
    // The segment differs from the main grid in start, stop and number of points, so the log shows
    // plainly which one was swept: 5 steps from 1 to 3 GHz, not 7 steps from 1.2 to 1.4 GHz.
    VNASweepSegment seg;
    seg.StartFreq = 1.2e9;
    seg.StopFreq = 1.4e9;
    seg.Points = 7;
    stim.Segments = {seg};
    const auto steps = StepsOf([&] {
        ASSERT_TRUE(d.Configure(stim, true, true, false, false, false, false));
        d.GetSweep();
    });
    ASSERT_EQ(steps.size(), 5u);
    for (size_t i = 0; i < steps.size(); ++i)
        EXPECT_DOUBLE_EQ(steps[i].rf, 1e9 + 0.5e9 * double(i));
    // The stimulus is kept as given, although the sweep did not follow the segments, so a caller
    // can still read its sweep type and segments back.
    EXPECT_EQ(d.Stimulus().SweepType, VNASweepTypeSegment);
    ASSERT_EQ(d.Stimulus().Segments.size(), 1);
    EXPECT_EQ(d.Stimulus().Segments[0].StartFreq, 1.2e9);
    EXPECT_EQ(d.Stimulus().Segments[0].Points, 7);
}

TEST_F(VNADeviceTest, NotConnectedConfiguresNothing)
{
    VNADevice d;
    EXPECT_FALSE(d.Configure(Stim(1e9, 2e9, 3), true, true, true, false, false, false));
    EXPECT_FALSE(d.ConfigureRecievers(Stim(1e9, 2e9, 3), 0));
    // Instruments are present but none was opened. Both calls must refuse before they reach the
    // library.
    EXPECT_EQ(Get(0, "commands"), 0);
}

// ---- ConfigureRecievers ------------------------------------------------------------

TEST_F(VNADeviceTest, ReceiversOfTheDrivenPort)
{
    ConnectKnownDevice();
    VNADevice d;
    ASSERT_TRUE(d.Connect());
    // These are the three points of the 26 to 28 GHz sweep. They must also be grid points of the
    // demo file, because FileValue needs an exact match.
    const double freqs[] = {26e9, 27e9, 28e9};
    const DemoFile& f = KnownDevice();
    for (int port : {0, 1}) {
        for (bool rfOn : {true, false}) {
            SCOPED_TRACE("port " + std::to_string(port + 1) + (rfOn ? ", RF on" : ", RF off"));
            // The last Configure sets RF and spur dodge, and hdr4.
            ASSERT_TRUE(d.Configure(Stim(26e9, 28e9, 3), rfOn, true, true, false, true, true));
            ASSERT_TRUE(d.ConfigureRecievers(Stim(26e9, 28e9, 3), port));
            // ConfigureRecievers replaces the earlier choice of ports: both were enabled by
            // Configure, and only the driven one remains.
            EXPECT_EQ(d.Port1Enabled(), port == 0);
            EXPECT_EQ(d.Port2Enabled(), port == 1);
            SParametersRaw raw = Sentinels(3);
            const auto steps = StepsOf([&] { d.GetRecievers(raw); });
            ASSERT_EQ(steps.size(), 3u) << "one step per point: no HDR steps";
            for (const kvemu_step& s : steps) {
                EXPECT_EQ(s.port, port);
                EXPECT_FALSE(s.high_gain);
                EXPECT_EQ(s.rf_on, rfOn);
                EXPECT_TRUE(s.dodge);
                EXPECT_EQ(s.problems, 0);
            }
            EXPECT_EQ(raw.fwdPos, 0);
            for (const CplxVector* v : {&raw.S11HDR, &raw.S21HDR, &raw.S12HDR, &raw.S22HDR, &raw.a1Fwd, &raw.b2Rev})
                EXPECT_TRUE(AllSentinel(*v)) << "outputs 5 to 16 untouched";
            // Without RF there is no incident wave to divide by, so the ratios below would mean
            // nothing.
            if (!rfOn)
                continue;
            // a1, b1, b2, a2 in outputs 1 to 4.
            const CplxVector& a1 = raw.S11;
            const CplxVector& b1 = raw.S21;
            const CplxVector& b2 = raw.S12;
            const CplxVector& a2 = raw.S22;
            for (int i = 0; i < 3; ++i) {
                SCOPED_TRACE(i);
                const double hz = freqs[i];
                if (port == 0) {
                    // The incident wave at the port that is not driven must be below 1e-4 of the
                    // driven one. Only then are the plain ratios S-parameters: b1/a1 and b2/a1 for
                    // port 1, b1/a2 and b2/a2 for port 2.
                    EXPECT_LT(std::abs(a2[i]), 1e-4 * std::abs(a1[i]));
                    EXPECT_NEAR(std::abs(b1[i] / a1[i] - FileValue(f.data.S11, hz)), 0, 1e-4);
                    EXPECT_NEAR(std::abs(b2[i] / a1[i] - FileValue(f.data.S21, hz)), 0, 1e-4);
                } else {
                    EXPECT_LT(std::abs(a1[i]), 1e-4 * std::abs(a2[i]));
                    EXPECT_NEAR(std::abs(b1[i] / a2[i] - FileValue(f.data.S12, hz)), 0, 1e-4);
                    EXPECT_NEAR(std::abs(b2[i] / a2[i] - FileValue(f.data.S22, hz)), 0, 1e-4);
                }
            }
        }
    }
}

TEST_F(VNADeviceTest, NetworkSweepAfterReceiversNeedsConfigure)
{
    ConnectKnownDevice();
    VNADevice d;
    ASSERT_TRUE(d.Connect());
    const cd s11 = FileValue(KnownDevice().data.S11, 27e9);
    ASSERT_TRUE(d.ConfigureRecievers(Stim(27e9, 27e9, 1), 0));
    SParametersRaw raw;
    // The set has no points here, and the call must neither resize it nor write to it.
    d.GetRecievers(raw);  // an empty set is not written
    EXPECT_EQ(raw.Size(), 0);
    raw = d.GetSweep();
    // GetSweep does not restore the network setup by itself. S11 differs clearly from the file
    // until Configure is called again, after which it agrees within 1e-4.
    EXPECT_GT(std::abs(raw.S11[0] - s11), 1e-2) << "still raw receivers: a1, not S11";
    ASSERT_TRUE(d.Configure(Stim(27e9, 27e9, 1), true, true, true, false, false, false));
    raw = d.GetSweep();
    EXPECT_NEAR(std::abs(raw.S11[0] - s11), 0, 1e-4);
}

// ---- Outputs ------------------------------------------------------------------------

TEST_F(VNADeviceTest, SweepsFillTheDrivenPortsOnly)
{
    VNADevice d;
    ASSERT_TRUE(d.Connect());
    const int n = 4;
    for (bool blocking : {true, false}) {
        // The number is a bit mask: bit 0 is port 1 and bit 1 is port 2, so 1, 2 and 3 stand for
        // port 1, port 2 and both.
        for (int ports = 1; ports <= 3; ++ports) {
            const bool p1 = ports & 1, p2 = ports & 2;
            SCOPED_TRACE(std::string(blocking ? "blocking" : "incremental") + ", ports " + std::to_string(ports));
            ASSERT_TRUE(d.Configure(Stim(1e9, 4e9, n), true, p1, p2, true, false, false));
            SParametersRaw raw = Sentinels(n);
            if (blocking) {
                d.GetSweep(raw);
                // After a blocking sweep both counters read n, also for a port that was not
                // driven.
                EXPECT_EQ(raw.fwdPos, n);
                EXPECT_EQ(raw.revPos, n);
            } else {
                d.StartSweep(raw);
                d.FinishSweep();
            }
            // A pass that does not run must leave its vectors exactly as they were, so old data of
            // the other port survives a one-port sweep.
            for (const CplxVector* v : {&raw.S11, &raw.S21, &raw.S11HDR, &raw.S21HDR})
                EXPECT_TRUE(p1 ? NoneSentinel(*v) : AllSentinel(*v));
            for (const CplxVector* v : {&raw.S12, &raw.S22, &raw.S12HDR, &raw.S22HDR})
                EXPECT_TRUE(p2 ? NoneSentinel(*v) : AllSentinel(*v));
            EXPECT_TRUE(NoneSentinel(p1 ? raw.a1Fwd : raw.a2Rev)) << "receivers are always passed";
        }
    }
}

TEST_F(VNADeviceTest, ShortVectorsAreNotWritten)
{
    VNADevice d;
    ASSERT_TRUE(d.Connect());
    ASSERT_TRUE(d.Configure(Stim(1e9, 4e9, 8), true, true, true, false, false, false));
    SParametersRaw raw = Sentinels(8);
    // One vector has 3 elements for an 8 point sweep. It must be skipped as a whole, neither grown
    // nor filled for its first 3 points, while the full-length vectors are still written.
    raw.S21 = CplxVector(3, kSentinel);
    d.StartSweep(raw);
    d.FinishSweep();
    EXPECT_TRUE(AllSentinel(raw.S21));
    EXPECT_EQ(raw.S21.size(), 3);
    EXPECT_TRUE(NoneSentinel(raw.S11));
}

// Incremental sweeps on an instrument that takes real time.
class VNADeviceRealTimeTest : public VNADeviceTest {
protected:
    void SetUp() override
    {
        // The base SetUp has to come first because it provides emu. Only then can the instant
        // clock be replaced by one on which a sweep lasts long enough to be polled.
        VNADeviceTest::SetUp();
        ASSERT_EQ(emu->set(-1, "speed", 1), 0);
    }

    // Polls until the sweep is complete; every update goes to seen.
    struct Update {
        int fwd, rev;
        double percent;
    };
    static std::vector<Update> PollToEnd(VNADevice& d)
    {
        std::vector<Update> seen;
        const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
        for (;;) {
            // The -1 values show up an update that wrote nothing: a percent of -1 fails the check
            // that progress never falls below its starting value of 0.
            Update u{-1, -1, -1};
            d.GetSweepUpdate(u.fwd, u.rev, u.percent);
            seen.push_back(u);
            // Reaching the deadline ends the loop without a failure of its own. A caller that
            // needs a complete sweep must check the last entry for 100 percent.
            if (u.percent >= 100.0 || std::chrono::steady_clock::now() > deadline)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Reaching 100 percent is not the end of the sequence: FinishSweep still has to be called
        // before the caller uses the data.
        d.FinishSweep();
        return seen;
    }
};

TEST_F(VNADeviceRealTimeTest, PolledSweepEndsEqualToABlockingOne)
{
    ConnectKnownDevice();
    VNADevice d;
    ASSERT_TRUE(d.Connect());
    ASSERT_TRUE(d.Configure(Stim(20e9, 30e9, 101, 10e3), true, true, true, true, false, false));
    SParametersRaw polled = Sentinels(101);
    d.StartSweep(polled);
    PollToEnd(d);
    // No second Configure, so both sweeps use the same settings, with hdr and hdr4 on. The ideal,
    // noise-free test set makes a tolerance of 1e-4 possible between two separate sweeps.
    const SParametersRaw blocking = d.GetSweep();
    for (VNATraceMeas m : {VNATraceMeasS11, VNATraceMeasS21, VNATraceMeasS12, VNATraceMeasS22}) {
        for (int i = 0; i < 101; ++i)
            ASSERT_NEAR(std::abs(polled.GetSParam(m)[i] - blocking.GetSParam(m)[i]), 0, 1e-4) << m << " " << i;
    }
}

TEST_F(VNADeviceRealTimeTest, ProgressNeverFallsAndTheUnsweptCounterIsComplete)
{
    VNADevice d;
    ASSERT_TRUE(d.Connect());
    const int n = 101;
    // Starts at 0 on purpose: a sweep with no port enabled must still reach 100 percent with both
    // counters at n, or a polling caller would never stop.
    for (int ports = 0; ports <= 3; ++ports) {
        const bool p1 = ports & 1, p2 = ports & 2;
        SCOPED_TRACE("ports " + std::to_string(ports));
        ASSERT_TRUE(d.Configure(Stim(1e9, 4e9, n, 10e3), true, p1, p2, false, false, false));
        SParametersRaw raw = Sentinels(n);
        d.StartSweep(raw);
        const auto seen = PollToEnd(d);
        double last = 0;
        for (const Update& u : seen) {
            EXPECT_GE(u.percent, last);
            last = u.percent;
            // The counter of a pass that is not run reads n from the very first poll, so code that
            // waits for both counters does not hang on a one-port sweep.
            if (!p1) {
                EXPECT_EQ(u.fwd, n);
            }
            if (!p2) {
                EXPECT_EQ(u.rev, n);
            }
        }
        EXPECT_EQ(seen.back().percent, 100.0);
        EXPECT_EQ(seen.back().fwd, n);
        EXPECT_EQ(seen.back().rev, n);
    }
}

// Starts an incremental two-port sweep of kLongSweepPoints that takes about
// four seconds per pass, so whatever a test does meanwhile happens mid-sweep.
constexpr int kLongSweepPoints = 401;
void StartLongSweep(VNADevice& d, SParametersRaw& raw)
{
    ASSERT_TRUE(d.Connect());
    ASSERT_TRUE(d.Configure(Stim(1e9, 4e9, kLongSweepPoints, 100), true, true, true, false, false, false));
    // Sized before the sweep starts, because vectors that are too short are not written. The set
    // belongs to the caller and must outlive the sweep, which goes on after this function returns.
    raw = Sentinels(kLongSweepPoints);
    d.StartSweep(raw);
}

TEST_F(VNADeviceRealTimeTest, AbortInMidSweepLeavesNothingInFlight)
{
    VNADevice d;
    SParametersRaw raw;
    StartLongSweep(d, raw);
    int fwd = 0, rev = 0;
    double percent = 0;
    const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    // Waits for the first forward point, so that the abort hits a sweep that is really running and
    // not one that has yet to begin.
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        d.GetSweepUpdate(fwd, rev, percent);
    } while (fwd == 0 && std::chrono::steady_clock::now() < deadline);
    d.AbortSweep();
    // With two ports the forward pass is the first half of the progress, so below 50 percent the
    // reverse pass has not started. The S22 check below relies on this.
    EXPECT_LT(percent, 50.0);
    // Asks the library directly, past the device object, so the answer does not depend on the
    // object's own record of the sweep.
    EXPECT_EQ(vnaGetSweepStatus(d.Handle(), &fwd, &rev), vnaSweepStateConflict) << "the sweep has ended";
    EXPECT_EQ(raw.S22.back(), kSentinel) << "the reverse pass never ran";
    EXPECT_EQ(Get(-1, "in_flight"), 0);
}

// ---- Concurrency ------------------------------------------------------------------------

TEST_F(VNADeviceTest, CopiesOnTwoThreadsShareTheHandleSafely)
{
    VNADevice d;
    ASSERT_TRUE(d.Connect());
    // The copy refers to the same open handle. Each thread uses its own object, so what is tested
    // is the sharing between copies, not two threads calling one object.
    VNADevice copy = d;
    std::atomic<bool> done{false};
    std::atomic<int> fanFailures{0};
    std::thread sweeper([&] {
        for (int i = 0; i < 20; ++i) {
            // The remainders vary hdr and hdr4 from sweep to sweep: both are on at i = 0, hdr
            // alone at 2, hdr4 alone at 3 and neither at 1. The setup thus keeps changing while
            // the other thread reads.
            d.Configure(Stim(1e9 + i * 1e8, 5e9, 11), true, true, i % 2 == 0, i % 3 == 0, false, false);
            d.GetSweep();
        }
        done = true;
    });
    int reads = 0;
    while (!done) {
        double watts = 0, degC = 0, fan = 0;
        unsigned seconds = 0;
        copy.GetDiagnostics(watts, degC, fan, seconds);
        // A fan command that met a running blocking sweep would be refused, so each false return
        // counts as a failure of the locking between the copies.
        if (!copy.SetFanSpeed(reads % 100))
            ++fanFailures;
        ++reads;
    }
    sweeper.join();
    // Guards against an empty success: if the sweeps had ended before the first read, the two
    // threads would never have overlapped.
    EXPECT_GT(reads, 0);
    EXPECT_EQ(fanFailures, 0) << "the fan is never set while the blocking sweep runs";
    EXPECT_EQ(copy.Handle(), d.Handle());
}

TEST_F(VNADeviceRealTimeTest, DiagnosticsDuringAnIncrementalSweepDoNotWaitForIt)
{
    VNADevice d;
    SParametersRaw raw;
    StartLongSweep(d, raw);
    double degC = 0;
    // The thread owns its copy of d, made while the sweep is running. It writes degC by reference,
    // which is read only after join.
    std::thread reader([&, copy = d]() { degC = copy.GetTemp(); });
    reader.join();
    int fwd = 0, rev = 0;
    double percent = 0;
    d.GetSweepUpdate(fwd, rev, percent);
    // Had GetTemp waited for the sweep, the progress would be 100 here. This check is what gives
    // the test its meaning, as the temperature alone would be right either way.
    EXPECT_LT(percent, 100.0) << "the sweep was still running";
    EXPECT_EQ(degC, 40.0);
    // raw is declared after d and is therefore destroyed first, so the sweep that fills it has to
    // be stopped before the test returns.
    d.AbortSweep();
}

} // namespace
