#include "touchstone.h"

#include <charconv>
#include <cmath>
#include <complex>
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

// Whether n characters, read by ch(k), make a plain decimal number: an
// optional minus, digits, optionally a point and digits, optionally an
// exponent. Those are the numbers of a data line; std::from_chars converts
// them to the same correctly rounded double as the locale's conversion.
template <typename Char>
bool PlainDecimal(Char ch, int n)
{
    int i = 0;
    const auto digits = [&]() {
        const int start = i;
        while (i < n && ch(i) >= '0' && ch(i) <= '9')
            ++i;
        return i > start;
    };
    if (n > 0 && ch(0) == '-')
        ++i;
    if (!digits())
        return false;
    if (i < n && ch(i) == '.') {
        ++i;
        if (!digits())
            return false;
    }
    if (i < n && (ch(i) == 'e' || ch(i) == 'E')) {
        ++i;
        if (i < n && (ch(i) == '+' || ch(i) == '-'))
            ++i;
        if (!digits())
            return false;
    }
    return i == n;
}

bool FastDecimal(const char* p, int n, double& value)
{
    double v = 0.0;
    const std::from_chars_result r = std::from_chars(p, p + n, v);
    if (r.ec != std::errc() || r.ptr != p + n)
        return false; // out of range: the locale's conversion decides
    value = v;
    return true;
}

// A data line holds nine numbers and a file up to 64001 lines: the plain
// ones take the fast conversion, anything else the locale's.
bool ParseNumber(QStringView text, double& value)
{
    char buf[64];
    const int n = text.size();
    if (n < int(sizeof buf) && PlainDecimal([&](int k) { return text[k].unicode(); }, n)) {
        for (int k = 0; k < n; ++k)
            buf[k] = char(text[k].unicode());
        if (FastDecimal(buf, n, value))
            return true;
    }
    bool ok = false;
    const double v = FileLocale().toDouble(text, &ok);
    if (ok)
        value = v;
    return ok;
}

// A field of an ASCII line, straight from the file's bytes.
bool ParseNumber(QLatin1String text, double& value)
{
    const char* p = text.data();
    const int n = text.size();
    if (PlainDecimal([&](int k) { return p[k]; }, n) && FastDecimal(p, n, value))
        return true;
    return ParseNumber(QStringView(QString(text)), value);
}

