/*
 * Runs bench measurements on one instrument and turns the results into CSV files or console
 * output. A sweep routine opens a handle, stores settings in the library, and sizes its own
 * buffers to the point count before the library fills them. File output is built up in memory
 * first and then replaces the target in one step, so a failed run leaves the earlier file as it
 * was. FPGA programming takes another path: the fuse file is parsed and checked in full before a
 * device is looked up, and no handle is opened.
 */
#include "bringup.h"

#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "sweepcore.h"

namespace {

constexpr int kRawPoints = 1601;
constexpr int kSwitchPoints = 800;
constexpr int kIFPoints = 16;
constexpr int kIFSamples = 1024;
// 255 is not a multiple of 8, so a fuse line longer than this is refused: 256 fuses arrive as
// pieces of 255 and 1, and 255 % 8 is 7.
constexpr int kJedecPiece = 255;

[[noreturn]] void Stop(const char* message)
{
    std::fputs(message, stdout);
    std::fflush(stdout);
    // exit does not unwind the stack, so destructors of the callers' locals do not run.
    std::exit(-1);
}

int OpenOrStop(const char* message)
{
    int h = -1;
    if (vnaOpenDevice(&h) != vnaNoError)
        Stop(message);
    return h;
}

// Numbers in files are written in the C locale, whatever the process set.
class CLocale
{
public:
    // uselocale switches the calling thread only. If newlocale fails, the thread keeps its locale
    // and the destructor has nothing to undo.
    CLocale()
        : c(newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0)))
    {
        if (c)
            previous = uselocale(c);
    }
    ~CLocale()
    {
        if (c) {
            // The old locale must be back in place first, since a locale still in use must not be
            // freed.
            uselocale(previous);
            freelocale(c);
        }
    }
    // A copy would free the same locale twice.
    CLocale(const CLocale&) = delete;
    CLocale& operator=(const CLocale&) = delete;

private:
    locale_t c;
    locale_t previous = static_cast<locale_t>(0);
};

// "%f, %f" and then ", " or the line end. Room for the widest double.
void AppendPair(std::string& out, double a, double b, bool lineEnd)
{
    // The largest double takes 317 characters with its sign (309 digits, the point, 6 decimals),
    // so two of them with separators need 638.
    char buf[800];
    const int n = lineEnd ? std::snprintf(buf, sizeof buf, "%f, %f\n", a, b)
                          : std::snprintf(buf, sizeof buf, "%f, %f, ", a, b);
    if (n > 0)
        out.append(buf, size_t(n) < sizeof buf ? size_t(n) : sizeof buf - 1);
}

