/*
 * Answers the calibration module's line commands on a pseudo-terminal, with faults that can be
 * injected into the replies. Start prepares the characterization, the terminal and the optional
 * link, then runs Serve on its own thread; Stop undoes this. Serve cuts the input into lines, and
 * HandleCommand takes the matching faults, builds the reply and sends it through SendReply and
 * WriteAll. A switch command also runs Present, which writes files describing what the instrument
 * ports now see. m_mutex guards the input, switch state, faults and transcript; Log and
 * SwitchState take it themselves, so they must be called without it.
 */
#include "ucal_emulator.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace ucalemu {

// The numeric values matter: Control casts the table's number to this type, and HandleCommand uses
// the value as an index into kFaultNames. A new kind needs its table row at the same position.
enum class Emulator::FaultKind {
    Identity3,
    IdentityPadded,
    StateCr,
    TempText,
    RangePadded,
    Range01,
    Range10,
    HeaderLower,
    HeaderZero,
    ShortPayload,
    OneWrite,
    Bytewise,
    NZero,
    MThree,
    ThruM2,
    Silence,
    Late,
    EndlessLine,
    HugeCount,
};

namespace {

// How long the late fault holds a reply back.
constexpr int kLateMs = 2500;
constexpr int kBytewisePauseMs = 1;
constexpr int kHeaderPayloadPauseMs = 2;
// Serves both as the poll timeout in Serve and as the pause between looks while no host is there.
constexpr int kClosedPollMs = 20;
constexpr size_t kEndlessChunk = 256;
// 64 MiB, so the endless line does end if nobody interrupts it.
constexpr size_t kEndlessLimit = size_t(64) << 20;
// Limit for input that has no line feed yet.
constexpr size_t kMaxCommandBytes = 4096;
// Announced by the huge-count fault: far more than any block.
constexpr const char* kHugeCount = "1099511627776";

// Control looks a fault up by name here and takes its default target, which a control line may
// replace.
struct FaultName {
    const char* name;
    int kind;             // Emulator::FaultKind, as int for the table
    const char* target;   // the command it applies to by default ("": any)
};

// Kept in the order of Emulator::FaultKind.
const FaultName kFaultNames[] = {
    {"identity-3", 0, "I?"},
    {"identity-padded", 1, "I?"},
    {"state-cr", 2, "S?"},
    {"temp-text", 3, "T?"},
    {"range-padded", 4, "N?"},
    {"range-01", 5, "N?"},
    {"range-1.0", 6, "N?"},
    {"header-r", 7, "G"},
    {"header-r0", 8, "G"},
    {"short-payload", 9, "G"},
    {"one-write", 10, "G"},
    {"bytewise", 11, ""},
    {"n0", 12, "G"},
    {"m3", 13, "G"},
    {"thru-m2", 14, "G3"},
    {"silence", 15, ""},
    {"late", 16, ""},
    {"endless-line", 17, ""},
    {"huge-count", 18, "G"},
};

// Empty fields are kept and the result has at least one element: "a,,b" gives three, and an empty
// text gives one empty field. The drift option relies on that when it reads the first part.
std::vector<std::string> Split(const std::string& s, char sep)
{
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (c == sep) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    out.push_back(cur);
    return out;
}

// Any run of white space separates, so a trailing CR on a control line disappears.
std::vector<std::string> Words(const std::string& s)
{
    std::istringstream in(s);
    std::vector<std::string> out;
    std::string w;
    while (in >> w)
        out.push_back(w);
    return out;
}

// The whole text must be a finite number: "25C", "inf" and "nan" are refused. errno is cleared
// first because strtod sets it on a range error but does not reset it on success.
bool ParseDouble(const std::string& text, double& out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(v))
        return false;
    out = v;
    return true;
}

// At most nine digits, so the largest value, 999999999, fits a 32-bit int and atoi cannot
// overflow. Signs are refused.
bool ParseInt(const std::string& text, int& out)
{
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    out = std::atoi(text.c_str());
    return true;
}

bool ParseFlag(const std::string& text, bool& out)
{
    if (text == "1" || text == "true" || text == "yes") {
        out = true;
        return true;
    }
    if (text == "0" || text == "false" || text == "no") {
        out = false;
        return true;
    }
    return false;
}

