// The bring-up harness in a temporary working folder against the emulated
// instrument. Routines that stop end the process, so those paths run in a
// child process whose standard output and exit status are collected.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bringup.h"
#include "sweep_support.h"

namespace {

namespace fs = std::filesystem;
using kvemu::Get;

// The default status lies outside the 0 to 255 that an exit can report, so a failed pipe or fork,
// or a death by signal, cannot pass for an exit code.
struct ChildResult
{
    int status = -1000; // exit status, or -1000 when it did not exit
    std::string out;
};

// Runs f in a child process with `input` on its standard input.
template <typename F>
ChildResult RunChild(F f, const std::string& input = std::string())
{
    int out[2], in[2];
    if (::pipe(out) != 0 || ::pipe(in) != 0)
        return {};
    // Text still in the stdout buffer would be copied by fork, and the child would flush it into
    // the pipe as if the routine had printed it.
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(in[0], STDIN_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        ::close(in[0]);
        ::close(in[1]);
        // A routine that stops calls exit itself and never comes back here. One that returns ends
        // through _exit, which skips the exit handlers and static destructors of the copied test
        // process.
        f();
        std::fflush(stdout);
        ::_exit(0);
    }
    ::close(out[1]);
    ::close(in[0]);
    // Written in one go before any output is read, so it suits short inputs. Closing the write end
    // afterwards gives the child end of file once the text is used up.
    if (!input.empty())
        static_cast<void>(::write(in[1], input.data(), input.size()));
    ::close(in[1]);
    ChildResult r;
    char buf[4096];
    // Reads until the child's end of the pipe closes, and only then waits for the child. Waiting
    // first could hang with a child blocked on a full pipe.
    for (;;) {
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n <= 0)
            break;
        r.out.append(buf, size_t(n));
    }
    ::close(out[0]);
    int status = 0;
    if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        r.status = WEXITSTATUS(status);
    return r;
}

// A missing file gives an empty list, which the callers' size checks catch. The line feed at the
// end of the file adds no extra entry.
std::vector<std::string> Lines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// stod skips the blank after a comma, so "0.25, -0.1" gives 0.25 and -0.1. It throws on a field
// that is not a number, and a trailing comma adds no field.
std::vector<double> Fields(const std::string& line)
{
    std::vector<double> v;
    std::istringstream in(line);
    std::string field;
    while (std::getline(in, field, ','))
        v.push_back(std::stod(field));
    return v;
}

// The order is unspecified, so callers compare against one name at most.
std::vector<std::string> FolderEntries()
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(fs::current_path()))
        names.push_back(e.path().filename().string());
    return names;
}

// Compared character for character, including the missing blank between "f21_im," and "f12_re".
constexpr const char* kRawHeader = "f11_re, f11_im, r11_re, r11_im, r21_re, r21_im, f21_re, f21_im,f12_re, f12_im, "
                                   "r12_re, r12_im, r22_re, r22_im, f22_re, f22_im";

// Instant, strict emulator; a fresh working folder per test.
class Harness : public kvemu::EmulatorTest
{
protected:
    // Built from the virtual Devices() and Errors(), so a derived fixture replaces one setting and
    // keeps the rest.
    std::string Config() const override
    {
        return "KV7100_EMU_DEVICES=" + Devices() + "\nKV7100_EMU_NOISE=0\nKV7100_EMU_ERRORS=" + Errors()
               + "\nKV7100_EMU_LOG_LIMIT=8000\n";
    }
    virtual std::string Devices() const { return "10000001"; }
    virtual std::string Errors() const { return "ideal"; }