// `out` must point to four vectors already sized to the configured points, because the library
// writes through their raw pointers. The twelve null outputs are not written.
VNAStatusCode Sweep4(int h, std::vector<VNAComplex>* out)
{
    return vnaGetSweep(h, out[0].data(), out[1].data(), out[2].data(), out[3].data(), nullptr, nullptr, nullptr,
                       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// These values are only stored; they take effect at the next vnaReconfigure. The data type is left
// to the caller.
void SetRawSweep(int h, int port1, int port2, double start, double stop, int points, double ifbw, int hdr, int hdr4)
{
    vnaSweepSetPorts(h, port1, port2);
    vnaSweepSetStartStop(h, start, stop);
    vnaSweepSetPoints(h, points);
    vnaSweepSetIFBandwidth(h, ifbw);
    vnaSweepSetAtten(h, 0);
    vnaSweepSetHDR(h, hdr, hdr4);
}

// The next piece of a line, at most 255 characters, without its line end
// (LF, or CR LF); false at the end of the file.
bool ReadPiece(std::FILE* f, std::string& piece)
{
    piece.clear();
    bool any = false;
    while (piece.size() < size_t(kJedecPiece)) {
        const int c = std::getc(f);
        // A last line without a line end still counts as a piece; false comes only when nothing at
        // all was read.
        if (c == EOF)
            return any;
        any = true;
        if (c == '\n')
            return true;
        if (c == '\r') {
            const int next = std::getc(f);
            if (next == '\n' || next == EOF)
                return true;
            // A CR inside a line is kept as data, and the character after it goes back to be read
            // in the next round.
            std::ungetc(next, f);
        }
        piece.push_back(static_cast<char>(c));
    }
    // The piece is full and its line end is still unread, so a line of exactly 255 characters is
    // followed by an empty piece.
    return true;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// A fuse-checksum field: "C", four hexadecimal digits, "*".
bool ParseChecksumField(const std::string& line, uint16_t& value)
{
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    // For "C1A2F*" the digits are at i + 1 to i + 4 and the value is 0x1A2F. Text after the "*" is
    // ignored, and `value` is untouched on failure.
    if (line.size() < i + 6 || line[i] != 'C' || line[i + 5] != '*')
        return false;
    unsigned v = 0;
    for (size_t k = 1; k <= 4; ++k) {
        const int d = HexDigit(line[i + k]);
        if (d < 0)
            return false;
        v = v << 4 | unsigned(d);
    }
    value = static_cast<uint16_t>(v);
    return true;
}

struct FileCloser
{
    void operator()(std::FILE* f) const { std::fclose(f); }
};

} // namespace

namespace bringup {

// Bytes are stored first fuse highest, but the sum wants it lowest, so each byte is mirrored:
// fuses "10000000" are stored as 0x80 and add 1.
uint16_t JedecChecksum(const std::vector<uint8_t>& msbFirstBytes)
{
    uint32_t sum = 0;
    for (uint8_t b : msbFirstBytes) {
        uint8_t r = 0;
        for (int i = 0; i < 8; ++i)
            if (b & (1u << i))
                r = static_cast<uint8_t>(r | (0x80u >> i));
        sum += r;
    }
    return static_cast<uint16_t>(sum);
}

JedecFuses ReadJedecFuses(const std::string& path)
{
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        JedecFuses out;
        out.message = "Unable to open jed file";
        return out;
    }
    return ReadJedecFuses(file.get());
}

// Moves through the file once: start line, fuse rows, "*", checksum. `ok` is set only after the
// checksum matches, and each failure returns with no bytes. The caller keeps ownership of the
// file.
JedecFuses ReadJedecFuses(std::FILE* f)
{
    JedecFuses out;
    std::string line;
    bool found = false;
    while (!found && ReadPiece(f, line))
        found = line == "L0000000";
    if (!found) {
        out.message = "Did not find beginning of binary data. Aborting";
        return out;
    }

    bool ended = false;
    while (ReadPiece(f, line)) {
        if (line == "*") {
            ended = true;
            break;
        }
        // A byte never spans two lines. An empty line passes and adds nothing.
        if (line.size() % 8 != 0) {
            out.message = "Unexpected line length\n";
            out.bytes.clear();
            return out;
        }
        for (size_t i = 0; i < line.size(); i += 8) {
            uint8_t b = 0;
            for (size_t k = 0; k < 8; ++k)
                b = static_cast<uint8_t>(b << 1 | (line[i + k] == '0' ? 0 : 1));
            out.bytes.push_back(b);
        }
    }
    if (!ended) {
        out.message = "Unexpected end of line\n";
        out.bytes.clear();
        return out;
    }
    // Nothing reaches the instrument unless the file shows it is intact.
    if (out.bytes.empty()) {
        out.message = "No fuse data in the jed file. Aborting\n";
        return out;
    }
    uint16_t stated = 0;
    bool haveChecksum = false;
    // Other fields after the fuse list are skipped; the first line that parses as a checksum is
    // used.
    while (!haveChecksum && ReadPiece(f, line))
        haveChecksum = ParseChecksumField(line, stated);
    if (!haveChecksum) {
        out.message = "No fuse checksum in the jed file. Aborting\n";
        out.bytes.clear();
        return out;
    }
    const uint16_t actual = JedecChecksum(out.bytes);
    if (actual != stated) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "Fuse checksum %04X does not match the jed file's C%04X. Aborting\n",
                      unsigned(actual), unsigned(stated));
        out.message = buf;
        out.bytes.clear();
        return out;
    }
    out.ok = true;
    return out;
}

bool WriteFileAtomically(const std::string& path, const std::string& text)
{
    // mkstemp needs the six X at the end and replaces them in place. Staying in the target's
    // folder keeps the rename within one file system.
    std::string tmp = path + ".XXXXXX";
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0)
        return false;
    // mkstemp makes the file private; give it the mode a plain create would.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // With a umask of 022 this gives 0644.
    bool ok = ::fchmod(fd, 0666 & ~mask) == 0;
    size_t done = 0;
    while (ok && done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A write may take only part of the text, so the loop goes on from `done`. Zero bytes
        // written counts as failure, which prevents an endless loop.
        ok = n > 0;
        if (ok)
            done += size_t(n);
    }
    // The sync and the close stand left of the && so that they run even after an earlier failure.
    // The rename comes last, once the data is known to be written.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok)
        ::unlink(tmp.c_str());
    return ok;
}

} // namespace bringup

void SweepRaw()
{
    const int h = OpenOrStop("Failed to open device\n");
    std::vector<VNAComplex> out[8];
    for (auto& o : out)
        o.assign(size_t(kRawPoints), VNAComplex(0.0, 0.0));

    SetRawSweep(h, 1, 0, 40e6, 40e9, kRawPoints, 35000.0, 0, 0);
    vnaSetDataType(h, vnaDataRawReceivers);
    if (vnaReconfigure(h) != vnaNoError)
        Stop("status == vnaNoError");
    // Both passes fill the same vectors, so the file holds the second sweep.
    for (int i = 1; i <= 2; ++i) {
        Sweep4(h, out);
        std::printf("Got Sweep %d\n", i);
    }

    // Only the ports change; the other stored settings carry over, and reconfiguring applies the
    // new pair. Its results go to out[4] to out[7], the last eight columns.
    vnaSweepSetPorts(h, 0, 1);
    if (vnaReconfigure(h) != vnaNoError)
        Stop("status == vnaNoError");
    for (int i = 1; i <= 2; ++i) {
        Sweep4(h, out + 4);
        std::printf("Got Sweep %d\n", i);
    }

    std::string text = "f11_re, f11_im, r11_re, r11_im, r21_re, r21_im, f21_re, f21_im,f12_re, f12_im, r12_re, "
                       "r12_im, r22_re, r22_im, f22_re, f22_im\n";
    {
        CLocale c;
        for (size_t p = 0; p < size_t(kRawPoints); ++p) {
            for (int k = 0; k < 8; ++k)
                AppendPair(text, out[k][p].real(), out[k][p].imag(), k == 7);
        }
    }
    if (!bringup::WriteFileAtomically("raws.csv", text))
        Stop("f");
}

