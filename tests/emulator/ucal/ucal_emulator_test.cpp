// The uCal module emulator from the host's side of its pseudo-terminal.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "connection.h"
#include "ucal_emulator.h"
#include "ucal_model.h"

namespace {

using ucalemu::cd;
// Two minutes of waiting before a test gives up on the emulator. It is the default silence limit
// of Read and the deadline for seeing a host close. Tests that expect silence pass a short limit
// of their own, since this one would stall them.
constexpr int kHangGuardMs = 120000;

// The program's end of the line: the slave, raw, as a serial port is set.
class Host {
public:
    // A failed open leaves m_fd at -1, which Ok() reports; the constructor itself raises no test
    // failure.
    explicit Host(const std::string& path)
    {
        // O_NOCTTY keeps the pseudo-terminal from becoming the test process's controlling
        // terminal.
        m_fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios t{};
        // Without raw mode the line discipline would echo replies back to the emulator, turn a
        // carriage return into a line feed and hold bytes until a line ends. The "00\r\n" reply
        // and the binary blocks would not survive that.
        if (m_fd >= 0 && ::tcgetattr(m_fd, &t) == 0) {
            ::cfmakeraw(&t);
            ::tcsetattr(m_fd, TCSANOW, &t);
        }
    }
    // Closing the slave is what the emulator sees as the host leaving, so tests end a Host's scope
    // on purpose to make that happen.
    ~Host()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool Ok() const { return m_fd >= 0; }

    // A partial write counts as a failure and is not retried. The assertion returns from Send
    // only, so the calling test goes on.
    void Send(const std::string& bytes) { ASSERT_EQ(::write(m_fd, bytes.data(), bytes.size()), ssize_t(bytes.size())); }

    // Reads until `want` bytes have come or nothing came for quietMs.
    std::string Read(size_t want, int quietMs = kHangGuardMs)
    {
        std::string out;
        char buf[65536];
        while (out.size() < want) {
            pollfd p{m_fd, POLLIN, 0};
            // The limit starts afresh for each chunk: it bounds the silence between bytes, not the
            // total time. A stream that does not pause ends this loop only through `want`.
            if (::poll(&p, 1, quietMs) <= 0)
                break;
            // Asking for no more than is still wanted leaves later bytes in the terminal for the
            // next Read.
            const ssize_t n = ::read(m_fd, buf, std::min(sizeof buf, want - out.size()));
            if (n <= 0)
                break;
            out.append(buf, size_t(n));
        }
        return out;
    }

    // One reply line (up to and including its line feed).
    std::string Line()
    {
        std::string out;
        while (out.empty() || out.back() != '\n') {
            // One byte at a time, so that the binary block following an "R168" header stays unread
            // for the caller.
            const std::string c = Read(1);
            // On a timeout the partial line is returned without its line feed, so comparing it
            // with a full reply fails.
            if (c.empty())
                break;
            out += c;
        }
        return out;
    }

    // The command must bring its own line feed. Unread bytes from an earlier reply would be taken
    // as the answer to this one, so callers drain the line first.
    std::string Ask(const std::string& command)
    {
        Send(command);
        return Line();
    }

private:
    int m_fd = -1;
};

class UCalEmulatorTest : public ::testing::Test {
protected:
    // Takes the options by value so that it can fill in the link without changing the caller's
    // copy. Its assertions leave only this function, not the test that called it.
    void Start(ucalemu::Options o)
    {
        ASSERT_TRUE(m_dir.isValid());
        // A link inside the test's own temporary directory keeps tests running at the same time
        // from claiming the same name.
        if (o.link.empty())
            o.link = Path("ucal");
        m_emu = std::make_unique<ucalemu::Emulator>(o);
        std::string error;
        ASSERT_TRUE(m_emu->Start(error)) << error;
    }
    void Control(const std::string& line)
    {
        std::string error;
        ASSERT_TRUE(m_emu->Control(line, error)) << error;
    }
    std::string Path(const char* name) const { return m_dir.filePath(name).toStdString(); }

