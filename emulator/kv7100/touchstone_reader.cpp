/*
 * Turns Touchstone text into a NetworkData table and looks up S-parameters in it at any frequency.
 * ReadTouchstone takes the port count from the suffix, loads the file within a size limit and
 * passes the text to ParseTouchstone, which gathers all numbers and then cuts them into records.
 * Both report failure as false plus a reason, and the caller's NetworkData is replaced only when
 * everything was accepted. NetworkData::At relies on the strictly increasing frequencies that the
 * parser enforces.
 */
#include "touchstone_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <sstream>

#include "emu_config.h"

namespace kvemu {

namespace {

constexpr size_t kMaxFileBytes = size_t(64) << 20;
constexpr size_t kMaxPoints = 1000000;

// The cast to unsigned char is needed because tolower is undefined for negative values, which
// bytes above 0x7F give where char is signed.
std::string Lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Runs of separators give no empty tokens, and counting CR as a separator lets files with CRLF
// line ends through.
std::vector<std::string> Tokens(const std::string& line)
{
    std::vector<std::string> t;
    std::string cur;
    for (char c : line) {
        if (c == ' ' || c == '\t' || c == '\r' || c == ',') {
            if (!cur.empty())
                t.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty())
        t.push_back(cur);
    return t;
}

} // namespace

std::array<cd, 4> NetworkData::At(double f) const
{
    if (freq.empty())
        return {};
    if (f <= freq.front())
        return s.front();
    if (f >= freq.back())
        return s.back();
    // f lies strictly inside the table here, so hi is at least 1 and at most the last index. With
    // points at 1, 2 and 4 GHz and f = 3 GHz, hi is 2, lo is 1 and t is 0.5.
    const size_t hi = size_t(std::upper_bound(freq.begin(), freq.end(), f) - freq.begin());
    const size_t lo = hi - 1;
    const double t = (f - freq[lo]) / (freq[hi] - freq[lo]);
    std::array<cd, 4> r;
    for (size_t k = 0; k < 4; ++k)
        r[k] = s[lo][k] + (s[hi][k] - s[lo][k]) * t;
    return r;
}

// Line breaks carry no meaning for the data: a record may be spread over several lines, because
// only the total count of numbers is checked.
bool ParseTouchstone(const std::string& text, int ports, NetworkData& out, std::string& error)
{
    if (ports != 1 && ports != 2) {
        error = "only one-port and two-port data";
        return false;
    }
    // These defaults, GHz and magnitude/angle, hold when there is no option line or it leaves them
    // out.
    double unit = 1e9;
    std::string format = "ma";
    bool optionSeen = false;
    std::vector<double> numbers;
    std::istringstream in(text);
    std::string line;
    long lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        const auto bang = line.find('!');
        if (bang != std::string::npos)
            line.erase(bang);
        const std::vector<std::string> tok = Tokens(line);
        if (tok.empty())
            continue;
        if (tok[0][0] == '#') {
            if (optionSeen) {
                error = "line " + std::to_string(lineNo) + ": a second option line";
                return false;
            }
            optionSeen = true;
            std::vector<std::string> opts;
            // Accepts an option written directly after the mark, as in "#GHz".
            if (tok[0].size() > 1)
                opts.push_back(Lower(tok[0].substr(1)));
            for (size_t i = 1; i < tok.size(); ++i)
                opts.push_back(Lower(tok[i]));
            for (size_t i = 0; i < opts.size(); ++i) {
                const std::string& o = opts[i];
                if (o == "hz")
                    unit = 1.0;
                else if (o == "khz")
                    unit = 1e3;
                else if (o == "mhz")
                    unit = 1e6;
                else if (o == "ghz")
                    unit = 1e9;
                else if (o == "ma" || o == "db" || o == "ri")
                    format = o;
                else if (o == "s")
                    continue;
                else if (o == "r" && i + 1 < opts.size())
                    ++i; // reference impedance: the data is taken as it is
                else {
                    // Also reached for Y, Z and other parameter types, and for an "R" with no
                    // value after it.
                    error = "line " + std::to_string(lineNo) + ": option '" + o + "' not supported";
                    return false;
                }
            }
            continue;
        }
        for (const std::string& t : tok) {
            double v = 0;
            if (!ParseDouble(t, v) || !std::isfinite(v)) {
                error = "line " + std::to_string(lineNo) + ": '" + t + "' is not a number";
                return false;
            }
            numbers.push_back(v);
        }
    }
    // One frequency plus two numbers per parameter: 1 + 2 = 3 for one port, 1 + 4 * 2 = 9 for two.
    const size_t per = ports == 1 ? 3 : 9;
    if (numbers.empty() || numbers.size() % per != 0) {
        error = "data does not form whole " + std::string(ports == 1 ? "one-port" : "two-port") + " records";
        return false;
    }
    const size_t n = numbers.size() / per;
    if (n > kMaxPoints) {
        error = "too many points";
        return false;
    }
    NetworkData d;
    d.ports = ports;
    const double pi = std::acos(-1.0);
    for (size_t i = 0; i < n; ++i) {
        const double* r = numbers.data() + i * per;
        const double f = r[0] * unit;
        // Equal frequencies are refused too, since At would divide by their difference.
        if (!d.freq.empty() && !(f > d.freq.back())) {
            error = "frequencies are not increasing at point " + std::to_string(i + 1);
            return false;
        }
        std::array<cd, 4> s{};
        // per / 2 is 1 or 4. The pairs already stand in the order S11, S21, S12, S22, and a
        // one-port record leaves the last three entries zero.
        for (size_t k = 0; k < per / 2; ++k) {
            const double x = r[1 + 2 * k], y = r[2 + 2 * k];
            // Angles are in degrees. For DB the magnitude is 10^(x/20), so -20 dB becomes 0.1.
            if (format == "ri")
                s[k] = cd(x, y);
            else
                s[k] = std::polar(format == "db" ? std::pow(10.0, x / 20.0) : x, y * pi / 180.0);
        }
        d.freq.push_back(f);
        d.s.push_back(s);
    }
    out = std::move(d);
    return true;
}

bool ReadTouchstone(const std::string& path, NetworkData& out, std::string& error)
{
    const std::string lower = Lower(path);
    int ports = 0;
    if (lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".s1p") == 0)
        ports = 1;
    else if (lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".s2p") == 0)
        ports = 2;
    else {
        error = "'" + path + "': not a .s1p or .s2p file";
        return false;
    }
    // Only a regular file: a device or a pipe could block or never end.
    struct stat sb;
    // stat follows symbolic links, so a link to a regular file is accepted.
    if (::stat(path.c_str(), &sb) != 0 || !S_ISREG(sb.st_mode)) {
        error = "'" + path + "' is not a readable file";
        return false;
    }
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        error = "cannot open '" + path + "'";
        return false;
    }
    std::string text;
    char buf[65536];
    // The last read usually comes up short and sets the fail state, yet gcount still holds its
    // bytes; without the second test the tail of the file would be lost.
    while (f.read(buf, sizeof buf) || f.gcount() > 0) {
        text.append(buf, size_t(f.gcount()));
        // Checked while reading, so the limit also holds for a file that grows meanwhile.
        if (text.size() > kMaxFileBytes) {
            error = "'" + path + "' is too large";
            return false;
        }
    }
    if (!ParseTouchstone(text, ports, out, error)) {
        error = "'" + path + "': " + error;
        return false;
    }
    return true;
}

} // namespace kvemu