void GetIFSweep()
{
    const int h = OpenOrStop("sts == vnaNoError");
    vnaSweepSetPorts(h, 1, 0);
    vnaSweepSetStartStop(h, 1e9, 40e9);
    vnaSweepSetPoints(h, kIFPoints);
    vnaSetDataType(h, vnaDataIFCapture);
    vnaIFSetSampleCount(h, kIFSamples);
    vnaIFSetChannel(h, 3);
    // Points x samples doubles in the first output, as the interface lays them out.
    std::vector<double> samples(size_t(kIFPoints) * kIFSamples, 0.0);
    // The cast only satisfies the parameter type: the library fills 16 x 1024 = 16384 plain
    // doubles.
    vnaGetSweep(h, reinterpret_cast<VNAComplex*>(samples.data()), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    vnaCloseDevice(h);
}

void MeasureSwitchErrorTerms()
{
    const int h = OpenOrStop("Failed to open device\n");
    SetRawSweep(h, 0, 1, 50e6, 40e9, kSwitchPoints, 35000.0, 0, 0);
    vnaSetDataType(h, vnaDataRawReceivers);
    if (vnaReconfigure(h) != vnaNoError)
        Stop("status == vnaNoError");
    std::vector<VNAComplex> out[4];
    for (auto& o : out)
        o.assign(size_t(kSwitchPoints), VNAComplex(0.0, 0.0));
    for (int i = 1; i <= 2; ++i) {
        Sweep4(h, out);
        std::printf("Got Sweep %d\n", i);
    }
    std::string text;
    {
        CLocale c;
        for (size_t p = 0; p < size_t(kSwitchPoints); ++p) {
            // Both values come from the same sweep and point. A zero in output 4 gives a
            // non-finite ratio, written as text such as nan or inf.
            const VNAComplex r = out[0][p] / out[3][p];
            AppendPair(text, r.real(), r.imag(), true);
        }
    }
    if (!bringup::WriteFileAtomically("switch_error.csv", text))
        Stop("f");
}

void GetCBBSweep()
{
    const int h = OpenOrStop("sts == vnaNoError");
    SetRawSweep(h, 1, 0, 500e6, 40e9, 200, 30000.0, 1, 0);
    // Left empty; a folder where it cannot be made does not stop the read-out.
    static_cast<void>(bringup::WriteFileAtomically("band.txt", std::string()));
    for (int synth = 0; synth < 3; ++synth) {
        for (int step = 0; step <= 700; step += 50) {
            // Reset for each step, so a rejected read prints 0 and not the previous word.
            unsigned word = 0;
            vnaAdminReadCoreBandBias(h, synth, step, &word);
            std::printf("CBB %X\n", word);
        }
    }
    std::printf("Press any key");
    // The prompt has no line end, so it could stay in the buffer while the program waits.
    std::fflush(stdout);
    char key = 0;
    static_cast<void>(std::scanf("%c", &key));
    vnaCloseDevice(h);
}

void GetTimeSinceBooted()
{
    const int h = OpenOrStop("Failed to open device\n");
    for (;;) {
        // The handle stays open for the whole loop, which ends only with the process.
        unsigned seconds = 0;
        vnaGetDiagnostics(h, nullptr, nullptr, nullptr, &seconds);
        std::printf("Seconds since boot %u\n", seconds);
        std::fflush(stdout);
        ::usleep(100000);
    }
}

void UpdateFPGAFirmware()
{
    bringup::JedecFuses fuses = bringup::ReadJedecFuses("KV7100.jed");
    if (!fuses.ok) {
        std::fputs(fuses.message.c_str(), stdout);
        return;
    }
    int serials[8];
    // Capacity on entry, number of serials found on return; the first one listed is programmed.
    int count = 8;
    if (vnaGetDeviceList(serials, &count) != vnaNoError || count <= 0) {
        std::printf("No device connected\n");
        return;
    }
    vnaFPGAUpdateInitialize(serials[0]);
    vnaFPGAUpdate(fuses.bytes.data(), static_cast<int>(fuses.bytes.size()));
    vnaFPGAUpdateFinalize();
}

// Equal to 20 log10 of the magnitude: 3 + 4i gives 10 log10(25), about 13.98. Zero gives minus
// infinity.
double pow(std::complex<double> z)
{
    return 10.0 * std::log10(z.real() * z.real() + z.imag() * z.imag());
}
