/*
 * Turns connection text into the S-parameters seen at the test ports, and tells when the text file
 * has changed. ParseConnection picks the lines that apply to one serial number, loads the
 * Touchstone files they name and fills a Connection, which holds them through shared pointers.
 * Connection::At then answers for a frequency from that result, without going back to the text.
 * FileWatch does no parsing: Changed reports a new state of the file and Read fetches its text.
 */
#include "connection.h"

#include <sys/stat.h>

#include <fstream>
#include <map>
#include <sstream>

#include "text_trim.h"

namespace kvemu {

namespace {

// Adds a slash only where dir lacks one: "/d" and "/d/" with "a.s1p" both give "/d/a.s1p". An
// absolute name ignores dir.
std::string Join(const std::string& dir, const std::string& name)
{
    if (name.empty() || name[0] == '/' || dir.empty())
        return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// The three words match exactly, in lower case; any other value is a file name. t is overwritten
// at once and may be half filled on failure, so pass an object that can be discarded, as
// ParseConnection does.
bool ParseTermination(const std::string& value, const std::string& baseDir, Termination& t, std::string& error)
{
    t = Termination{};
    t.name = value;
    if (value == "open")
        t.kind = Termination::Open;
    else if (value == "short")
        t.kind = Termination::Short;
    else if (value == "load")
        t.kind = Termination::Load;
    else {
        auto data = std::make_shared<NetworkData>();
        if (!ReadTouchstone(Join(baseDir, value), *data, error))
            return false;
        if (data->ports != 1) {
            error = "'" + value + "' is not a one-port (.s1p)";
            return false;
        }
        t.kind = Termination::File;
        t.data = data;
    }
    return true;
}

} // namespace

cd Termination::At(double f) const
{
    switch (kind) {
    case Open:
        return 1.0;
    case Short:
        return -1.0;
    case Load:
        return 0.0;
    case File:
        // A one-port has only S11, the first element. Without data it reflects fully, like an
        // open.
        return data ? data->At(f)[0] : cd(1.0);
    }
    return 1.0;
}

std::array<cd, 4> Connection::At(double f) const
{
    if (twoPort) {
        if (thru)
            return {0.0, 1.0, 1.0, 0.0};
        // Without a network both ports reflect fully and nothing passes between them.
        return network ? network->At(f) : std::array<cd, 4>{1.0, 0.0, 0.0, 1.0};
    }
    // Separate one-ports are not coupled, so S21 and S12 stay zero.
    return {port[0].At(f), 0.0, 0.0, port[1].At(f)};
}

std::string Connection::Describe() const
{
    if (twoPort)
        return "between " + twoPortName;
    return "port1 " + port[0].name + ", port2 " + port[1].name;
}

bool ParseConnection(const std::string& text, const std::string& serial, const std::string& baseDir,
                     Connection& out, std::string& error)
{
    // Lines before any section serve every instrument without a section of its own.
    struct Item
    {
        std::string value;
        long line = 0;
    };
    std::map<std::string, Item> common, own;
    std::map<std::string, Item>* target = &common;
    bool ownSection = false;
    std::istringstream in(text);
    std::string line;
    long lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        // A '#' starts a comment anywhere in the line, so file names here cannot contain one.
        const auto hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        line = Trim(line);
        if (line.empty())
            continue;
        const std::string where = "line " + std::to_string(lineNo) + ": ";
        if (line.front() == '[') {
            if (line.back() != ']') {
                error = where + "section header without ']'";
                return false;
            }
            const std::string name = Trim(line.substr(1, line.size() - 2));
            if (name.empty()) {
                error = where + "empty section name";
                return false;
            }
            // With a null target, lines for other instruments are still checked for syntax but not
            // stored, and their files are never opened.
            target = name == serial ? &own : nullptr;
            // The header alone sets this, so an empty section for this serial leaves both ports
            // open whatever the common lines say.
            ownSection = ownSection || name == serial;
            continue;
        }
        const auto eq = line.find('=');
        if (eq == std::string::npos) {
            error = where + "expected 'key = value'";
            return false;
        }
        const std::string key = Trim(line.substr(0, eq));
        const std::string value = Trim(line.substr(eq + 1));
        if (key != "port1" && key != "port2" && key != "between") {
            error = where + "unknown key '" + key + "' (port1, port2, between)";
            return false;
        }
        if (value.empty()) {
            error = where + "'" + key + "' without a value";
            return false;
        }
        // A later line for the same key replaces the earlier one. The line number is kept because
        // files are read only after the loop, when lineNo has moved on.
        if (target)
            (*target)[key] = Item{value, lineNo};
    }
    // An instrument with a section of its own takes only that section.
    if (ownSection)
        common.swap(own);

    Connection c;
    c.port[0].name = c.port[1].name = "open";
    const auto between = common.find("between");
    if (between != common.end()) {
        // Tested after the section is chosen, so a common "port1" does not clash with a "between"
        // in the instrument's own section.
        if (common.count("port1") || common.count("port2")) {
            error = "a two-port 'between' the ports and a one-port at a port at once";
            return false;
        }
        const Item& item = between->second;
        c.twoPort = true;
        c.twoPortName = item.value;
        if (item.value == "thru") {
            c.thru = true;
        } else {
            auto data = std::make_shared<NetworkData>();
            if (!ReadTouchstone(Join(baseDir, item.value), *data, error)) {
                error = "line " + std::to_string(item.line) + ": " + error;
                return false;
            }
            if (data->ports != 2) {
                error = "line " + std::to_string(item.line) + ": '" + item.value + "' is not a two-port (.s2p)";
                return false;
            }
            c.network = data;
        }
    }
    for (int p = 0; p < 2; ++p) {
        const auto it = common.find(p == 0 ? "port1" : "port2");
        if (it != common.end() && !ParseTermination(it->second.value, baseDir, c.port[p], error)) {
            error = "line " + std::to_string(it->second.line) + ": " + error;
            return false;
        }
    }
    // The only write to out: a failed parse leaves the caller's connection as it was.
    out = std::move(c);
    return true;
}

FileWatch::FileWatch(std::string path_)
    : m_path(std::move(path_))
{
}

// Compares with the state recorded by the previous call, then records the new one, so a change is
// reported once. The first call returns true even if the file is missing. Read does not touch this
// record.
bool FileWatch::Changed()
{
    struct stat sb;
    const bool now = ::stat(m_path.c_str(), &sb) == 0;
    if (!now) {
        // A missing file counts as a change only when it was there before or was never looked at.
        const bool changed = !m_known || m_exists;
        m_known = true;
        m_exists = false;
        return changed;
    }
    // Whole nanoseconds in one number, so two writes within the same second can still differ: 2 s
    // and 5 ns give 2000000005.
    const long long mt = static_cast<long long>(sb.st_mtim.tv_sec) * 1000000000LL + sb.st_mtim.tv_nsec;
    const bool changed = !m_known || !m_exists || sb.st_ino != m_inode || sb.st_dev != m_device || sb.st_size != m_size
                         || mt != m_mtimeNs;
    m_known = true;
    m_exists = true;
    m_inode = sb.st_ino;
    m_device = sb.st_dev;
    m_size = sb.st_size;
    m_mtimeNs = mt;
    return changed;
}

// missing is set whenever the file cannot be opened, whatever the cause. An empty file is a
// success with empty text.
bool FileWatch::Read(std::string& text, bool& missing) const
{
    text.clear();
    std::ifstream f(m_path, std::ios::binary);
    missing = !f;
    if (!f)
        return false;
    std::ostringstream ss;
    ss << f.rdbuf();
    text = ss.str();
    return true;
}

} // namespace kvemu