    // Declared before m_emu and so destroyed after it: the directory still exists while the
    // emulator shuts down.
    QTemporaryDir m_dir;
    std::unique_ptr<ucalemu::Emulator> m_emu;
};

// Four points from 1e9 to 4e9 fall on 1, 2, 3 and 4 GHz, so expected grids and block sizes can be
// worked out by hand.
ucalemu::Options Small()
{
    ucalemu::Options o;
    o.start = 1e9;
    o.stop = 4e9;
    o.points = 4;
    return o;
}

// The block layout read back by hand: N, N frequencies, M, M x N complex.
ucalemu::Block Decode(const std::string& payload)
{
    ucalemu::Block b;
    size_t at = 0;
    // A read past the end copies nothing and leaves the target at zero, yet still advances `at`.
    // The size check at the end therefore catches a payload that is too short as well as one that
    // is too long.
    const auto take = [&](void* p, size_t n) {
        if (at + n <= payload.size())
            std::memcpy(p, payload.data() + at, n);
        at += n;
    };
    int32_t n = 0, m = 0;
    take(&n, 4);
    b.freq.resize(size_t(n));
    for (double& f : b.freq)
        take(&f, 8);
    take(&m, 4);
    // One row per parameter, one column per frequency: all points of the first parameter come
    // before the second begins.
    b.params.assign(size_t(m), std::vector<cd>(size_t(n)));
    for (auto& p : b.params)
        for (cd& v : p) {
            double re = 0, im = 0;
            take(&re, 8);
            take(&im, 8);
            v = {re, im};
        }
    EXPECT_EQ(at, payload.size());
    return b;
}

TEST_F(UCalEmulatorTest, OneReplyPerCommand)
{
    Start(Small());
    Host h(m_emu->PortPath());
    ASSERT_TRUE(h.Ok());
    // The order matters, as the switch state carries over from row to row. In a command, 0 leaves
    // that port as it is: after S10, S02 gives 12 and S00 changes nothing. In a reply, 0 means
    // nothing is connected. The closing S? shows that the rejected commands left 03 in place.
    const struct {
        const char* command;
        const char* reply;
    } cases[] = {
        {"I?", "Maury Microwave,EMU-35-MF,EMU0001,1.0"},
        {"S?", "00"},
        {"S10", "A"}, {"S?", "10"},
        {"S02", "A"}, {"S?", "12"},
        {"S00", "A"}, {"S?", "12"},
        {"S4", "A"}, {"S?", "4"},
        // Leaving the thru, the port not named has nothing connected.
        {"S10", "A"}, {"S?", "10"},
        {"S4", "A"}, {"S03", "A"}, {"S?", "03"},
        {"T?", "24.50"}, {"N?", "1"},
        {"S5", "E"}, {"S1", "E"}, {"S40", "E"}, {"S100", "E"}, {"s10", "E"}, {"G4", "E"}, {"G", "E"},
        {"I? ", "E"}, {"", "E"}, {"S?\r", "E"},
        {"S?", "03"},
    };
    // All at once: each is answered in turn, nothing more.
    std::string all, expected;
    for (const auto& c : cases) {
        all += std::string(c.command) + "\n";
        expected += std::string(c.reply) + "\n";
    }
    h.Send(all);
    EXPECT_EQ(h.Read(expected.size()), expected);
    EXPECT_EQ(h.Read(1, 100), "");
    // Rejected and empty lines are recorded as commands too, so the count equals the number of
    // rows.
    EXPECT_EQ(m_emu->Commands().size(), std::size(cases));
}

TEST_F(UCalEmulatorTest, BlocksCarryTheCharacterization)
{
    Start(Small());
    Host h(m_emu->PortPath());
    const ucalemu::Characterization ch = ucalemu::ModelCharacterization(1e9, 4e9, 4);
    for (int block = 0; block < ucalemu::kBlockCount; ++block) {
        SCOPED_TRACE(block);
        const std::string header = h.Ask("G" + std::to_string(block) + "\n");
        const size_t m = block == ucalemu::Thru ? 4 : 2;
        // Four bytes each for N and M, 8 per frequency and 16 per complex value: 8 + 32 + 128 =
        // 168 with two parameters, 8 + 32 + 256 = 296 for the thru.
        const size_t size = 8 + 8 * 4 + 16 * m * 4;
        EXPECT_EQ(header, "R" + std::to_string(size) + "\n");
        const ucalemu::Block b = Decode(h.Read(size));
        EXPECT_EQ(b.freq, (std::vector<double>{1e9, 2e9, 3e9, 4e9}));
        // Fatal, because the loop below indexes b.params up to m. The values are then compared
        // exactly, so the doubles must cross the line bit for bit.
        ASSERT_EQ(b.params.size(), m);
        for (size_t p = 0; p < m; ++p)
            EXPECT_EQ(b.params[p], ch.blocks[block].params[p]);
    }
    // The standards are physical: passive, the short and open near |1|.
    for (int port = 0; port < 2; ++port)
        for (size_t k = 0; k < 4; ++k) {
            EXPECT_NEAR(std::abs(ch.blocks[ucalemu::Short].params[size_t(port)][k]), 1.0, 0.02);
            EXPECT_NEAR(std::abs(ch.blocks[ucalemu::Open].params[size_t(port)][k]), 1.0, 0.02);
            EXPECT_LT(std::abs(ch.blocks[ucalemu::Load].params[size_t(port)][k]), 0.05);
        }
}

TEST_F(UCalEmulatorTest, FaultsShapeTheReplies)
{
    Start(Small());
    Host h(m_emu->PortPath());
    // "R168\n", the correct header of a two-parameter block at four points.
    const std::string block0 = "R" + std::to_string(8 + 8 * 4 + 32 * 4) + "\n";
    const struct {
        const char* fault;
        const char* command;
        std::string reply;  // the reply line
    } cases[] = {
        {"identity-3", "I?", "Maury Microwave,EMU-35-MF,EMU0001\n"},
        {"identity-padded", "I?", "Maury Microwave,  EMU-35-MF  ,EMU0001,1.0,extra\n"},
        {"state-cr", "S?", "00\r\n"},
        {"temp-text", "T?", "warm\n"},
        {"range-padded", "N?", " 1 \n"},
        {"range-01", "N?", "01\n"},
        {"range-1.0", "N?", "1.0\n"},
        {"header-r", "G0", "r" + block0.substr(1)},
        {"header-r0", "G0", "R0\n"},
        {"huge-count", "G0", "R1099511627776\n"},
        // Not its command: the fault waits for one that is.
        {"state-cr", "N?", "1\n"},
        {"thru-m2 G3", "G0", block0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        // A fault whose command was not sent is still waiting, as in the state-cr row that asks
        // N?. Clearing first keeps it out of the next row.
        Control("clear-faults");
        Control(std::string("fault ") + c.fault);
        EXPECT_EQ(h.Ask(std::string(c.command) + "\n"), c.reply);
        // Whatever followed the line, then nothing more.
        h.Read(1 << 20, 100);
    }
    Control("clear-faults");

    // Reads until 200 ms of silence instead of trusting the announced size, so a payload that
    // disagrees with its header is seen as it came.
    const auto payloadOf = [&](const std::string& fault, const std::string& command) {
        Control("fault " + fault);
        const std::string header = h.Ask(command + "\n");
        const std::string payload = h.Read(1 << 20, 200);
        return std::make_pair(header, payload);
    };
    // With no frequencies only the two counts remain, hence 8 bytes.
    auto r = payloadOf("n0", "G1");
    EXPECT_EQ(r.first, "R8\n");
    EXPECT_EQ(Decode(r.second).freq.size(), 0u);
    r = payloadOf("m3", "G1");
    EXPECT_EQ(Decode(r.second).params.size(), 3u);
    r = payloadOf("thru-m2", "G3");
    EXPECT_EQ(Decode(r.second).params.size(), 2u);
    r = payloadOf("short-payload", "G2");
    EXPECT_EQ(r.first, block0);
    // The header still promises 168 bytes but only 84 arrive.
    EXPECT_EQ(r.second.size(), size_t(8 + 8 * 4 + 32 * 4) / 2);

    // Silence: no reply; the next command is answered.
    Control("fault silence T?");
    // Send and not Ask, which would wait out the whole hang guard for a reply that does not come.
    // Had T? been answered, the next Ask would return "24.50\n" instead of "1\n".
    h.Send("T?\n");
    EXPECT_EQ(h.Ask("N?\n"), "1\n");
    // Counted and standing faults.
    Control("fault range-01 N? 2");
    EXPECT_EQ(h.Ask("N?\n"), "01\n");
    EXPECT_EQ(h.Ask("N?\n"), "01\n");
    EXPECT_EQ(h.Ask("N?\n"), "1\n");
    // "always" outlasts any count and stays until clear-faults, whereas the count of 2 above ran
    // out by the third question.
    Control("fault range-01 always");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(h.Ask("N?\n"), "01\n");
    Control("clear-faults");
    EXPECT_EQ(h.Ask("N?\n"), "1\n");
}

TEST_F(UCalEmulatorTest, LateReplyAndEndlessLine)
{
    Start(Small());
    Host h(m_emu->PortPath());
    Control("fault late");
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(h.Ask("T?\n"), "24.50\n");
    // Only a lower bound is checked; an upper one would depend on how busy the machine is.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(2500));

    Control("fault endless-line");
    h.Send("I?\n");
    // The read must be bounded by size, since this stream does not fall quiet by itself.
    const std::string stream = h.Read(16384);
    EXPECT_EQ(stream.size(), 16384u);
    EXPECT_EQ(stream.find('\n'), std::string::npos);
    // The next command ends the stream and is answered after it.
    h.Send("N?\n");
    std::string rest;
    while (rest.size() < 2 || rest.compare(rest.size() - 2, 2, "1\n") != 0) {
        // Byte by byte, to stop exactly at the reply. An empty result means the hang guard ran
        // out, and the assertion then ends the loop.
        const std::string more = h.Read(1);
        ASSERT_FALSE(more.empty());
        rest += more;
    }
    // The only line feed is the one closing the N? reply, so the stream was cut off without one of
    // its own.
    EXPECT_EQ(rest.find('\n'), rest.size() - 1);
}

TEST_F(UCalEmulatorTest, ControlRejectsBadCommands)
{
    Start(Small());
    // Covers missing, non-numeric and overflowing values (1e999 exceeds a double), a zero count,
    // surplus words and unknown names. A refusal must also explain itself, so the error string is
    // fresh each round.
    for (const char* bad : {"", "temperature", "temperature hot", "temperature 1e999", "in-range 2",
                            "fault", "fault nosuch", "fault late T? 0", "fault late T? 2 3", "clear-faults now",
                            "reboot"}) {
        SCOPED_TRACE(bad);
        std::string error;
        EXPECT_FALSE(m_emu->Control(bad, error));
        EXPECT_FALSE(error.empty());
    }
    ucalemu::Options o;
    std::string error;
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"points", "0"}, {"points", "x"}, {"drift", "1,2,3"}, {"port1", "C"}, {"in-range", "maybe"},
             {"colour", "red"}}) {
        SCOPED_TRACE(name + "=" + value);
        EXPECT_FALSE(ucalemu::ParseOption(name, value, o, error));
    }
}