// -1 stands for an instrument port with no module port on it; the other results also serve as
// indices into the switch state.
bool ParseWiring(const std::string& text, int& out)
{
    if (text == "A" || text == "a")
        out = PortA;
    else if (text == "B" || text == "b")
        out = PortB;
    else if (text == "none" || text == "-")
        out = -1;
    else
        return false;
    return true;
}

// Printable ASCII as it is, everything else escaped.
std::string Escape(const std::string& bytes)
{
    std::string out;
    char buf[8];
    // Taken as unsigned, since a negative char would be widened and print as more than two hex
    // digits.
    for (unsigned char c : bytes) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\\')
            out += "\\\\";
        else if (c >= 0x20 && c < 0x7F)
            out += char(c);
        else {
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return out;
}

// Gives "." for a bare file name and "/" for a file in the root, so the result can be joined with
// "/" and a name.
std::string DirOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

// A false return can leave the refused value in o, because numbers are stored before their range
// is checked; the caller should not go on with it.
bool ParseOption(const std::string& name, const std::string& value, Options& o, std::string& error)
{
    bool ok = true;
    if (name == "identity")
        o.identity = value;
    else if (name == "temperature")
        ok = ParseDouble(value, o.temperature);
    else if (name == "in-range")
        ok = ParseFlag(value, o.inRange);
    else if (name == "start")
        ok = ParseDouble(value, o.start) && o.start >= 0;
    else if (name == "stop")
        ok = ParseDouble(value, o.stop) && o.stop >= 0;
    else if (name == "points")
        ok = ParseInt(value, o.points) && o.points >= 1 && o.points <= 100000;
    else if (name == "characterization")
        o.characterizationDir = value;
    else if (name == "drift") {
        const auto parts = Split(value, ',');
        double re = 0, im = 0;
        // One part means a purely real drift: "0.01" gives 0.01 + 0i, and "0.01,-0.02" sets both
        // parts.
        ok = parts.size() <= 2 && ParseDouble(parts[0], re) && (parts.size() == 1 || ParseDouble(parts[1], im));
        o.drift = cd(re, im);
    } else if (name == "connect")
        o.connectFile = value;
    else if (name == "port1")
        ok = ParseWiring(value, o.wiring[0]);
    else if (name == "port2")
        ok = ParseWiring(value, o.wiring[1]);
    else if (name == "link")
        o.link = value;
    else if (name == "transcript")
        o.transcriptFile = value;
    else {
        error = "unknown option --" + name;
        return false;
    }
    if (!ok)
        error = "bad value for --" + name + ": '" + value + "'";
    return ok;
}

// Temperature and in-range are copied out of the options because Control changes them while the
// emulator runs.
Emulator::Emulator(Options options)
    : m_options(std::move(options))
    , m_temperature(m_options.temperature)
    , m_inRange(m_options.inRange)
{
}

Emulator::~Emulator()
{
    Stop();
}

// Without a link this is empty until Start has opened the terminal.
std::string Emulator::PortPath() const
{
    return m_options.link.empty() ? m_slavePath : m_options.link;
}

// The thread is started last, so the set-up before it runs with no server beside it. Failures from
// the opening of the terminal onwards go through Stop, which copes with a half-finished start.
bool Emulator::Start(std::string& error)
{
    if (m_thread.joinable()) {
        error = "already started";
        return false;
    }
    // Both set to none is allowed, hence the test for a wired port first.
    if (m_options.wiring[0] >= 0 && m_options.wiring[0] == m_options.wiring[1]) {
        error = "one module port cannot be wired to both instrument ports";
        return false;
    }
    if (!m_options.characterizationDir.empty()) {
        if (!ReadCharacterization(m_options.characterizationDir, m_characterization, error))
            return false;
    } else {
        if (!(m_options.stop >= m_options.start)) {
            error = "--stop lies below --start";
            return false;
        }
        m_characterization = ModelCharacterization(m_options.start, m_options.stop, m_options.points);
    }

    // Non-blocking, so that a host which does not read cannot hold the server inside a write;
    // O_NOCTTY keeps the terminal from becoming the process's controlling one.
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    char name[128] = {};
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0
        || ::ptsname_r(m_master, name, sizeof name) != 0) {
        error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
        Stop();
        return false;
    }
    m_slavePath = name;
    // Raw bytes both ways (no echo, no line editing, no CR/LF mapping) until
    // the program sets its own line settings. Opening and closing the slave
    // once also makes the master report "no host" from the start.
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios tio{};
    if (slave < 0 || ::tcgetattr(slave, &tio) != 0) {
        error = "cannot set up " + m_slavePath + ": " + std::strerror(errno);
        if (slave >= 0)
            ::close(slave);
        Stop();
        return false;
    }
    ::cfmakeraw(&tio);
    ::tcsetattr(slave, TCSANOW, &tio);
    ::close(slave);

    if (!m_options.link.empty()) {
        struct stat sb;
        // Only a symbolic link may be replaced, such as one left by an earlier run; a real file or
        // device of that name is kept.
        if (::lstat(m_options.link.c_str(), &sb) == 0 && !S_ISLNK(sb.st_mode)) {
            error = m_options.link + " exists and is not a symlink: not replaced";
            Stop();
            return false;
        }
        // The link is made under a second name and renamed over the old one, so a program opening
        // it finds either the old or the new target and no gap between.
        const std::string tmp = m_options.link + ".new";
        ::unlink(tmp.c_str());
        if (::symlink(m_slavePath.c_str(), tmp.c_str()) != 0 || ::rename(tmp.c_str(), m_options.link.c_str()) != 0) {
            error = "cannot make the link " + m_options.link + ": " + std::strerror(errno);
            ::unlink(tmp.c_str());
            Stop();
            return false;
        }
    }
    if (!m_options.transcriptFile.empty()) {
        m_transcriptFile = std::fopen(m_options.transcriptFile.c_str(), "we");
        if (!m_transcriptFile) {
            error = "cannot write the transcript " + m_options.transcriptFile + ": " + std::strerror(errno);
            Stop();
            return false;
        }
    }
    // Lets Stop end a poll in the serving thread at once instead of at its timeout.
    m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_wake < 0) {
        error = std::string("eventfd: ") + std::strerror(errno);
        Stop();
        return false;
    }
    // Stop sets this flag, so it has to be cleared here or the new thread would leave its loop
    // immediately.
    m_stop = false;
    Log("# serving on " + m_slavePath + (m_options.link.empty() ? "" : " (link " + m_options.link + ")"));
    m_thread = std::thread([this] { Serve(); });
    return true;
}

