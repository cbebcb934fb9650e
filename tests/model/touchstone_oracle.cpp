// The Touchstone reader as it stood before its speed work, kept unchanged
// as the oracle the current reader is replayed against.
#include "touchstone_oracle.h"

#include <charconv>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string>

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QStringList>

#include "interpolation.h"
#include "touchstone.h"
#include "vna_lib.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// A line is read as QString::fromUtf8() decodes it and split where
// QChar::isSpace() sees white space: besides the ASCII blanks, a well-formed
// two- or three-byte sequence of a Unicode space (no-break space, em space,
// ...). A broken sequence decodes to U+FFFD, which is no space.
int UnicodeSpaceAt(const char* p, const char* end)
{
    const auto byte = [p](int k) { return static_cast<unsigned char>(p[k]); };
    const auto continues = [&](int k) { return k < end - p && (byte(k) & 0xC0) == 0x80; };
    const unsigned lead = byte(0);
    if (lead >= 0xC2 && lead <= 0xDF && continues(1))
        return QChar::isSpace(uint((lead & 0x1F) << 6 | (byte(1) & 0x3F))) ? 2 : 0;
    if ((lead & 0xF0) == 0xE0 && continues(1) && continues(2)) {
        const uint code = (lead & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
        return code >= 0x800 && QChar::isSpace(code) ? 3 : 0; // an overlong form is broken
    }
    return 0; // no space lies beyond the BMP
}

// Bytes of white space at p (before end), 0 if there is none.
inline int SpaceAt(const char* p, const char* end)
{
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x80)
        return c == ' ' || (c >= '\t' && c <= '\r') ? 1 : 0;
    return UnicodeSpaceAt(p, end);
}

const char* SkipSpace(const char* p, const char* end)
{
    int n = 0;
    while (p < end && (n = SpaceAt(p, end)) > 0)
        p += n;
    return p;
}

const char* SkipField(const char* p, const char* end)
{
    while (p < end && SpaceAt(p, end) == 0)
        ++p;
    return p;
}

// fromUtf8() drops a byte order mark at the start of what it decodes.
bool StartsWithByteOrderMark(const char* p, const char* end)
{
    return end - p >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0;
}

// Minus sign of typeset text (U+2212), taken where '-' is.
constexpr char kMinusSign[] = "\xE2\x88\x92";
constexpr std::ptrdiff_t kMinusSignBytes = 3;

inline bool IsDigit(const char* p, const char* end)
{
    return p < end && static_cast<unsigned char>(*p - '0') < 10;
}

const char* Digits(const char* p, const char* end)
{
    while (IsDigit(p, end))
        ++p;
    return p;
}

// Bytes of the sign at p: '+', '-' or U+2212; 0 if there is none.
// negative tells which it is.
std::ptrdiff_t SignAt(const char* p, const char* end, bool& negative)
{
    negative = false;
    if (p == end)
        return 0;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        return 1;
    }
    if (end - p >= kMinusSignBytes && std::memcmp(p, kMinusSign, kMinusSignBytes) == 0) {
        negative = true;
        return kMinusSignBytes;
    }
    return 0;
}

inline bool EndsField(const char* p, const char* end)
{
    return p == end || SpaceAt(p, end) > 0;
}

// Whether the field at p is word (lower case letters) in any case.
bool IsWord(const char* p, const char* end, const char* word)
{
    const std::ptrdiff_t n = std::ptrdiff_t(std::strlen(word));
    if (end - p < n)
        return false;
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        if ((p[i] | 0x20) != word[i])
            return false;
    }
    return EndsField(p + n, end);
}

