#include "touchstone.h"

#include <cmath>
#include <complex>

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

bool ParseNumber(const QString& text, double& value)
{
    bool ok = false;
    const double v = FileLocale().toDouble(text, &ok);
    if (ok)
        value = v;
    return ok;
}

bool ParseVal(SnPFormat format, const QString& first, const QString& second,
              std::complex<double>& value)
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

// Comments, blank lines and "[...]" keyword lines carry no data.
bool IsSkipped(const QString& trimmed)
{
    return trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('!'))
        || trimmed.startsWith(QLatin1Char('['));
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

bool ParseDataLine(const QString& line, bool isOnePort, const Options& options,
                   QVector<double>& freqs, SParameters& data, QString& error)
{
    const QStringList fields = Fields(line);
    if (fields.size() != (isOnePort ? 3 : 9)) {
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

    Options options;
    bool haveOptionLine = false;
    bool inData = false;
    while (!file.atEnd()) {
        const QByteArray raw = file.readLine();
        if (raw.isEmpty())
            break; // read error: treat as the end of the file
        const QString line = QString::fromUtf8(raw).trimmed();
        if (IsSkipped(line))
            continue;
        if (!inData && line.startsWith(QLatin1Char('#'))) {
            if (!haveOptionLine) {
                haveOptionLine = true;
                if (!ParseOptionLine(line, options, error))
                    return false;
            }
            continue;
        }
        inData = true;
        if (!ParseDataLine(line, isOnePort, options, freqs, data, error))
            return false;
    }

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