    void SetUp() override
    {
        kvemu::EmulatorTest::SetUp();
        // The routines write to relative names such as "raws.csv", so the whole process moves into
        // the new folder and has to return to this one later.
        previous = fs::current_path();
        std::string tmpl = (fs::temp_directory_path() / "bringup-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        folder = tmpl;
        fs::current_path(folder);
    }

    void TearDown() override
    {
        // The fixture knows no handle of its own, so it goes through the whole range; a test that
        // failed halfway then leaves no device open for the next.
        for (int h = 0; h < VNA_MAX_HANDLES; ++h)
            vnaCloseDevice(h);
        // Leave the folder before deleting it. The error_code form keeps a failed removal from
        // throwing out of TearDown.
        fs::current_path(previous);
        std::error_code ec;
        fs::remove_all(folder, ec);
        kvemu::EmulatorTest::TearDown();
    }

    fs::path previous;
    fs::path folder;
};

TEST_F(Harness, SweepRawWritesBothPortsInOrder)
{
    ::testing::internal::CaptureStdout();
    SweepRaw();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Got Sweep 1\nGot Sweep 2\nGot Sweep 1\nGot Sweep 2\n");

    // Two raw sweeps driven by port 1, then two by port 2, 1601 points each.
    ASSERT_EQ(sweeptest::StepCount(0), 4 * 1601);
    // First and last step of each sweep: the first covers 0 to 1600, the second 1601 to 3201. The
    // port-2 sweeps follow from 3202 in the same way. The recorded port counts from 0.
    for (long i : {0L, 1600L, 1601L, 3201L})
        EXPECT_EQ(sweeptest::Step(0, i).port, 0) << i;
    for (long i : {3202L, 4802L, 4803L, 6403L})
        EXPECT_EQ(sweeptest::Step(0, i).port, 1) << i;
    EXPECT_NEAR(sweeptest::Step(0, 0).rf, 40e6, 1.0);
    EXPECT_NEAR(sweeptest::Step(0, 1600).rf, 40e9, 1.0);
    EXPECT_EQ(Get(0, "acquisition_type"), 0);

    const std::vector<std::string> lines = Lines("raws.csv");
    // The header and one row per point: the 6404 steps of the four sweeps fold into 1601 rows of
    // 16 columns.
    ASSERT_EQ(lines.size(), 1u + 1601u);
    EXPECT_EQ(lines[0], kRawHeader);
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::vector<double> v = Fields(lines[i]);
        ASSERT_EQ(v.size(), 16u) << i;
        // Column pair 1 is a1 of the port-1 sweep: a quarter of full scale.
        ASSERT_NEAR(std::hypot(v[0], v[1]), 0.25, 1e-3) << i;
    }
    EXPECT_NE(lines[1].find("0.2"), std::string::npos); // "%f": six decimals, C locale
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"raws.csv"});
}

class SwitchTerms : public Harness
{
protected:
    // The two numbers are the real and imaginary part that the test expects back in each row.
    std::string Errors() const override { return "ideal;gr=0.1,0.05"; }
};

TEST_F(SwitchTerms, RatioOfTheFirstAndFourthOutputs)
{
    ASSERT_EQ(sweeptest::Connect(-1, "between = thru\n"), 0);
    ::testing::internal::CaptureStdout();
    MeasureSwitchErrorTerms();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Got Sweep 1\nGot Sweep 2\n");
    // Port 2 driving a thru: a1 / a2 is the reverse switch term.
    const std::vector<std::string> lines = Lines("switch_error.csv");
    // This file has no header, so the first line is already data.
    ASSERT_EQ(lines.size(), 800u);
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::vector<double> v = Fields(lines[i]);
        ASSERT_EQ(v.size(), 2u) << i;
        ASSERT_NEAR(v[0], 0.1, 1e-3) << i;
        ASSERT_NEAR(v[1], 0.05, 1e-3) << i;
    }
    EXPECT_NEAR(sweeptest::Step(0, 0).rf, 50e6, 1.0);
    EXPECT_EQ(sweeptest::Step(0, 0).port, 1);
}

TEST_F(Harness, UnwritableFileStopsWithF)
{
    struct Case
    {
        const char* file;
        void (*routine)();
        const char* printed;
    };
    // The expected text holds the sweep lines before the "f", which shows that the routine
    // measured first and failed only on the file.
    const Case cases[] = {
        {"raws.csv", SweepRaw, "Got Sweep 1\nGot Sweep 2\nGot Sweep 1\nGot Sweep 2\nf"},
        {"switch_error.csv", MeasureSwitchErrorTerms, "Got Sweep 1\nGot Sweep 2\nf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // A folder of that name: the finished file cannot take its place.
        ASSERT_TRUE(fs::create_directory(c.file));
        const ChildResult r = RunChild(c.routine);
        // An exit status keeps only the low eight bits, so exit(-1) arrives as 255.
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out, c.printed);
        EXPECT_TRUE(fs::is_directory(c.file));
        EXPECT_EQ(FolderEntries(), std::vector<std::string>{c.file}); // no temporary file left
        // The next case expects its own name alone in the listing.
        fs::remove(c.file);
    }
}

class NoInstrument : public Harness
{
protected:
    std::string Devices() const override { return "10000001,noopen"; }
};

TEST_F(NoInstrument, RoutinesStopWhenTheDeviceDoesNotOpen)
{
    struct Case
    {
        const char* name;
        void (*routine)();
        const char* printed;
    };
    // Output is compared exactly: the first three end their message with a line feed, the two
    // sweeps print the failed condition without one.
    const Case cases[] = {
        {"SweepRaw", SweepRaw, "Failed to open device\n"},
        {"MeasureSwitchErrorTerms", MeasureSwitchErrorTerms, "Failed to open device\n"},
        {"GetTimeSinceBooted", GetTimeSinceBooted, "Failed to open device\n"},
        {"GetIFSweep", GetIFSweep, "sts == vnaNoError"},
        {"GetCBBSweep", GetCBBSweep, "sts == vnaNoError"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChildResult r = RunChild(c.routine);
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out, c.printed);
    }
    EXPECT_TRUE(FolderEntries().empty());
}

