#pragma once
// What is connected at the test ports of each instrument: a one-port at
// port 1 and/or port 2, or one two-port between them. The description is
// text (README, "Connection description"); it comes from the file named by
// KV7100_EMU_CONNECT, re-read whenever that file changes, or from
// kvemu_connect.
#include <array>
#include <memory>
#include <string>
#include <sys/types.h>

#include "touchstone_reader.h"

namespace kvemu {

struct Termination
{
    enum Kind { Open, Short, Load, File };
    Kind kind = Open;
    std::shared_ptr<const NetworkData> data; // File
    std::string name;                        // as written
    cd At(double f) const;
};

struct Connection
{
    Termination port[2];                         // unconnected ports read as open
    bool twoPort = false;
    bool thru = false;                           // ideal zero-length thru
    std::shared_ptr<const NetworkData> network;  // .s2p between the ports
    std::string twoPortName;

    // S11, S21, S12, S22 of what the ports see at f.
    std::array<cd, 4> At(double f) const;
    std::string Describe() const;
};

// Parses a description for the instrument with this serial-number string.
// Relative file names are taken from baseDir (empty: the working folder).
bool ParseConnection(const std::string& text, const std::string& serial, const std::string& baseDir,
                     Connection& out, std::string& error);

// Follows the file: Changed() is true when the file at `path` is not the one
// read last (another inode, size or modification time).
class FileWatch
{
public:
    explicit FileWatch(std::string path = {});
    const std::string& Path() const { return m_path; }
    bool Changed();
    // Reads the whole file; false when it cannot be read (missing: text empty).
    bool Read(std::string& text, bool& missing) const;

private:
    std::string m_path;
    bool m_known = false;
    bool m_exists = false;
    ino_t m_inode = 0;
    dev_t m_device = 0;
    off_t m_size = 0;
    long long m_mtimeNs = 0;
};

} // namespace kvemu
