// The calibration module emulator as a program: serves the module on a
// pseudo-terminal until SIGINT or SIGTERM, and takes control commands
// (temperature, in-range flag, faults) as lines written to a FIFO.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "ucal_emulator.h"

namespace {

// The type the language lets a signal handler write while the main loop reads it.
volatile std::sig_atomic_t g_stop = 0;

// Does nothing but set the flag; the closing work is done by main once its loop sees it.
void OnSignal(int)
{
    g_stop = 1;
}

void Usage()
{
    std::fprintf(stderr,
                 "usage: ucal_emu [--link=PATH] [--connect=FILE] [--control=FIFO] [--transcript=FILE]\n"
                 "                [--identity=TEXT] [--temperature=C] [--in-range=0|1] [--port1=A|B|none]\n"
                 "                [--port2=A|B|none] [--start=HZ] [--stop=HZ] [--points=N]\n"
                 "                [--characterization=DIR] [--drift=RE[,IM]] [--fault=FAULT ...]\n"
                 "See emulator/ucal/README.md.\n");
}

// Makes the control FIFO (owner only); an existing FIFO is used as it is.
int OpenControl(const std::string& path)
{
    // lstat looks at the name itself, so a symbolic link is refused even when it points to a FIFO.
    struct stat sb;
    if (::lstat(path.c_str(), &sb) == 0) {
        if (!S_ISFIFO(sb.st_mode)) {
            std::fprintf(stderr, "ucal_emu: %s exists and is not a FIFO\n", path.c_str());
            return -1;
        }
    } else if (::mkfifo(path.c_str(), 0600) != 0) {
        std::fprintf(stderr, "ucal_emu: cannot make %s: %s\n", path.c_str(), std::strerror(errno));
        return -1;
    }
    // Read and write: the FIFO never reports end of file between writers.
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        std::fprintf(stderr, "ucal_emu: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
    return fd;
}

} // namespace

// Returns 2 for a bad command line, including a bad fault, and 1 when the emulator or the control
// FIFO cannot be set up. After start-up the serving runs on the emulator's own thread, and this
// one only reads control lines.
int main(int argc, char** argv)
{
    ucalemu::Options options;
    std::string control;
    std::vector<std::string> faults;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            Usage();
            return 0;
        }
        const auto eq = arg.find('=');
        if (arg.compare(0, 2, "--") != 0 || eq == std::string::npos) {
            Usage();
            return 2;
        }
        // For "--port1=A" eq is 7, so the name is the 5 characters after the dashes. Only the
        // first '=' splits, so a value may contain more of them.
        const std::string name = arg.substr(2, eq - 2), value = arg.substr(eq + 1);
        std::string error;
        // These two are not emulator options: the FIFO belongs to this program, and faults are
        // gathered because they may repeat and need a running emulator.
        if (name == "control")
            control = value;
        else if (name == "fault")
            faults.push_back(value);
        else if (!ucalemu::ParseOption(name, value, options, error)) {
            std::fprintf(stderr, "ucal_emu: %s\n", error.c_str());
            return 2;
        }
    }

    struct sigaction sa{};
    sa.sa_handler = OnSignal;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    ucalemu::Emulator emu(options);
    std::string error;
    if (!emu.Start(error)) {
        std::fprintf(stderr, "ucal_emu: %s\n", error.c_str());
        return 1;
    }
    // Goes through the same parser as the FIFO lines, so a quoted value such as "late G 3" may
    // carry a target and a count.
    for (const std::string& f : faults) {
        if (!emu.Control("fault " + f, error)) {
            std::fprintf(stderr, "ucal_emu: %s\n", error.c_str());
            return 2;
        }
    }
    const int fifo = control.empty() ? -1 : OpenControl(control);
    if (!control.empty() && fifo < 0)
        return 1;
    std::printf("uCal module on %s\n", emu.PortPath().c_str());
    // Without the flush a parent reading standard output through a pipe would not see the path
    // until the buffer filled or the program ended.
    std::fflush(stdout);

    std::string pending;
    char buf[512];
    while (!g_stop) {
        // Without a FIFO the count passed to poll is 0, and the call is just a 200 ms sleep
        // between looks at g_stop.
        pollfd fd{fifo, POLLIN, 0};
        if (::poll(&fd, fifo >= 0 ? 1 : 0, 200) <= 0 || !(fd.revents & POLLIN))
            continue;
        const ssize_t n = ::read(fifo, buf, sizeof buf);
        if (n <= 0)
            continue;
        pending.append(buf, size_t(n));
        // A runaway writer cannot grow the buffer without bound.
        if (pending.size() > 4096 && pending.find('\n') == std::string::npos)
            pending.clear();
        std::string::size_type lf;
        // One read may bring several commands or part of one; an unfinished line stays in pending
        // until its line feed arrives.
        while ((lf = pending.find('\n')) != std::string::npos) {
            const std::string line = pending.substr(0, lf);
            pending.erase(0, lf + 1);
            if (line.find_first_not_of(" \t\r") == std::string::npos)
                continue;
            // A refused command is reported and the loop goes on, so a typing error does not end
            // the emulator.
            if (!emu.Control(line, error))
                std::fprintf(stderr, "ucal_emu: %s\n", error.c_str());
        }
    }
    // Joins the serving thread before the FIFO's name is removed.
    emu.Stop();
    if (fifo >= 0) {
        ::close(fifo);
        ::unlink(control.c_str());
    }
    return 0;
}