// Can be called repeatedly and after a failed Start, since each resource is tested first. The
// order matters: flag, wake-up, join, and only then closing the descriptors the thread was using.
void Emulator::Stop()
{
    m_stop = true;
    if (m_wake >= 0) {
        const uint64_t one = 1;
        // The event's counter is not read anywhere, so polls on it keep returning at once until
        // the thread has left.
        static_cast<void>(::write(m_wake, &one, sizeof one));
    }
    if (m_thread.joinable())
        m_thread.join();
    if (!m_options.link.empty() && !m_slavePath.empty()) {
        char target[256] = {};
        // The link is removed only while it still names this terminal; another emulator may have
        // put its own there since. readlink adds no terminator, so the length n is used.
        const ssize_t n = ::readlink(m_options.link.c_str(), target, sizeof target - 1);
        if (n > 0 && m_slavePath == std::string(target, size_t(n)))
            ::unlink(m_options.link.c_str());
    }
    if (m_master >= 0)
        ::close(m_master);
    if (m_wake >= 0)
        ::close(m_wake);
    m_master = m_wake = -1;
    // Other threads may still call Log through Control, so the file is closed under the lock that
    // Log takes.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_transcriptFile)
        std::fclose(m_transcriptFile);
    m_transcriptFile = nullptr;
}