// Reads the number the field at p holds, exactly as files have always been
// read: an optional sign ('+', '-' or U+2212), then digits with an optional
// point (digits on at least one side) and an optional exponent whose sign may
// be any of the three; or "inf" with an optional sign, or an unsigned "nan",
// in any case. The value is the correctly rounded double, whatever the locale;
// a value beyond the double range, or one that rounds to zero from non-zero
// digits, is no number. Returns where the number ends, nullptr when the field
// is none.
const char* ReadNumber(const char* const field, const char* const end, double& value)
{
    bool negative = false;
    const char* p = field + SignAt(field, end, negative);
    if (IsWord(p, end, "inf")) {
        value = negative ? -HUGE_VAL : HUGE_VAL;
        return p + 3;
    }
    if (p == field && IsWord(p, end, "nan")) {
        value = std::numeric_limits<double>::quiet_NaN();
        return p + 3;
    }
    const char* const mantissa = p;
    p = Digits(mantissa, end);
    bool anyDigit = p > mantissa;
    if (p < end && *p == '.') {
        const char* const fraction = ++p;
        p = Digits(fraction, end);
        anyDigit = anyDigit || p > fraction;
    }
    if (!anyDigit)
        return nullptr;
    const char* exponent = nullptr; // its sign or first digit
    bool typesetMinus = false;
    if (p < end && (*p == 'e' || *p == 'E')) {
        exponent = ++p;
        bool minus = false;
        p += SignAt(p, end, minus);
        typesetMinus = minus && *exponent != '-';
        const char* const digits = p;
        p = Digits(digits, end);
        if (p == digits)
            return nullptr;
    }
    if (!EndsField(p, end))
        return nullptr;

    // from_chars knows only the ASCII minus.
    std::string ascii;
    if (typesetMinus) {
        ascii.assign(mantissa, exponent);
        ascii += '-';
        ascii.append(exponent + kMinusSignBytes, p);
    }
    const char* const first = typesetMinus ? ascii.data() : mantissa;
    const char* const last = typesetMinus ? ascii.data() + ascii.size() : p;
    double magnitude = 0.0;
    const std::from_chars_result r = std::from_chars(first, last, magnitude);
    if (r.ec != std::errc() || r.ptr != last)
        return nullptr; // beyond the range of a double, or rounded to zero
    value = negative ? -magnitude : magnitude;
    return p;
}

// The reference resistance of the option line.
bool ParseNumber(const QString& text, double& value)
{
    const QByteArray utf8 = text.toUtf8();
    return ReadNumber(utf8.constBegin(), utf8.constEnd(), value) == utf8.constEnd();
}

std::complex<double> ToComplex(SnPFormat format, double a, double b)
{
    if (format == SnPFormatRI)
        return std::complex<double>(a, b);
    // Not std::polar: a negative magnitude must keep working.
    const double mag = format == SnPFormatDB ? std::pow(10.0, a / 20.0) : a;
    const double angle = b * kPi / 180.0;
    return std::complex<double>(mag * std::cos(angle), mag * std::sin(angle));
}

