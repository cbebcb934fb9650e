#include "touchstone.h"

#include <charconv>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QObject>
#include <QSaveFile>
#include <QStringList>

#include "interpolation.h"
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
    const bool letter = p < end && ((*p | 0x20) == 'i' || (*p | 0x20) == 'n');
    if (letter && IsWord(p, end, "inf")) {
        value = negative ? -HUGE_VAL : HUGE_VAL;
        return p + 3;
    }
    if (letter && p == field && IsWord(p, end, "nan")) {
        value = std::numeric_limits<double>::quiet_NaN();
        return p + 3;
    }
    // The digits are gathered while the syntax is checked: most values of a
    // file have few digits and a small exponent, and those are converted
    // exactly below without from_chars. Beyond 19 digits the sum wraps and
    // is not used.
    std::uint64_t digitsValue = 0;
    const auto gather = [&](const char* from) {
        const char* d = from;
        for (; IsDigit(d, end); ++d)
            digitsValue = digitsValue * 10 + std::uint64_t(*d - '0');
        return d;
    };
    const char* const mantissa = p;
    p = gather(mantissa);
    std::ptrdiff_t digitCount = p - mantissa;
    int scale = 0; // power of ten of the last digit
    if (p < end && *p == '.') {
        const char* const fraction = ++p;
        p = gather(fraction);
        digitCount += p - fraction;
        scale = -int(std::min<std::ptrdiff_t>(p - fraction, 1000));
    }
    const bool anyDigit = digitCount > 0;
    if (!anyDigit)
        return nullptr;
    const char* exponent = nullptr; // its sign or first digit
    bool typesetMinus = false;
    bool smallExponent = true;
    if (p < end && (*p == 'e' || *p == 'E')) {
        exponent = ++p;
        bool minus = false;
        p += SignAt(p, end, minus);
        typesetMinus = minus && *exponent != '-';
        const char* const digits = p;
        p = Digits(digits, end);
        if (p == digits)
            return nullptr;
        smallExponent = p - digits <= 4;
        if (smallExponent) {
            int e = 0;
            for (const char* d = digits; d < p; ++d)
                e = e * 10 + (*d - '0');
            scale += minus ? -e : e;
        }
    }
    if (!EndsField(p, end))
        return nullptr;

    // An integer up to 2^53 is an exact double, and so is a power of ten up
    // to 1e22: one multiplication or division then rounds the
    // exact value once, correctly, as from_chars does.
    static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (smallExponent && digitCount <= 19 && digitsValue <= (std::uint64_t(1) << 53) && scale >= -22 &&
        scale <= 22) {
        const double digitsAsDouble = static_cast<double>(digitsValue);
        const double magnitude =
            scale >= 0 ? digitsAsDouble * kPowers[scale] : digitsAsDouble / kPowers[-scale];
        value = negative ? -magnitude : magnitude;
        return p;
    }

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

// Whether value lies exactly halfway between two numbers of the given
// decimals: its lowest set bit is worth 2^-(decimals + 1).
bool IsDecimalTie(double value, int decimals)
{
    int exponent = 0;
    const double fraction = std::frexp(std::fabs(value), &exponent);
    const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
    return exponent - 53 + __builtin_ctzll(mantissa) == -(decimals + 1);
}

// Appends value with the given decimals, exactly as the files have always
// been written (Qt's "%.<decimals>f"): correctly rounded, ties away from
// zero, no sign on negative zero, any NaN as "nan".
char* AppendFixed(char* out, char* end, double value, int decimals)
{
    if (std::isnan(value)) {
        std::memcpy(out, "nan", 3);
        return out + 3;
    }
    if (value == 0.0)
        value = 0.0;
    else if (std::isfinite(value) && IsDecimalTie(value, decimals))
        value = std::nextafter(value, value > 0.0 ? HUGE_VAL : -HUGE_VAL);
    return std::to_chars(out, end, value, std::chars_format::fixed, decimals).ptr;
}

// " <magnitude> <angle in degrees>", as "%f %f" writes them.
char* AppendMA(char* out, char* end, std::complex<double> value)
{
    *out++ = ' ';
    out = AppendFixed(out, end, std::abs(value), 6);
    *out++ = ' ';
    return AppendFixed(out, end, std::arg(value) * 180.0 / kPi, 6);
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

bool StoreSNPFile(const QString& path, const QVector<double>& freqs, const SParameters& data, bool onePort,
                  int port, QString& error)
{
    const int n = data.S11.size();
    if (freqs.size() != n || data.S21.size() != n || data.S12.size() != n || data.S22.size() != n) {
        error = QObject::tr("Invalid S-Parameter data size.");
        return false;
    }

    QByteArray text;
    text.append("!Kelvane\n");
    text.append("!Date:");
    text.append(QDateTime::currentDateTime().toString(Qt::TextDate).toUtf8());
    text.append("\n# GHz S MA R 50\n");

    // Each line is written into one buffer that holds the longest possible
    // line (a fixed-point double has at most 309 digits before its point).
    constexpr int kLongestNumber = 1 + 309 + 1 + 8;
    char line[9 * (kLongestNumber + 1) + 1];
    char* const lineEnd = line + sizeof line;
    text.reserve(text.size() + n * (onePort ? 40 : 110));
    const QVector<std::complex<double>>& single = port == 0 ? data.S11 : data.S22;
    for (int i = 0; i < n; ++i) {
        char* out = AppendFixed(line, lineEnd, freqs[i] / 1e9, 8);
        if (onePort) {
            out = AppendMA(out, lineEnd, single[i]);
        } else {
            out = AppendMA(out, lineEnd, data.S11[i]);
            out = AppendMA(out, lineEnd, data.S21[i]);
            out = AppendMA(out, lineEnd, data.S12[i]);
            out = AppendMA(out, lineEnd, data.S22[i]);
        }
        *out++ = '\n';
        text.append(line, int(out - line));
    }

    // Written whole or not at all: a failure at any step leaves an earlier file intact.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        error = QObject::tr("Unable to open selected file.");
        return false;
    }
    return true;
}

bool StoreSNPFile(const QString& path, const VNAStimulus& stimulus, const SParameters& data,
                  bool onePort, int port, QString& error)
{
    const int n = data.S11.size();
    const double step = stimulus.StepSize();
    QVector<double> freqs(n);
    for (int i = 0; i < n; ++i)
        freqs[i] = stimulus.StartFreq + i * step;
    return StoreSNPFile(path, freqs, data, onePort, port, error);
}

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

bool LoadS2PFile(const QString& path, bool allowNonLinear, QVector<double>& freqs,
                 SParameters& data, QString& error)
{
    bool isOnePort = false;
    return LoadS2PFile(path, allowNonLinear, freqs, data, isOnePort, error);
}