// May be called from another thread than the server: parsing works on local values, and the lock
// is taken only to store the result. A refused command changes nothing.
bool Emulator::Control(const std::string& line, std::string& error)
{
    const std::vector<std::string> w = Words(line);
    if (w.empty()) {
        error = "empty control command";
        return false;
    }
    const std::string& cmd = w[0];
    bool ok = false;
    if (cmd == "temperature" && w.size() == 2) {
        double t = 0;
        ok = ParseDouble(w[1], t);
        if (ok) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_temperature = t;
        }
    } else if (cmd == "in-range" && w.size() == 2) {
        bool r = false;
        ok = ParseFlag(w[1], r);
        if (ok) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_inRange = r;
        }
    } else if (cmd == "clear-faults" && w.size() == 1) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_faults.clear();
        ok = true;
    } else if (cmd == "fault" && w.size() >= 2 && w.size() <= 4) {
        const FaultName* known = nullptr;
        for (const FaultName& f : kFaultNames)
            if (w[1] == f.name)
                known = &f;
        if (!known) {
            error = "unknown fault '" + w[1] + "'";
            return false;
        }
        // Starts as one use on the command named in the table; the optional words below override
        // that.
        Fault f{FaultKind(known->kind), known->target, 1};
        ok = true;
        // The target can only stand directly after the name. "fault late G 3" delays three
        // commands starting with G, "fault late 3" the next three of any kind, and "fault late 3
        // G" is refused. "*" matches every command, and a count of -1 does not run out.
        for (size_t i = 2; i < w.size() && ok; ++i) {
            int n = 0;
            if (w[i] == "always")
                f.count = -1;
            else if (ParseInt(w[i], n) && n > 0)
                f.count = n;
            else if (i == 2)
                f.target = w[i] == "*" ? "" : w[i];
            else
                ok = false;
        }
        if (ok) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_faults.push_back(f);
        }
    }
    if (!ok) {
        error = "bad control command '" + line
                + "' (temperature C, in-range 0|1, fault NAME [COMMAND] [COUNT|always], clear-faults)";
        return false;
    }
    Log("# control " + line);
    return true;
}

// Returns a copy, as the server may append to the list at any moment.
std::vector<std::string> Emulator::Commands() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_commands;
}

std::vector<std::string> Emulator::Transcript() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_transcript;
}

void Emulator::ClearTranscript()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_transcript.clear();
    m_commands.clear();
}

// "4" while the thru is set, otherwise one digit for port A and one for port B, such as "20". This
// is also the body of the reply to "S?".
std::string Emulator::SwitchState() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_thru)
        return "4";
    return std::string(1, char('0' + m_switch[PortA])) + char('0' + m_switch[PortB]);
}

bool Emulator::HostOpen() const
{
    return m_hostOpen;
}

int Emulator::HostOpens() const
{
    return m_hostOpens;
}

// Asks the kernel for bytes the host has written and the server has not yet read.
bool Emulator::ReadableInput() const
{
    int n = 0;
    return m_master >= 0 && ::ioctl(m_master, FIONREAD, &n) == 0 && n > 0;
}

// Idle means no command in work, no complete line buffered and nothing waiting in the terminal. An
// unfinished line already read counts as idle. The input is read under the same mutex, so bytes
// cannot slip between the last two tests.
bool Emulator::WaitIdle(int timeoutMs) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        if (!m_busy && m_input.find('\n') == std::string::npos && !ReadableInput())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // The wait is cut into 10 ms steps because bytes arriving in the terminal notify nobody;
        // the conditions have to be looked at again.
        m_idleChanged.wait_for(lock, std::chrono::milliseconds(10));
    }
}

// Flushed after each entry, so the file can be followed while the emulator runs. The mutex is not
// recursive: calling this with it held would deadlock.
void Emulator::Log(const std::string& entry)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_transcript.push_back(entry);
    if (m_transcriptFile) {
        std::fprintf(m_transcriptFile, "%s\n", entry.c_str());
        std::fflush(m_transcriptFile);
    }
}

// Returns false when Stop was called meanwhile, which tells the caller to give up the rest of its
// work. Each pass computes the remaining time again, so an interrupted poll does not lengthen the
// wait.
bool Emulator::SleepMs(int ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!m_stop) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0)
            return true;
        pollfd fd{m_wake, POLLIN, 0};
        ::poll(&fd, 1, int(left));
    }
    return false;
}

