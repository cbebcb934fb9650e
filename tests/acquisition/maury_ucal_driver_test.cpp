// The module driver against the module's emulator on a pseudo-terminal,
// reached through the port seam.
#include "maury_ucal.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <functional>

#include <gtest/gtest.h>

#include "ucal_emulator.h"

namespace {

using Cplx = std::complex<double>;
// Environment variable holding the port path that the driver uses. It belongs to the whole
// process, so a test that sets it has to unset it again.
constexpr char kSeam[] = "TRACEBENCH_UCAL_PORT";
// Replies wait at most this long.
constexpr qint64 kReplyTimeoutMs = 2000;
constexpr int kHangGuardMs = 120000;

// Gives each test its own emulator behind a link in a temporary directory and points the driver to
// that link. The order in SetUp matters: the variable is set after Start has succeeded, so a
// driver made in the test body finds the link in place.
class UCalDriverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ucalemu::Options o;
        o.points = 5;  // small blocks: byte-by-byte delivery stays quick
        o.link = m_dir.filePath("ucal").toStdString();
        m_emu = std::make_unique<ucalemu::Emulator>(o);
        std::string error;
        ASSERT_TRUE(m_emu->Start(error)) << error;
        qputenv(kSeam, m_dir.filePath("ucal").toLocal8Bit());
    }

    void TearDown() override
    {
        m_emu.reset();
        qunsetenv(kSeam);
    }

    // An ASSERT in a helper ends the helper alone: after a refused control line the test is marked
    // failed but goes on.
    void Control(const std::string& line)
    {
        std::string error;
        ASSERT_TRUE(m_emu->Control(line, error)) << error;
    }

    // The commands sent since the last call, the line feeds shown as "|".
    std::string Sent()
    {
        EXPECT_TRUE(m_emu->WaitIdle(kHangGuardMs));
        std::string all;
        for (std::string c : m_emu->Commands()) {
            // Replaces the last character, which needs a command that is not empty and still ends
            // with its line feed.
            c.back() = '|';
            all += c;
        }
        m_emu->ClearTranscript();
        return all;
    }

    // Declared before the emulator, so it is destroyed after it and the directory outlives the
    // link in it.
    QTemporaryDir m_dir;
    std::unique_ptr<ucalemu::Emulator> m_emu;
};

std::string Identity(const MauryUCal& m)
{
    return (m.Manufacturer() + "|" + m.Model() + "|" + m.SerialNumber() + "|" + m.FirmwareVersion()).toStdString();
}

std::string YesNo(bool b)
{
    return b ? "true" : "false";
}

