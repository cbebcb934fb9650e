#include "touchstone.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QObject>
#include <QSaveFile>
#include <QStringList>

#include "interpolation.h"
#include "vna_lib.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Files use a decimal point and no digit grouping, whatever the system locale.
const QLocale& FileLocale()
{
    static const QLocale locale = [] {
        QLocale c = QLocale::c();
        c.setNumberOptions(QLocale::RejectGroupSeparator | QLocale::OmitGroupSeparator);
        return c;
    }();
    return locale;
}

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

// A plain decimal: an optional minus, digits, optionally a point and digits,
// optionally an exponent. Every number of a data line is one; it converts to
// the same correctly rounded double as the locale's conversion would give.
struct Decimal {
    uint64_t digits = 0; // the significant digits, if there are at most 19
    std::ptrdiff_t significant = 0;
    std::ptrdiff_t exponent = 0; // value = digits * 10^exponent
    bool negative = false;
};

inline bool IsDigit(const char* p, const char* end)
{
    return p < end && static_cast<unsigned char>(*p - '0') < 10;
}

// Appends the digits at p to value (wrapping beyond 19); returns where they end.
inline const char* Digits(const char* p, const char* end, uint64_t& value)
{
    uint64_t v = value;
    for (; IsDigit(p, end); ++p)
        v = v * 10 + uint64_t(*p - '0');
    value = v;
    return p;
}

inline const char* Zeros(const char* p, const char* end)
{
    while (p < end && *p == '0')
        ++p;
    return p;
}

// Scans a plain decimal at p; returns where it stops, or nullptr when the
// text there does not complete one.
const char* ScanDecimal(const char* p, const char* end, Decimal& d)
{
    d.negative = p < end && *p == '-';
    if (d.negative)
        ++p;
    const char* const integer = p;
    const char* first = Zeros(p, end); // leading zeros are not significant
    p = Digits(first, end, d.digits);
    if (p == integer)
        return nullptr;
    d.significant = p - first;
    if (p < end && *p == '.') {
        const char* const fraction = ++p;
        first = d.digits == 0 ? Zeros(p, end) : p;
        p = Digits(first, end, d.digits);
        if (p == fraction)
            return nullptr;
        d.significant += p - first;
        d.exponent = -(p - fraction);
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        const bool minus = p < end && *p == '-';
        if (p < end && (*p == '+' || *p == '-'))
            ++p;
        if (!IsDigit(p, end))
            return nullptr;
        int e = 0;
        for (; IsDigit(p, end); ++p)
            e = std::min(e * 10 + (*p - '0'), 100000);
        d.exponent += minus ? -e : e;
    }
    return p;
}

// The correctly rounded double of the plain decimal text [p, end).
bool DecimalToDouble(const char* p, const char* end, const Decimal& d, double& value)
{
    // Digits and power of ten both exact as doubles: one multiplication or
    // division rounds correctly, which is what from_chars would return. The
    // 12-digit numbers instruments write all go this way.
    static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (d.significant <= 19 && d.digits <= (uint64_t(1) << 53) && d.exponent >= -22 && d.exponent <= 22) {
        const double digits = double(d.digits);
        const double v = d.exponent < 0 ? digits / kPow10[-d.exponent] : digits * kPow10[d.exponent];
        value = d.negative ? -v : v;
        return true;
    }
    double v = 0.0;
    const std::from_chars_result r = std::from_chars(p, end, v);
    if (r.ec != std::errc() || r.ptr != end)
        return false; // out of range: the locale's conversion decides
    value = v;
    return true;
}

// Anything but a plain decimal in range goes through the locale's conversion
// of the decoded text (which takes a plus sign or U+2212, for one).
bool LocaleNumber(const char* p, const char* end, double& value)
{
    QString text = QString::fromUtf8(p, int(end - p));
    if (StartsWithByteOrderMark(p, end))
        text.prepend(QChar(0xFEFF)); // inside a line it is part of the field
    bool ok = false;
    const double v = FileLocale().toDouble(text, &ok);
    if (ok)
        value = v;
    return ok;
}

// Converts the field at p, which ends at the next white space or at end;
// returns where it ends. ok tells whether it is a number.
const char* ReadNumber(const char* p, const char* end, double& value, bool& ok)
{
    Decimal d;
    const char* stop = ScanDecimal(p, end, d);
    if (stop && (stop == end || SpaceAt(stop, end) > 0) && DecimalToDouble(p, stop, d, value)) {
        ok = true;
        return stop;
    }
    stop = SkipField(p, end);
    ok = LocaleNumber(p, stop, value);
    return stop;
}

// The reference resistance of the option line.
bool ParseNumber(const QString& text, double& value)
{
    const QByteArray utf8 = text.toUtf8();
    bool ok = false;
    return ReadNumber(utf8.constBegin(), utf8.constEnd(), value, ok) == utf8.constEnd() && ok;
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

QString toMA(std::complex<double> value)
{
    return QString::asprintf("%f %f", std::abs(value), std::arg(value) * 180.0 / kPi);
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
        bool ok = false;
        p = ReadNumber(p, end, v[count++], ok);
        parsed = parsed && ok;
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

bool StoreSNPFile(const QString& path, const VNAStimulus& stimulus, const SParameters& data,
                  bool onePort, int port, QString& error)
{
    const int n = data.S11.size();
    if (data.S21.size() != n || data.S12.size() != n || data.S22.size() != n) {
        error = QObject::tr("Invalid S-Parameter data size.");
        return false;
    }

    QByteArray text;
    text.append("!Kelvane\n");
    text.append("!Date:");
    text.append(QDateTime::currentDateTime().toString(Qt::TextDate).toUtf8());
    text.append("\n# GHz S MA R 50\n");

    const double step = stimulus.StepSize();
    const QVector<std::complex<double>>& single = port == 0 ? data.S11 : data.S22;
    for (int i = 0; i < n; ++i) {
        QString line = QString::asprintf("%.8f", (stimulus.StartFreq + i * step) / 1e9);
        if (onePort) {
            line += QLatin1Char(' ') + toMA(single[i]);
        } else {
            line += QLatin1Char(' ') + toMA(data.S11[i]);
            line += QLatin1Char(' ') + toMA(data.S21[i]);
            line += QLatin1Char(' ') + toMA(data.S12[i]);
            line += QLatin1Char(' ') + toMA(data.S22[i]);
        }
        line += QLatin1Char('\n');
        text.append(line.toLatin1());
    }

    // Written whole or not at all: a failure at any step leaves an earlier file intact.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        error = QObject::tr("Unable to open selected file.");
        return false;
    }
    return true;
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