// The only reader of the terminal. Each pass deals with the host's presence first, then reads what
// has arrived and answers every complete line before polling again.
void Emulator::Serve()
{
    char chunk[4096];
    while (!m_stop) {
        pollfd fds[2] = {{m_master, POLLIN, 0}, {m_wake, POLLIN, 0}};
        const int r = ::poll(fds, 2, kClosedPollMs);
        if (r < 0 && errno == EINTR)
            continue;
        if (m_stop)
            break;
        // No program has the slave open ("host closed"): reads give EIO.
        // Keep polling; the switch state stays for the next session.
        if (fds[0].revents & (POLLHUP | POLLERR)) {
            // Done once per closing. Half a command from the host that left is dropped, or it
            // would become the start of the next host's first line.
            if (m_hostOpen) {
                m_hostOpen = false;
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_input.clear();
                }
                Log("# host closed");
                m_idleChanged.notify_all();
            }
            // With the host gone poll returns at once, so without this pause the loop would use a
            // whole processor.
            SleepMs(kClosedPollMs);
            continue;
        }
        if (!m_hostOpen) {
            m_hostOpen = true;
            // Counts changes from closed to open, so a second program opening the terminal while
            // the first still has it adds nothing.
            ++m_hostOpens;
            Log("# host open");
        }
        if (!(fds[0].revents & POLLIN))
            continue;
        std::string line;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            const ssize_t n = ::read(m_master, chunk, sizeof chunk);
            if (n > 0)
                m_input.append(chunk, size_t(n));
            const auto lf = m_input.find('\n');
            if (lf == std::string::npos) {
                // A host that never ends its line cannot grow this without bound.
                if (m_input.size() > kMaxCommandBytes)
                    m_input.clear();
                continue;
            }
            line = m_input.substr(0, lf);
            m_input.erase(0, lf + 1);
            m_commands.push_back(line + "\n");
            // Set under the same lock that took the line out of the buffer; otherwise WaitIdle
            // could see an empty buffer and report idle before the reply is sent.
            m_busy = true;
        }
        HandleCommand(line);
        // Lines that came together with this one are answered in turn.
        while (!m_stop) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                const auto lf = m_input.find('\n');
                if (lf == std::string::npos) {
                    // Cleared together with finding no further line, so there is no false idle
                    // moment between two queued commands.
                    m_busy = false;
                    break;
                }
                line = m_input.substr(0, lf);
                m_input.erase(0, lf + 1);
                m_commands.push_back(line + "\n");
            }
            HandleCommand(line);
        }
        m_idleChanged.notify_all();
    }
    // A stop in the middle of a command leaves the flag set, and a waiting WaitIdle would then run
    // to its deadline.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_busy = false;
}

bool Emulator::Has(const std::vector<Fault>& faults, FaultKind k)
{
    for (const Fault& f : faults)
        if (f.kind == k)
            return true;
    return false;
}

// Picks the faults whose target is a prefix of the command: "G" fits G0 and G3, "G3" only commands
// starting so, and an empty target fits all. Each match uses up one count, and a fault leaves the
// list at zero: with count 2 it hits two commands. Several faults can hit the same command.
std::vector<Emulator::Fault> Emulator::TakeFaults(const std::string& command)
{
    std::vector<Fault> taken;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_faults.begin(); it != m_faults.end();) {
        if (command.compare(0, it->target.size(), it->target) != 0) {
            ++it;
            continue;
        }
        // Copied before the count goes down, because erase destroys the element.
        taken.push_back(*it);
        if (it->count > 0 && --it->count == 0)
            it = m_faults.erase(it);
        else
            ++it;
    }
    return taken;
}