// What the instrument's ports see, read through the instrument emulator's
// own connection reader.
kvemu::Connection Presented(const std::string& file)
{
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    kvemu::Connection c;
    std::string error;
    const std::string dir = file.substr(0, file.rfind('/'));
    EXPECT_TRUE(kvemu::ParseConnection(text, "10000001", dir, c, error)) << error << "\n" << text;
    return c;
}

TEST_F(UCalEmulatorTest, SwitchesArePresentedAtTheWiredInstrumentPorts)
{
    const ucalemu::Characterization ch = ucalemu::ModelCharacterization(1e9, 4e9, 4);
    const auto& B = ch.blocks;
    // Added to every expected module value, so a result that left the drift out would miss by far
    // more than the 1e-12 tolerance.
    const cd drift(0.01, -0.02);
    // At a grid point: the instrument interpolates between them.
    const size_t k = 1;
    const double f = B[0].freq[k];
    const auto at = [&](int block, size_t param) { return B[block].params[param][k] + drift; };
    const cd open = 1.0;  // an instrument port with nothing presented
    // Port A's reflection when the thru's far end is left open, a reflection of 1: the wave
    // crosses, returns, and repeats within s22. With s11 = s22 = 0 and s12 = s21 = 0.9 it would be
    // 0.81.
    const auto thruOpenAtB = [&] {
        const cd s11 = at(3, 0), s21 = at(3, 1), s12 = at(3, 2), s22 = at(3, 3);
        return s11 + s12 * s21 / (1.0 - s22);
    };
    const struct {
        const char* name;
        // Indexed by instrument port, holding the module port attached there, or -1 for none. With
        // B at 1 and A at 2, the instrument's S11 is B's standard, parameter 1 of the block.
        int wiring[2];
        std::vector<const char*> switches;
        std::array<cd, 4> seen;  // S11, S21, S12, S22 at the instrument
    } cases[] = {
        {"short, A at 1, B at 2", {ucalemu::PortA, ucalemu::PortB}, {"S10", "S01"},
         {at(0, 0), 0.0, 0.0, at(0, 1)}},
        {"A switched only", {ucalemu::PortA, ucalemu::PortB}, {"S30"}, {at(2, 0), 0.0, 0.0, open}},
        {"open, B at 1, A at 2", {ucalemu::PortB, ucalemu::PortA}, {"S20", "S02"},
         {at(1, 1), 0.0, 0.0, at(1, 0)}},
        {"thru", {ucalemu::PortA, ucalemu::PortB}, {"S4"}, {at(3, 0), at(3, 1), at(3, 2), at(3, 3)}},
        {"thru turned round", {ucalemu::PortB, ucalemu::PortA}, {"S4"}, {at(3, 3), at(3, 2), at(3, 1), at(3, 0)}},
        {"thru with B unwired", {ucalemu::PortA, -1}, {"S4"}, {thruOpenAtB(), 0.0, 0.0, open}},
        {"load of B at 1 alone", {ucalemu::PortB, -1}, {"S33"}, {at(2, 1), 0.0, 0.0, open}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ucalemu::Options o = Small();
        o.drift = drift;
        o.connectFile = Path("connection.txt");
        o.wiring[0] = c.wiring[0];
        o.wiring[1] = c.wiring[1];
        ::unlink(o.connectFile.c_str());
        // The file of the previous case has been deleted by now, so what Presented reads was
        // written during this case.
        Start(o);
        {
            Host h(m_emu->PortPath());
            // Each acknowledgement is awaited, and the file is read soon after the last without
            // any further wait. The test thus relies on the new connection being written by then.
            for (const char* s : c.switches)
                EXPECT_EQ(h.Ask(std::string(s) + "\n"), "A\n");
        }
        const std::array<cd, 4> seen = Presented(o.connectFile).At(f);
        for (size_t p = 0; p < 4; ++p) {
            EXPECT_NEAR(seen[p].real(), c.seen[p].real(), 1e-12) << "S-parameter " << p;
            EXPECT_NEAR(seen[p].imag(), c.seen[p].imag(), 1e-12) << "S-parameter " << p;
        }
        // Stops this emulator before the next case starts one on the same link and connection
        // file.
        m_emu.reset();
    }
}

TEST_F(UCalEmulatorTest, CharacterizationFromTouchstoneFiles)
{
    // Files made from the built-in model, with port B on another grid.
    const ucalemu::Characterization model = ucalemu::ModelCharacterization(1e9, 3e9, 3);
    // Five points give 1, 1.5, 2, 2.5 and 3 GHz, which include the model's 1, 2 and 3. Port B's
    // values can therefore be brought onto the model's grid without interpolation error.
    const ucalemu::Characterization fine = ucalemu::ModelCharacterization(1e9, 3e9, 5);
    const char* names[2][3] = {{"port_a_short.s1p", "port_a_open.s1p", "port_a_load.s1p"},
                               {"port_b_short.s1p", "port_b_open.s1p", "port_b_load.s1p"}};
    std::string error;
    for (int port = 0; port < 2; ++port)
        for (int s = 0; s < 3; ++s) {
            const ucalemu::Block& b = (port == 0 ? model : fine).blocks[s];
            std::vector<std::array<cd, 4>> v;
            for (const cd& x : b.params[size_t(port)])
                v.push_back({x, 0.0, 0.0, 0.0});
            ASSERT_TRUE(ucalemu::WriteFileAtomically(Path(names[port][s]), ucalemu::TouchstoneText(b.freq, v, 1),
                                                     error));
        }
    ucalemu::Options o;
    o.characterizationDir = m_dir.path().toStdString();
    {
        // All six one-port files exist but the thru is still missing; the error must name that
        // file.
        ucalemu::Emulator noThru(o);
        EXPECT_FALSE(noThru.Start(error));
        EXPECT_NE(error.find("thru.s2p"), std::string::npos) << error;
    }
    const ucalemu::Block& t = model.blocks[ucalemu::Thru];
    std::vector<std::array<cd, 4>> v;
    // The slots run S11, S21, S12, S22, the same order as the thru block's parameters and as a
    // two-port Touchstone row.
    for (size_t k = 0; k < t.freq.size(); ++k)
        v.push_back({t.params[0][k], t.params[1][k], t.params[2][k], t.params[3][k]});
    ASSERT_TRUE(ucalemu::WriteFileAtomically(Path("thru.s2p"), ucalemu::TouchstoneText(t.freq, v, 2), error));

    Start(o);
    Host h(m_emu->PortPath());
    for (int block = 0; block < ucalemu::kBlockCount; ++block) {
        SCOPED_TRACE(block);
        const std::string header = h.Ask("G" + std::to_string(block) + "\n");
        // The length follows the R: with three points "R128" stands for 8 + 24 + 96 bytes, and the
        // thru's is 224.
        const ucalemu::Block b = Decode(h.Read(std::stoul(header.substr(1))));
        EXPECT_EQ(b.freq, model.blocks[block].freq);
        ASSERT_EQ(b.params.size(), model.blocks[block].params.size());
        // Full precision both ways: the values come back exactly.
        for (size_t p = 0; p < b.params.size(); ++p)
            EXPECT_EQ(b.params[p], model.blocks[block].params[p]) << p;
    }
}

TEST_F(UCalEmulatorTest, HostComesAndGoesTheStateAndLinkStay)
{
    Start(Small());
    EXPECT_FALSE(m_emu->HostOpen());
    char target[256] = {};
    // readlink adds no terminator; the zeroed buffer and the byte held back supply it.
    ASSERT_GT(::readlink(Path("ucal").c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), m_emu->SlavePath());
    {
        Host h(m_emu->PortPath());
        EXPECT_EQ(h.Ask("S20\n"), "A\n");
        EXPECT_TRUE(m_emu->HostOpen());
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangGuardMs);
    // The emulator notices a close some time after it happens, so the test polls instead of
    // checking once.
    while (m_emu->HostOpen() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(m_emu->HostOpen());
    {
        Host h(m_emu->PortPath());
        // The switches were set by the earlier host and must outlive its departure.
        EXPECT_EQ(h.Ask("S?\n"), "20\n");
    }
    EXPECT_EQ(m_emu->HostOpens(), 2);
    const std::vector<std::string> tr = m_emu->Transcript();
    EXPECT_NE(std::find(tr.begin(), tr.end(), "# host closed"), tr.end());
    // The transcript writes the line feed as a backslash and an n, hence the doubled backslash
    // here.
    EXPECT_NE(std::find(tr.begin(), tr.end(), "> S20\\n"), tr.end());

    m_emu->Stop();
    struct stat sb;
    // lstat looks at the link itself; stat would also fail on a link left dangling, and so prove
    // nothing.
    EXPECT_NE(::lstat(Path("ucal").c_str(), &sb), 0);

    // A file that is not a link is never replaced.
    std::ofstream(Path("taken")) << "keep";
    ucalemu::Options o = Small();
    o.link = Path("taken");
    ucalemu::Emulator refused(o);
    std::string error;
    EXPECT_FALSE(refused.Start(error));
    std::ifstream in(Path("taken"));
    std::string kept;
    in >> kept;
    // Start must refuse and also leave the file's contents untouched.
    EXPECT_EQ(kept, "keep");
}

} // namespace