TEST_F(Harness, IFSweepClosesTheDeviceWithoutCapturing)
{
    ::testing::internal::CaptureStdout();
    GetIFSweep();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    // No configuration before the sweep: it is refused and nothing is captured.
    EXPECT_EQ(Get(0, "captures"), 0);
    // Has to be checked here, because TearDown closes all handles anyway.
    EXPECT_EQ(Get(0, "open_handles"), 0);
}

TEST_F(Harness, CBBSweepReadsEverySynthesizerAndWaitsForAKey)
{
    const ChildResult r = RunChild(GetCBBSweep, "k");
    EXPECT_EQ(r.status, 0);
    std::istringstream in(r.out);
    std::string line;
    int words = 0;
    // The loop stops at the first line without the "CBB " prefix and leaves it in line for the
    // prompt check below.
    while (std::getline(in, line) && line.compare(0, 4, "CBB ") == 0) {
        // Only upper-case hex digits may follow the prefix: "CBB 1A2F" passes, "CBB 1a2f" fails.
        EXPECT_EQ(line.find_first_not_of("0123456789ABCDEF", 4), std::string::npos) << line;
        ++words;
    }
    EXPECT_EQ(words, 3 * 15);
    EXPECT_EQ(line, "Press any key");
    ASSERT_TRUE(fs::exists("band.txt"));
    EXPECT_EQ(fs::file_size("band.txt"), 0u);
}

// UpdateFPGAFirmware reads "KV7100.jed" from the working folder.
class Jedec : public Harness
{
protected:
    std::string Devices() const override { return devices; }
    // Read again whenever Config() is built, so a new value takes effect at the next reset.
    std::string devices = "10000001";
};

TEST_F(Jedec, ProgramsTheFuseListOrNothing)
{
    std::vector<unsigned char> fuses;
    // The bytes expected from the good files: 5 for i = 0, and for i = 7 264, cut to 8.
    for (int i = 0; i < 32; ++i)
        fuses.push_back(static_cast<unsigned char>((i * 37 + 5) & 0xFF));
    struct Case
    {
        const char* file; // under tests/data/jedec; null: no file
        const char* devices;
        const char* printed;
        bool programmed;
    };
    const Case cases[] = {
        {"good.jed", "10000001", "", true},
        {"crlf.jed", "10000001", "", true},
        {"good.jed", "10000001,noopen", "No device connected\n", false},
        {nullptr, "10000001", "Unable to open jed file", false},
        {"no_start.jed", "10000001", "Did not find beginning of binary data. Aborting", false},
        {"odd_length.jed", "10000001", "Unexpected line length\n", false},
        {"long_line.jed", "10000001", "Unexpected line length\n", false},
        {"no_end.jed", "10000001", "Unexpected end of line\n", false},
        {"empty.jed", "10000001", "No fuse data in the jed file. Aborting\n", false},
        {"msb_checksum.jed", "10000001", "Fuse checksum 0FE9 does not match the jed file's C0E50. Aborting\n", false},
        {"no_checksum.jed", "10000001", "No fuse checksum in the jed file. Aborting\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file ? c.file : "no file");
        devices = c.devices;
        // Must follow the assignment to devices. The reset also clears what the previous case
        // recorded, without which the zero command count below could not hold after a programmed
        // case.
        ASSERT_EQ(emu->reset(("KV7100_EMU_SPEED=0\nKV7100_EMU_STRICT=1\n" + Config()).c_str()), 0);
        // The case without a file must not find the last one's, and copy_file throws when its
        // target exists.
        fs::remove("KV7100.jed");
        if (c.file)
            fs::copy_file(fs::path(TB_TEST_DATA_DIR) / "jedec" / c.file, "KV7100.jed");
        ::testing::internal::CaptureStdout();
        UpdateFPGAFirmware();
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.printed);
        if (c.programmed) {
            // Larger than the 32 bytes expected, leaving room for a longer record; it is trimmed
            // before the comparison.
            std::vector<unsigned char> recorded(64);
            ASSERT_EQ(emu->fpga_get(0, recorded.data(), long(recorded.size())), long(fuses.size()));
            recorded.resize(fuses.size());
            EXPECT_EQ(recorded, fuses);
            EXPECT_EQ(Get(0, "fpga_finished"), 1);
            EXPECT_EQ(Get(0, "open_handles"), 0); // the update connection is closed again
        } else {
            // Each refusal, even for a fault at the end of the file, has to come before the first
            // command to the device.
            EXPECT_EQ(Get(0, "commands"), 0);
        }
    }
}

TEST(HarnessHelpers, PowerInDecibels)
{
    // This one-argument pow gives the squared magnitude in decibels: 3+4i has 25, about 13.98 dB,
    // and 0.1 has 0.01, which is -20 dB.
    EXPECT_DOUBLE_EQ(pow(std::complex<double>(3.0, 4.0)), 10.0 * std::log10(25.0));
    EXPECT_DOUBLE_EQ(pow(std::complex<double>(0.1, 0.0)), -20.0);
}

} // namespace