// Builds the reply first, with the faults that alter its content, then carries out the switch, and
// last applies those that alter how it is sent. Of these, silence wins over the endless line, and
// both win over a late or shortened reply.
void Emulator::HandleCommand(const std::string& line)
{
    Log("> " + Escape(line + "\n"));
    const std::vector<Fault> faults = TakeFaults(line);
    for (const Fault& f : faults)
        Log(std::string("# fault ") + kFaultNames[int(f.kind)].name);

    std::string reply;
    size_t headerSize = 0;
    bool switched = false;
    if (line == "I?") {
        std::vector<std::string> fields = Split(m_options.identity, ',');
        if (Has(faults, FaultKind::Identity3) && fields.size() > 3)
            fields.resize(3);
        if (Has(faults, FaultKind::IdentityPadded)) {
            // Brought to exactly four fields first, so that field 1 exists for any identity text
            // and "extra" is the fifth.
            fields.resize(4);
            fields[1] = "  " + fields[1] + "  ";
            fields.push_back("extra");
        }
        for (size_t i = 0; i < fields.size(); ++i)
            reply += (i ? "," : "") + fields[i];
        reply += "\n";
    } else if (line == "S?") {
        // SwitchState takes the mutex itself, so this branch must not hold it.
        reply = SwitchState() + (Has(faults, FaultKind::StateCr) ? "\r\n" : "\n");
    } else if (line == "S4") {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_thru = true;
        reply = "A\n";
        switched = true;
    } else if (line.size() == 3 && line[0] == 'S' && line[1] >= '0' && line[1] <= '3' && line[2] >= '0'
               && line[2] <= '3') {
        // A digit 0 means "leave this port as it is". From state "12", "S30" gives "32"; from the
        // thru it gives "30". "S00" changes nothing, not even the thru, but is still acknowledged.
        std::lock_guard<std::mutex> lock(m_mutex);
        const int digits[2] = {line[1] - '0', line[2] - '0'};
        if (digits[0] != 0 || digits[1] != 0) {
            // Leaving the thru, a port not named here has nothing connected.
            if (m_thru)
                m_switch[PortA] = m_switch[PortB] = 0;
            m_thru = false;
            for (int p = 0; p < 2; ++p)
                if (digits[p] != 0)
                    m_switch[p] = digits[p];
        }
        reply = "A\n";
        switched = true;
    } else if (line == "T?") {
        if (Has(faults, FaultKind::TempText)) {
            reply = "warm\n";
        } else {
            char buf[64];
            std::lock_guard<std::mutex> lock(m_mutex);
            std::snprintf(buf, sizeof buf, "%.2f\n", m_temperature);
            reply = buf;
        }
    } else if (line == "N?") {
        bool inRange = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            inRange = m_inRange;
        }
        // Only one of the three format faults takes effect, in the order tested. For a module in
        // range they give " 1 ", "01" and "1.0".
        const char* digit = inRange ? "1" : "0";
        if (Has(faults, FaultKind::RangePadded))
            reply = std::string(" ") + digit + " \n";
        else if (Has(faults, FaultKind::Range01))
            reply = std::string("0") + digit + "\n";
        else if (Has(faults, FaultKind::Range10))
            reply = std::string(digit) + ".0\n";
        else
            reply = std::string(digit) + "\n";
    } else if (line.size() == 2 && line[0] == 'G' && line[1] >= '0' && line[1] < char('0' + kBlockCount)) {
        reply = BlockReply(line[1] - '0', faults);
        // Counts the header with its line feed. It stays 0 for all other replies, which is how the
        // code below knows whether there is a payload.
        headerSize = reply.find('\n') + 1;
    } else {
        reply = "E\n";
    }
    // Runs after the branches have released the mutex, which Present needs, and before the reply,
    // so a host that has read "A" finds the attempt to write the files finished.
    if (switched)
        Present();

    // The command itself has been carried out by now: a silenced switch command still switches.
    if (Has(faults, FaultKind::Silence)) {
        Log("# no reply");
        return;
    }
    if (Has(faults, FaultKind::EndlessLine)) {
        StreamEndlessLine();
        return;
    }
    // A false result means the emulator is stopping, so the reply is dropped.
    if (Has(faults, FaultKind::Late) && !SleepMs(kLateMs))
        return;
    // The count in the header stays as it was: of "R1000" with its line feed and 1000 bytes, 506
    // bytes go out. A reply without a payload is itself cut to half.
    if (Has(faults, FaultKind::ShortPayload)) {
        // The header's count, half the payload, then nothing more.
        reply.resize(headerSize + (reply.size() - headerSize) / 2);
    }
    SendReply(reply, faults, headerSize);
}