template <typename Field>
bool ParseVal(SnPFormat format, Field first, Field second, std::complex<double>& value)
{
    double a = 0.0;
    double b = 0.0;
    if (!ParseNumber(first, a) || !ParseNumber(second, b))
        return false;
    if (format == SnPFormatRI) {
        value = std::complex<double>(a, b);
        return true;
    }
    // Not std::polar: a negative magnitude must keep working.
    const double mag = format == SnPFormatDB ? std::pow(10.0, a / 20.0) : a;
    const double angle = b * kPi / 180.0;
    value = std::complex<double>(mag * std::cos(angle), mag * std::sin(angle));
    return true;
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

QString ToText(QStringView v)
{
    return v.toString();
}

QString ToText(QLatin1String v)
{
    return QString(v);
}

bool IsSpace(QChar c)
{
    return c.isSpace();
}

bool IsSpace(QLatin1Char c)
{
    return QChar(c).isSpace();
}

// Splits a data line at runs of white space (as simplified() and split()
// would) into at most max fields; returns how many there are, up to max + 1.
template <typename View>
int SplitFields(View line, View* fields, int max)
{
    int count = 0;
    int i = 0;
    const int n = line.size();
    while (i < n) {
        while (i < n && IsSpace(line[i]))
            ++i;
        if (i == n)
            break;
        const int start = i;
        while (i < n && !IsSpace(line[i]))
            ++i;
        if (count == max)
            return max + 1;
        fields[count++] = line.mid(start, i - start);
    }
    return count;
}

template <typename View>
bool ParseDataLine(View line, bool isOnePort, const Options& options, QVector<double>& freqs,
                   SParameters& data, QString& error)
{
    View fields[9];
    const int wanted = isOnePort ? 3 : 9;
    if (SplitFields(line, fields, 9) != wanted) {
        error = QObject::tr("Invalid number of points on line");
        return false;
    }
    // A frequency that does not parse would otherwise be stored as 0 Hz and
    // pass unnoticed where the spacing is not checked.
    double freq = 0.0;
    if (!ParseNumber(fields[0], freq)) {
        error = QObject::tr("Unable to parse data value");
        return false;
    }
    freqs.append(freq * options.factor);

    QVector<std::complex<double>>* targets[4] = {&data.S11, &data.S21, &data.S12, &data.S22};
    const int pairs = isOnePort ? 1 : 4;
    for (int p = 0; p < pairs; ++p) {
        std::complex<double> value;
        if (!ParseVal(options.format, fields[1 + 2 * p], fields[2 + 2 * p], value)) {
            error = QObject::tr("Unable to parse data value");
            return false;
        }
        targets[p]->append(value);
    }
    if (isOnePort) {
        data.S21.append(0.0);
        data.S12.append(0.0);
        data.S22.append(0.0);
    }
    return true;
}

// No byte of the n at p has its top bit set; eight at a time.
bool IsAscii(const char* p, int n)
{
    uint64_t high = 0;
    int k = 0;
    for (; k + 8 <= n; k += 8) {
        uint64_t word;
        std::memcpy(&word, p + k, 8);
        high |= word;
    }
    for (; k < n; ++k)
        high |= static_cast<unsigned char>(p[k]);
    return (high & 0x8080808080808080ULL) == 0;
}

// Where the reader stands in a file.
struct ReadState {
    Options options;
    bool haveOptionLine = false;
    bool inData = false;
};

// One line, trimmed. False, with error set, when the file must be refused.
template <typename View>
bool ReadLine(View line, bool isOnePort, ReadState& state, QVector<double>& freqs, SParameters& data,
              QString& error)
{
    // Comments, blank lines and "[...]" keyword lines carry no data.
    if (line.isEmpty() || line.startsWith(QLatin1Char('!')) || line.startsWith(QLatin1Char('[')))
        return true;
    if (!state.inData && line.startsWith(QLatin1Char('#'))) {
        if (!state.haveOptionLine) {
            state.haveOptionLine = true;
            return ParseOptionLine(ToText(line), state.options, error);
        }
        return true;
    }
    state.inData = true;
    return ParseDataLine(line, isOnePort, state.options, freqs, data, error);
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

    // Read whole; a line of plain ASCII (every line of a file written by
    // an instrument or a program) is split and converted straight from the
    // bytes, any other line is decoded first. Files of 64001 points are read
    // after every sweep of a demo device.
    const QByteArray bytes = file.readAll();
    const char* text = bytes.constData();
    const int size = bytes.size();
    ReadState state;
    int pos = 0;
    while (pos < size) {
        const char* nl = static_cast<const char*>(std::memchr(text + pos, '\n', size_t(size - pos)));
        const int next = nl ? int(nl - text) : size;
        // A line's text ends at a NUL byte, as it always has.
        const char* nul = static_cast<const char*>(std::memchr(text + pos, '\0', size_t(next - pos)));
        const int length = nul ? int(nul - (text + pos)) : next - pos;
        const bool ascii = IsAscii(text + pos, length);
        bool ok = true;
        if (ascii) {
            ok = ReadLine(QLatin1String(text + pos, length).trimmed(), isOnePort, state, freqs, data, error);
        } else {
            const QString line = QString::fromUtf8(text + pos, length);
            ok = ReadLine(QStringView(line).trimmed(), isOnePort, state, freqs, data, error);
        }
        if (!ok)
            return false;
        pos = next + 1;
    }
    const bool inData = state.inData;
    if (!inData) {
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