TEST_F(UCalDriverTest, Scenarios)
{
    const std::string kId = "Maury Microwave|EMU-35-MF|EMU0001|1.0";
    // Connecting asks for the identity, sets the switches with two commands and asks once for
    // confirmation. The module then stands in state 0, as the row where the load is not confirmed
    // shows.
    const std::string kConnect = "I?|S10|S01|S?|";
    const auto connect = [](MauryUCal& m) {
        const bool ok = m.Connect();
        return YesNo(ok) + " open " + YesNo(m.IsConnected()) + " " + Identity(m);
    };
    const auto temp = [](MauryUCal& m) { return QString::number(m.GetTemp()).toStdString(); };
    const auto range = [](MauryUCal& m) { return YesNo(m.TempInRange()); };
    // Captures the state by value, since the inner lambda outlives the call that makes it. The
    // result joins the return value and the state afterwards: "true 2" for a confirmed load.
    const auto switchTo = [](MauryUCal::State s) {
        return [s](MauryUCal& m) {
            const bool ok = m.SetState(s);
            return YesNo(ok) + " " + std::to_string(m.GetState());
        };
    };
    // Shows which sets got data, one character per set. Blocks G0, G1 and G2 each fill a pair, n
    // and n + 3, and G3 fills set 6, so a read that fails at G1 gives "0--3---".
    const auto readCal = [](MauryUCal& m) {
        const bool ok = m.ReadFactoryCalibration();
        std::string filled;
        for (int set = 0; set < MauryUCal::CalSetCount; ++set)
            filled += m.GetCalFreqs(set).isEmpty() ? '-' : char('0' + set);
        return YesNo(ok) + " " + filled + " open " + YesNo(m.IsConnected());
    };
    // Each row names the faults, whether to connect first, the step, its result as text and the
    // exact commands sent. A failing characterization stops at the first bad block, keeps the sets
    // already filled and leaves the port open: with "N 0" at G2, sets 0, 1, 3 and 4 stay and G3 is
    // not sent.
    const struct {
        const char* name;
        std::vector<std::string> controls;
        bool connected;  // connected before the step
        std::function<std::string(MauryUCal&)> step;
        std::string result;
        std::string sent;
    } cases[] = {
        {"connect", {}, false, connect, "true open true " + kId, kConnect},
        {"connect while open sends nothing", {}, true, connect, "true open true " + kId, ""},
        {"identity of three fields", {"fault identity-3"}, false, connect, "false open false |||", "I?|"},
        {"padded identity of five fields", {"fault identity-padded"}, false, connect, "true open true " + kId,
         kConnect},
        {"state reply with a carriage return", {"fault state-cr"}, false, connect,
         "false open false " + kId, kConnect},
        {"switch confirmation never comes", {"fault silence S?"}, false, connect, "false open false " + kId,
         kConnect},
        {"unanswered switch command still confirms", {"fault silence S10"}, false, connect,
         "true open true " + kId, kConnect},
        {"temperature", {"temperature 31.25"}, true, temp, "31.25", "T?|"},
        {"temperature not a number", {"fault temp-text"}, true, temp, "0", "T?|"},
        {"temperature never answered", {"fault silence"}, true, temp, "0", "T?|"},
        {"in range", {}, true, range, "true", "N?|"},
        {"out of range", {"in-range 0"}, true, range, "false", "N?|"},
        {"in range with blanks", {"fault range-padded"}, true, range, "true", "N?|"},
        {"in range as 01", {"fault range-01"}, true, range, "false", "N?|"},
        {"in range as 1.0", {"fault range-1.0"}, true, range, "false", "N?|"},
        {"load", {}, true, switchTo(MauryUCal::Load), "true 2", "S30|S03|S?|"},
        {"thru", {}, true, switchTo(MauryUCal::Thru), "true 3", "S4|S?|"},
        {"load not confirmed keeps the state", {"fault silence S?"}, true, switchTo(MauryUCal::Load), "false 0",
         "S30|S03|S?|"},
        {"not connected sends nothing", {}, false,
         [](MauryUCal& m) {
             std::string r = YesNo(m.SetState(MauryUCal::Open));
             r += " " + std::to_string(m.GetTemp());
             r += " " + YesNo(m.TempInRange());
             return r + " " + YesNo(m.ReadFactoryCalibration());
         },
         "false 0.000000 false false", ""},
        {"characterization", {}, true, readCal, "true 0123456 open true", "G0|G1|G2|G3|"},
        {"header and payload in one write", {"fault one-write G 4"}, true, readCal, "true 0123456 open true",
         "G0|G1|G2|G3|"},
        {"byte by byte", {"fault bytewise G 4"}, true, readCal, "true 0123456 open true", "G0|G1|G2|G3|"},
        {"lower-case header", {"fault header-r G1"}, true, readCal, "false 0--3--- open true", "G0|G1|"},
        {"header count 0", {"fault header-r0"}, true, readCal, "false ------- open true", "G0|"},
        {"N 0", {"fault n0 G2"}, true, readCal, "false 01-34-- open true", "G0|G1|G2|"},
        {"M 3", {"fault m3"}, true, readCal, "false ------- open true", "G0|"},
        {"thru of two parameters", {"fault thru-m2"}, true, readCal, "false 012345- open true", "G0|G1|G2|G3|"},
        {"payload ends early, then silence", {"fault short-payload G0"}, true, readCal, "false ------- open true",
         "G0|"},
        {"block never answered", {"fault silence G3"}, true, readCal, "false 012345- open true", "G0|G1|G2|G3|"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MauryUCal m{QSerialPortInfo()};
        if (c.connected) {
            ASSERT_TRUE(m.Connect());
        }
        // Drops the commands of the connection, so that the row compares just those of its step.
        // The faults are set after this and cannot disturb the connection made above.
        Sent();
        for (const std::string& line : c.controls)
            Control(line);
        EXPECT_EQ(c.step(m), c.result);
        EXPECT_EQ(Sent(), c.sent);
        Control("clear-faults");
        // The range flag is set back as well: the row after "out of range" expects true.
        Control("in-range 1");
    }
}

// A reply over the line limit or a count over the payload limit fails at
// once, not after waiting for bytes that would never end.
TEST_F(UCalDriverTest, RunawayRepliesFailWithoutWaiting)
{
    MauryUCal m{QSerialPortInfo()};
    ASSERT_TRUE(m.Connect());
    const struct {
        const char* fault;
        std::function<bool(MauryUCal&)> step;
    } cases[] = {
        {"fault endless-line T?", [](MauryUCal& u) { return u.GetTemp() != 0.0; }},
        {"fault huge-count G0", [](MauryUCal& u) { return u.ReadFactoryCalibration(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        Control(c.fault);
        // Measures the step alone. A driver that waited for the end of the line or payload would
        // use up the whole reply timeout of 2000 ms and fail the comparison.
        QElapsedTimer t;
        t.start();
        EXPECT_FALSE(c.step(m));
        EXPECT_LT(t.elapsed(), kReplyTimeoutMs);
        EXPECT_TRUE(m.IsConnected());
    }
    // The connection still serves once the stream has stopped.
    ASSERT_TRUE(m_emu->WaitIdle(kHangGuardMs));
    EXPECT_TRUE(m.ReadFactoryCalibration());
}

TEST_F(UCalDriverTest, LateReplyDoesNotAnswerTheNextCommand)
{
    MauryUCal m{QSerialPortInfo()};
    ASSERT_TRUE(m.Connect());
    Control("temperature 30.5");
    // The values are chosen so that a stale reply shows: the late "0" read as a temperature would
    // give 0 and not 30.5.
    Control("in-range 0");
    Control("fault late N?");
    EXPECT_FALSE(m.TempInRange());
    // The late "0" has arrived and waits unread.
    ASSERT_TRUE(m_emu->WaitIdle(kHangGuardMs));
    EXPECT_EQ(m.GetTemp(), 30.5);
    // Now the other way round: a late "30.5" taken as the range reply would not be 1, and
    // TempInRange would give false.
    Control("in-range 1");
    Control("fault late T?");
    EXPECT_EQ(m.GetTemp(), 0.0);
    ASSERT_TRUE(m_emu->WaitIdle(kHangGuardMs));
    EXPECT_TRUE(m.TempInRange());
}

TEST_F(UCalDriverTest, CharacterizationFillsTheSevenSetsOncePerConnection)
{
    MauryUCal m{QSerialPortInfo()};
    ASSERT_TRUE(m.Connect());
    ASSERT_TRUE(m.ReadFactoryCalibration());
    EXPECT_TRUE(m.HasReadFactoryCalibration());

    // The 5 points must match the count given to the emulator in SetUp, or the expected grid
    // differs from the one sent.
    const ucalemu::Characterization ch = ucalemu::ModelCharacterization(10e6, 40e9, 5);
    const std::vector<double> grid = ch.blocks[0].freq;
    for (int set = 0; set < MauryUCal::CalSetCount; ++set) {
        SCOPED_TRACE(set);
        // Set 4, for example, comes from block 1, and set 6, the thru, from block 3.
        const ucalemu::Block& b = ch.blocks[set == 6 ? 3 : set % 3];
        EXPECT_EQ(m.GetCalFreqs(set), QVector<double>(b.freq.begin(), b.freq.end()));
        const SParameters& d = m.GetCalData(set);
        ASSERT_EQ(d.Size(), int(grid.size()));
        const CplxVector* vectors[4] = {&d.S11, &d.S21, &d.S12, &d.S22};
        for (int p = 0; p < 4; ++p) {
            ASSERT_EQ(vectors[p]->size(), int(grid.size()));
            for (size_t k = 0; k < grid.size(); ++k) {
                // Reflections: port A in set n, port B in set n + 3, in S11 only.
                Cplx want = 0.0;
                if (set == 6)
                    want = b.params[size_t(p)][k];
                else if (p == 0)
                    want = b.params[size_t(set / 3)][k];
                // Set 4 expects parameter 4 / 3 = 1 of its block in S11 and zeros in the other
                // three. The comparison is exact: the numbers have to arrive unchanged.
                EXPECT_EQ((*vectors[p])[int(k)], want) << "parameter " << p << " point " << k;
            }
        }
    }

    Sent();
    EXPECT_TRUE(m.ReadFactoryCalibration());
    EXPECT_EQ(Sent(), "");

    // Disconnecting drops identity, sets and switch state, so the next connection has to read all
    // four blocks again.
    m.Disconnect();
    EXPECT_FALSE(m.HasReadFactoryCalibration());
    EXPECT_TRUE(m.GetCalFreqs(0).isEmpty());
    EXPECT_TRUE(m.Model().isEmpty());
    EXPECT_EQ(m.GetState(), MauryUCal::Short);
    ASSERT_TRUE(m.Connect());
    Sent();
    EXPECT_TRUE(m.ReadFactoryCalibration());
    EXPECT_EQ(Sent(), "G0|G1|G2|G3|");
}

TEST_F(UCalDriverTest, ClosingThePortIsSeenAndTheSwitchStateStays)
{
    {
        // The end of the block destroys the driver, and with it the port is closed; there is no
        // call to Disconnect.
        MauryUCal m{QSerialPortInfo()};
        ASSERT_TRUE(m.Connect());
        ASSERT_TRUE(m.SetState(MauryUCal::Open));
        EXPECT_TRUE(m_emu->HostOpen());
    }
    // The emulator notices the close while it polls.
    QElapsedTimer t;
    t.start();
    while (m_emu->HostOpen() && t.elapsed() < kHangGuardMs)
        QThread::msleep(10);
    EXPECT_FALSE(m_emu->HostOpen());
    EXPECT_EQ(m_emu->SwitchState(), "22");

    MauryUCal again{QSerialPortInfo()};
    ASSERT_TRUE(again.Connect());
    EXPECT_EQ(m_emu->HostOpens(), 2);
}

TEST(UCalPortSeam, PathDecidesWhatIsFound)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    qputenv(kSeam, dir.filePath("missing").toLocal8Bit());
    EXPECT_TRUE(MauryUCal::FindDevices().isEmpty());
    MauryUCal m{QSerialPortInfo()};
    EXPECT_FALSE(m.Connect());
    EXPECT_FALSE(m.IsConnected());

    // The path exists, although it is a directory and no port, and that is enough for FindDevices
    // to list one device.
    qputenv(kSeam, dir.path().toLocal8Bit());
    EXPECT_EQ(MauryUCal::FindDevices().size(), 1);
    qunsetenv(kSeam);
}

} // namespace