// Content faults come before the encoding, so the announced length still fits the changed payload.
// Header faults come after it and leave the payload alone, so count and data disagree on purpose.
std::string Emulator::BlockReply(int block, const std::vector<Fault>& faults) const
{
    // A copy, so a fault spoils this one reply and not the stored characterization.
    Block b = m_characterization.blocks[block];
    // Cuts or fills to three parameters; added ones repeat the first, so they have the right
    // number of points.
    if (Has(faults, FaultKind::MThree) && !b.params.empty())
        b.params.resize(3, b.params.front());
    if (Has(faults, FaultKind::ThruM2) && b.params.size() > 2)
        b.params.resize(2);
    // The parameters stay but have no points, matching the emptied frequency list.
    if (Has(faults, FaultKind::NZero)) {
        b.freq.clear();
        for (auto& p : b.params)
            p.clear();
    }
    const std::string payload = EncodeBlock(b);
    std::string header = "R" + std::to_string(payload.size());
    if (Has(faults, FaultKind::HeaderLower))
        header[0] = 'r';
    if (Has(faults, FaultKind::HeaderZero))
        header = "R0";
    if (Has(faults, FaultKind::HugeCount))
        header = std::string("R") + kHugeCount;
    return header + "\n" + payload;
}

// The reply is logged before it is written, so the transcript also shows replies the host did not
// wait for. Payloads appear only as a byte count.
void Emulator::SendReply(const std::string& bytes, const std::vector<Fault>& faults, size_t headerSize)
{
    if (headerSize > 0 && bytes.size() > headerSize)
        Log("< " + Escape(bytes.substr(0, headerSize)) + " + " + std::to_string(bytes.size() - headerSize)
            + " payload bytes");
    else
        Log("< " + Escape(bytes));
    if (Has(faults, FaultKind::Bytewise)) {
        // Gives up at the first failed write or at a stop, as the remaining bytes would reach
        // nobody.
        for (char c : bytes)
            if (!WriteAll(std::string(1, c)) || !SleepMs(kBytewisePauseMs))
                return;
        return;
    }
    // A single write for plain replies, for blocks without payload and for the fault that joins
    // header and payload.
    if (Has(faults, FaultKind::OneWrite) || headerSize == 0 || headerSize >= bytes.size()) {
        WriteAll(bytes);
        return;
    }
    // A block's header and payload normally arrive apart.
    if (WriteAll(bytes.substr(0, headerSize)) && SleepMs(kHeaderPayloadPauseMs))
        WriteAll(bytes.substr(headerSize));
}

// The terminal may take only part of the bytes, so this goes on from where the last write ended.
// True means everything was handed over; a stop or a departed host gives false.
bool Emulator::WriteAll(const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size() && !m_stop) {
        const ssize_t w = ::write(m_master, bytes.data() + done, bytes.size() - done);
        if (w > 0) {
            done += size_t(w);
            continue;
        }
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0 && errno != EAGAIN)
            return false;  // EIO: the host went away; the reply is lost
        // The terminal's buffer is full: wait for room, but let Stop break the wait through
        // m_wake.
        pollfd fds[2] = {{m_master, POLLOUT, 0}, {m_wake, POLLIN, 0}};
        ::poll(fds, 2, 50);
        if (fds[0].revents & POLLHUP)
            return false;
    }
    return done == bytes.size();
}

void Emulator::StreamEndlessLine()
{
    Log("< endless line without a line feed");
    std::string chunk;
    // Grows by ten digits to 260 characters and is then cut to 256.
    while (chunk.size() < kEndlessChunk)
        chunk += "0123456789";
    chunk.resize(kEndlessChunk);
    for (size_t sent = 0; sent < kEndlessLimit && !m_stop; sent += chunk.size()) {
        // The next command, or the host going away, ends the stream.
        pollfd fd{m_master, POLLIN, 0};
        // Waits up to 2 ms for something from the host, which also paces the stream. The waiting
        // command is not read here; Serve picks it up after the return.
        if (::poll(&fd, 1, 2) > 0)
            break;
        if (!WriteAll(chunk))
            break;
    }
}