// Fields of a line, split at runs of white space (tabs included).
QStringList Fields(const QString& line)
{
    return line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

struct Options {
    double factor = 1e9;
    SnPFormat format = SnPFormatMA;
};

bool ParseOptionLine(const QString& line, Options& options, QString& error)
{
    const QStringList fields = Fields(line);
    // fields[0] is the "#" mark with anything joined to it.
    for (int i = 1; i < fields.size(); ++i) {
        const QString f = fields[i].toLower();
        if (f == QLatin1String("ghz")) {
            options.factor = 1e9;
        } else if (f == QLatin1String("mhz")) {
            options.factor = 1e6;
        } else if (f == QLatin1String("khz")) {
            options.factor = 1e3;
        } else if (f == QLatin1String("hz")) {
            options.factor = 1.0;
        } else if (f == QLatin1String("s")) {
            // The only network parameter supported.
        } else if (f == QLatin1String("y") || f == QLatin1String("z") || f == QLatin1String("h")
                   || f == QLatin1String("g")) {
            error = QObject::tr("Unsupported network parameter, must be S.");
            return false;
        } else if (f == QLatin1String("ma")) {
            options.format = SnPFormatMA;
        } else if (f == QLatin1String("db")) {
            options.format = SnPFormatDB;
        } else if (f == QLatin1String("ri")) {
            options.format = SnPFormatRI;
        } else if (f == QLatin1String("r")) {
            if (i + 1 >= fields.size()) {
                error = QObject::tr("Expected resistance parameter, none found");
                return false;
            }
            // Parsed but not applied: data are taken as they stand.
            double resistance = 0.0;
            if (!ParseNumber(fields[i + 1], resistance)) {
                error = QObject::tr("Unable to parse reference resistance");
                return false;
            }
            ++i;
        } else {
            error = QObject::tr("Invalid value on the option line.");
            return false;
        }
    }
    return true;
}

// The nine numbers of a two-port line or the three of a one-port line.
bool ReadDataLine(const char* p, const char* end, bool isOnePort, const Options& options,
                  QVector<double>& freqs, SParameters& data, QString& error)
{
    const int wanted = isOnePort ? 3 : 9;
    double v[9];
    int count = 0;
    bool parsed = true;
    for (p = SkipSpace(p, end); p < end; p = SkipSpace(p, end)) {
        if (count == wanted)
            break; // a field too many
        const char* const stop = ReadNumber(p, end, v[count++]);
        parsed = parsed && stop;
        p = stop ? stop : SkipField(p, end);
    }
    if (count != wanted || p < end) {
        error = QObject::tr("Invalid number of points on line");
        return false;
    }
    // Any field that does not parse refuses the line: a frequency stored as
    // 0 Hz would pass unnoticed where the spacing is not checked.
    if (!parsed) {
        error = QObject::tr("Unable to parse data value");
        return false;
    }
    freqs.append(v[0] * options.factor);
    data.S11.append(ToComplex(options.format, v[1], v[2]));
    if (isOnePort) {
        data.S21.append(0.0);
        data.S12.append(0.0);
        data.S22.append(0.0);
    } else {
        data.S21.append(ToComplex(options.format, v[3], v[4]));
        data.S12.append(ToComplex(options.format, v[5], v[6]));
        data.S22.append(ToComplex(options.format, v[7], v[8]));
    }
    return true;
}

// Where the reader stands in a file.
struct ReadState {
    Options options;
    bool haveOptionLine = false;
    bool inData = false;
};

// One line, [line, end). False, with error set, when the file must be refused.
bool ReadLine(const char* line, const char* end, bool isOnePort, ReadState& state, QVector<double>& freqs,
              SParameters& data, QString& error)
{
    const char* p = SkipSpace(StartsWithByteOrderMark(line, end) ? line + 3 : line, end); // as decoded
    // Comments, blank lines and "[...]" keyword lines carry no data.
    if (p == end || *p == '!' || *p == '[')
        return true;
    if (!state.inData && *p == '#') {
        if (!state.haveOptionLine) {
            state.haveOptionLine = true;
            return ParseOptionLine(QString::fromUtf8(line, int(end - line)), state.options, error);
        }
        return true;
    }
    state.inData = true;
    return ReadDataLine(p, end, isOnePort, state.options, freqs, data, error);
}

} // namespace

namespace touchstone_oracle {

bool LoadS2PFile(const QString& path, bool allowNonLinear, QVector<double>& freqs,
                 SParameters& data, bool& isOnePort, QString& error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QObject::tr("Unable to open file.");
        return false;
    }
    isOnePort = IsS1PFile(path);

    // Read whole and parsed straight from the bytes: files of 64001 points
    // are read after every sweep of a demo device.
    const QByteArray bytes = file.readAll();
    const char* p = bytes.constData();
    const char* const end = p + bytes.size();
    ReadState state;
    while (p < end) {
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        const char* const lineEnd = nl ? nl : end;
        // A line's text ends at a NUL byte, as it always has.
        const char* nul = static_cast<const char*>(std::memchr(p, '\0', size_t(lineEnd - p)));
        if (!ReadLine(p, nul ? nul : lineEnd, isOnePort, state, freqs, data, error))
            return false;
        p = nl ? nl + 1 : end;
    }
    if (!state.inData) {
        error = QObject::tr("Unexpected end of file before data");
        return false;
    }
    if (!allowNonLinear && !IsLinearSpacing(freqs)) {
        error = QObject::tr("Cannot load file, only linear frequency spacing is supported.");
        return false;
    }
    return true;
}

} // namespace touchstone_oracle
