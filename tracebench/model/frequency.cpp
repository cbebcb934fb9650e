/*
 * Holds a frequency as plain hertz and converts it to and from text. The unit is not stored:
 * GetUnits derives it from the magnitude, and both GetUnitString and the parser rely on that, so a
 * bare number typed over 1.5 GHz is read in GHz. getShortFrequencyString works apart from the
 * class, with thresholds of its own.
 */
#include "frequency.h"

#include <QLocale>

#include <cmath>

namespace {

struct SuffixUnit {
    const char* suffix;
    Frequency::Hertz unit;
};

// Searched in order, exact match on the lowered suffix. "m" is mega here.
const SuffixUnit str_to_hz[] = {
    {"h", Frequency::HERTZ},     {"hz", Frequency::HERTZ},
    {"k", Frequency::KILOHERTZ}, {"kh", Frequency::KILOHERTZ}, {"khz", Frequency::KILOHERTZ},
    {"m", Frequency::MEGAHERTZ}, {"mh", Frequency::MEGAHERTZ}, {"mhz", Frequency::MEGAHERTZ},
    {"g", Frequency::GIGAHERTZ}, {"gh", Frequency::GIGAHERTZ}, {"ghz", Frequency::GIGAHERTZ},
};

} // namespace

void Frequency::Set(double value, Hertz unit)
{
    switch (unit) {
    case HERTZ:
        m_hz = value;
        break;
    case KILOHERTZ:
        m_hz = value * 1000.0;
        break;
    case MEGAHERTZ:
        m_hz = value * 1000000.0;
        break;
    case GIGAHERTZ:
        m_hz = value * 1e9;
        break;
    }
}

Frequency::Hertz Frequency::GetUnits() const
{
    // The sign plays no part and the lower bounds are inclusive: exactly 1000 Hz counts as
    // kilohertz, and 0 as hertz.
    const double m = std::fabs(m_hz);
    if (m < 1e3)
        return HERTZ;
    if (m < 1e6)
        return KILOHERTZ;
    if (m < 1e9)
        return MEGAHERTZ;
    return GIGAHERTZ;
}

QString Frequency::GetUnitString() const
{
    switch (GetUnits()) {
    case HERTZ:
        return QStringLiteral("Hz");
    case KILOHERTZ:
        return QStringLiteral("kHz");
    case MEGAHERTZ:
        return QStringLiteral("MHz");
    case GIGAHERTZ:
        break;
    }
    return QStringLiteral("GHz");
}

QString Frequency::GetFreqString() const
{
    // The unit is picked from the unrounded magnitude, so 999.9999999 Hz
    // prints as "1000.000000 Hz".
    const char* sign = m_hz < 0 ? "-" : "";
    // With the sign split off, the thresholds see a magnitude: -2500 gives "-2.500000 kHz".
    const double m = std::fabs(m_hz);
    if (m < 1e3)
        return QString::asprintf("%s%.6f Hz", sign, m);
    if (m < 1e6)
        return QString::asprintf("%s%.6f kHz", sign, m * 0.001);
    if (m < 1e9)
        return QString::asprintf("%s%.6f MHz", sign, m * 1e-6);
    return QString::asprintf("%s%.6f GHz", sign, m * 1e-9);
}

bool Frequency::IsValidFreqString(QString text, Frequency& f)
{
    // Only the plain blank is dropped; other white space ends up in the
    // suffix or breaks the number.
    text.remove(QChar(' '));
    if (text.isEmpty())
        return false;

    bool negative = false;
    if (text.startsWith(QChar('-'))) {
        negative = true;
        text.remove(0, 1);
    }
    if (text.startsWith(QChar('+')))
        text.remove(0, 1);

    // Splits at the first character that is neither digit nor point: "-5k" has lost its sign by
    // now and leaves "5" and "k". A second point stays in the number and makes the conversion
    // fail.
    int end = 0;
    while (end < text.size() && (text.at(end).isDigit() || text.at(end) == QChar('.')))
        ++end;
    const QString number = text.left(end);
    QString suffix = text.mid(end);
    if (suffix.isEmpty())
        suffix = f.GetUnitString();
    suffix = suffix.toLower();

    bool ok = false;
    const double value = QLocale::c().toDouble(number, &ok);
    if (!ok)
        return false;

    // Read before Set changes f. An unlisted suffix keeps this unit, so "3 xyz" over 2 MHz gives 3
    // MHz.
    Hertz unit = f.GetUnits();
    for (const SuffixUnit& row : str_to_hz) {
        if (suffix == QLatin1String(row.suffix)) {
            unit = row.unit;
            break;
        }
    }
    f.Set(value, unit);
    if (negative)
        f = Frequency(-f.GetHz());
    return true;
}

QString getShortFrequencyString(double hz)
{
    // Thresholds use the magnitude, while the printed number keeps its sign. Below 1 MHz the
    // decimals drop as the value grows, which keeps about three significant digits: 1500 gives
    // "1.50k", 12500 "12.5k" and 250000 "250k".
    const double m = std::fabs(hz);
    if (hz == 0.0)
        return QString::asprintf("%.0f Hz", 0.0);
    if (m >= 1000000.0)
        return QString::asprintf("%.2fM", hz * 1e-6);
    if (m >= 100000.0)
        return QString::asprintf("%.0fk", hz * 0.001);
    if (m >= 10000.0)
        return QString::asprintf("%.1fk", hz * 0.001);
    if (m >= 1000.0)
        return QString::asprintf("%.2fk", hz * 0.001);
    if (m >= 100.0)
        return QString::asprintf("%.0fH", hz);
    if (m >= 10.0)
        return QString::asprintf("%.1fH", hz);
    return QString::asprintf("%.2fHz", hz);
}
