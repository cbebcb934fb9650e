#pragma once
// The calibration module on a pseudo-terminal. Start() opens a pty master
// and serves the module's serial protocol on it from a thread of its own;
// the program under test opens the slave (SlavePath(), or the symlink
// Options::link) as its serial port. One reply per command, no unsolicited
// bytes. On every switch the standards presented at the module's ports are
// written as Touchstone files, then the instrument emulator's connection
// file, so the emulated instrument measures them.
//
// Threads: the serving thread owns the pty; every public function may be
// called from any other thread (one mutex guards the module's state).
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ucal_model.h"

namespace ucalemu {

struct Options {
    // The identity reply of "I?": manufacturer, model, serial number, firmware.
    std::string identity = "Maury Microwave,EMU-35-MF,EMU0001,1.0";
    double temperature = 24.5;
    bool inRange = true;
    // The built-in characterization's grid (Hz); or a folder of Touchstone
    // files (ReadCharacterization) when characterizationDir is set.
    double start = 10e6;
    double stop = 40e9;
    int points = 401;
    std::string characterizationDir;
    // Added to every presented S-parameter: a module that has drifted from
    // the characterization it holds.
    cd drift = 0.0;
    // The instrument emulator's connection file; empty: not coupled.
    std::string connectFile;
    // The module port at instrument port 1 and 2 (PortA, PortB, or -1 for
    // nothing wired there).
    int wiring[2] = {PortA, PortB};
    // A symlink kept pointing at the slave; empty: none.
    std::string link;
    // A file that receives the transcript as it grows; empty: memory only.
    std::string transcriptFile;
};

// Parses one "--name=value" option (the executable's and tests' spelling,
// without the dashes) into o. False with a reason.
bool ParseOption(const std::string& name, const std::string& value, Options& o, std::string& error);

class Emulator {
public:
    explicit Emulator(Options options);
    ~Emulator();
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    // Loads the characterization, opens the pty, makes the link and starts
    // serving. False with a reason; nothing is left running then.
    bool Start(std::string& error);
    // Stops serving, closes the pty and removes the link.
    void Stop();

    std::string SlavePath() const { return m_slavePath; }
    // The link when there is one, otherwise the slave.
    std::string PortPath() const;

    // A control command (README, "Control"): "temperature 31.5",
    // "in-range 0", "fault late T?", "clear-faults". False with a reason.
    bool Control(const std::string& line, std::string& error);

    // Every command line received, exactly (line feed included), in order.
    std::vector<std::string> Commands() const;
    // The transcript: commands, replies, faults, host opens and closes.
    std::vector<std::string> Transcript() const;
    void ClearTranscript();
    // The switch-state reply without its line feed: "11", "4", "10", ...
    std::string SwitchState() const;
    // Whether a program has the slave open now, and how many times one has
    // opened it since Start.
    bool HostOpen() const;
    int HostOpens() const;
    // Waits until every command received has been answered (or dropped) and
    // no byte waits unread; false after timeoutMs.
    bool WaitIdle(int timeoutMs) const;

private:
    enum class FaultKind;
    struct Fault {
        FaultKind kind;
        std::string target;  // command prefix the fault applies to
        int count;           // -1: until cleared
    };

    void Serve();
    void HandleCommand(const std::string& line);
    std::string BlockReply(int block, const std::vector<Fault>& faults) const;
    // Takes the faults that apply to this command (consuming counts).
    std::vector<Fault> TakeFaults(const std::string& command);
    void SendReply(const std::string& bytes, const std::vector<Fault>& faults, size_t headerSize);
    bool WriteAll(const std::string& bytes);
    bool SleepMs(int ms);  // false when stopping
    void StreamEndlessLine();
    void Present();
    void Log(const std::string& entry);
    bool ReadableInput() const;
    static bool Has(const std::vector<Fault>& faults, FaultKind k);

    Options m_options;
    Characterization m_characterization;
    std::string m_slavePath;
    int m_master = -1;
    int m_wake = -1;  // eventfd that interrupts the serving thread's waits
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_hostOpen{false};
    std::atomic<int> m_hostOpens{0};

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_idleChanged;
    bool m_busy = false;  // a complete command line is being answered
    double m_temperature;
    bool m_inRange;
    bool m_thru = false;
    int m_switch[2] = {0, 0};  // switch digit of port A and port B: 0 nothing, 1..3
    std::vector<Fault> m_faults;
    std::vector<std::string> m_commands;
    std::vector<std::string> m_transcript;
    std::FILE* m_transcriptFile = nullptr;
    std::string m_input;  // bytes of an unfinished command line
};

} // namespace ucalemu