// Describes the new switch state to the instrument side as Touchstone files plus a connection file
// that names them. Does nothing when no connection file was given.
void Emulator::Present()
{
    if (m_options.connectFile.empty())
        return;
    bool thru = false;
    int digits[2] = {0, 0};
    {
        // The state is copied under the lock and the files are written without it, so slow file
        // access does not hold up other callers.
        std::lock_guard<std::mutex> lock(m_mutex);
        thru = m_thru;
        digits[0] = m_switch[0];
        digits[1] = m_switch[1];
    }
    const std::string dir = DirOf(m_options.connectFile);
    // Added to every S-parameter presented but not to the blocks sent to the host, so the two
    // differ by exactly this amount.
    const cd d = m_options.drift;
    std::string text = "# Written by the uCal module emulator on every switch.\n";
    std::string error;
    bool ok = true;
    const int* wiring = m_options.wiring;
    const Block& tb = m_characterization.blocks[Thru];
    // A two-port file makes sense only with both module ports wired; a thru with one end free is
    // handled as a one-port below.
    if (thru && wiring[0] >= 0 && wiring[1] >= 0) {
        // The thru between the instrument ports, turned round when port B
        // is at port 1.
        const bool turned = wiring[0] == PortB;
        std::vector<std::array<cd, 4>> s;
        // Turning the device round swaps both indices: S11 with S22 and S21 with S12. Both arrays
        // follow the file order S11, S21, S12, S22.
        for (size_t k = 0; k < tb.freq.size(); ++k) {
            const cd s11 = tb.params[0][k] + d, s21 = tb.params[1][k] + d, s12 = tb.params[2][k] + d,
                     s22 = tb.params[3][k] + d;
            s.push_back(turned ? std::array<cd, 4>{s22, s12, s21, s11} : std::array<cd, 4>{s11, s21, s12, s22});
        }
        ok = WriteFileAtomically(dir + "/ucal_thru.s2p", TouchstoneText(tb.freq, s, 2), error);
        text += "between = ucal_thru.s2p\n";
    } else {
        // i is the instrument port and port the module port wired to it; the switch digits belong
        // to the module port.
        for (int i = 0; i < 2 && ok; ++i) {
            const int port = wiring[i];
            if (port < 0 || (!thru && digits[port] == 0))
                continue;  // nothing there: the instrument port sees an open
            // Digits run from 1 to 3 here and blocks count from 0, so digit 2 selects block 1.
            const Block& b = thru ? tb : m_characterization.blocks[digits[port] - 1];
            std::vector<std::array<cd, 4>> s;
            for (size_t k = 0; k < b.freq.size(); ++k) {
                cd g;
                if (thru) {
                    // The thru with its other end open.
                    const cd s11 = tb.params[0][k] + d, s21 = tb.params[1][k] + d, s12 = tb.params[2][k] + d,
                             s22 = tb.params[3][k] + d;
                    // An open end reflects everything (reflection 1), so the wave crosses twice
                    // with repeated reflections at the far side. With S11 = S22 = 0 and S21 = S12
                    // = 0.9 the port sees 0.81.
                    g = port == PortA ? s11 + s12 * s21 / (1.0 - s22) : s22 + s21 * s12 / (1.0 - s11);
                } else {
                    g = b.params[size_t(port)][k] + d;
                }
                s.push_back({g, 0.0, 0.0, 0.0});
            }
            // Named after the instrument port, so the name does not depend on which module port is
            // wired there.
            const std::string file = "ucal_port" + std::to_string(i + 1) + ".s1p";
            ok = WriteFileAtomically(dir + "/" + file, TouchstoneText(b.freq, s, 1), error);
            text += "port" + std::to_string(i + 1) + " = " + file + "\n";
        }
    }
    // The connection file is written last, so the data files it names are complete by then. If one
    // of those failed, the old connection file stays in place.
    if (ok)
        ok = WriteFileAtomically(m_options.connectFile, text, error);
    // A failure shows up only in the transcript; the host still gets its acknowledgement.
    Log(ok ? "# presented " + SwitchState() : "# cannot present: " + error);
}

} // namespace ucalemu
