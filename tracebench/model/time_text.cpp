/*
 * Formatters choose a unit by magnitude and print the scaled absolute value with its sign in
 * front, apart from the long-duration one, which prints the value as it is. Parsers run the other
 * way: they drop blanks, split the text into number and suffix, look the suffix up in a table and
 * scale to seconds. The caller's current value supplies the unit for a bare number, using the same
 * thresholds as the matching formatter, so a shown number can be retyped without its unit. The
 * result is stored after the number has converted, never before.
 */
#include "time_text.h"

#include <QLocale>

#include <cmath>

namespace {

// The numbers take no part in any calculation; the factors to seconds stand in the switches of the
// two parsers.
enum TimeUnit {
    PICOSECONDS = 0,
    NANOSECONDS = 1,
    MICROSECONDS = 2,
    MILLISECONDS = 3,
    SECONDS = 4,
    MINUTES = 5,
    HOURS = 6,
    DAYS = 7,
};

// suffix must be in lower case, since typed text is lowered before the comparison and a capital
// here would never match.
struct UnitSuffix {
    TimeUnit unit;
    const char* suffix;
};

// Searched in order, exact match on the lowered suffix. "m" is milliseconds.
const UnitSuffix g_time_unit_map[] = {
    {PICOSECONDS, "p"},  {PICOSECONDS, "ps"},  {NANOSECONDS, "n"},
    {NANOSECONDS, "ns"}, {MICROSECONDS, "u"},  {MICROSECONDS, "us"},
    {MILLISECONDS, "m"}, {MILLISECONDS, "ms"}, {SECONDS, "s"},
};

// "m" is minutes here.
const UnitSuffix g_long_time_unit_map[] = {
    {SECONDS, "s"},   {SECONDS, "sec"},  {SECONDS, "secs"},
    {MINUTES, "m"},   {MINUTES, "min"},  {MINUTES, "mins"},
    {HOURS, "h"},     {HOURS, "hr"},     {HOURS, "hour"},  {HOURS, "hours"},
    {DAYS, "d"},      {DAYS, "day"},     {DAYS, "days"},
};

const double kFeetPerMetre = 3.28084;
const double kInchesPerMetre = 39.3701;

// An unknown suffix is not an error: "5foo" typed over a current 2 ms reads as 5 ms.
template <size_t N>
TimeUnit lookUp(const UnitSuffix (&table)[N], const QString& suffix, TimeUnit fallback)
{
    for (const UnitSuffix& row : table) {
        if (suffix == QLatin1String(row.suffix))
            return row.unit;
    }
    return fallback;
}

// Length of an exponent ("e" or "E", an optional sign, digits) starting at
// from, or 0 when none is there.
int exponentLength(const QString& text, int from)
{
    if (from >= text.size() || (text.at(from) != QChar('e') && text.at(from) != QChar('E')))
        return 0;
    int end = from + 1;
    if (end < text.size() && (text.at(end) == QChar('+') || text.at(end) == QChar('-')))
        ++end;
    const int digits = end;
    while (end < text.size() && text.at(end).isDigit())
        ++end;
    // An "e" without digits after it counts as no exponent and stays in the suffix, so "2e-"
    // splits into "2" and "e-".
    return end > digits ? end - from : 0;
}

// Splits text into the leading run of decimal digits and points (with an
// exponent after it when allowExponent), and the lowered rest (defaultSuffix
// when nothing follows the number). Returns whether an exponent was taken.
bool splitNumber(const QString& text, QString& number, QString& suffix, const char* defaultSuffix,
                 bool allowExponent)
{
    int end = 0;
    // Several points are let through here; text such as "1.2.3" is refused later, when the number
    // is converted.
    while (end < text.size() && (text.at(end).isDigit() || text.at(end) == QChar('.')))
        ++end;
    const int exponent = allowExponent ? exponentLength(text, end) : 0;
    end += exponent;
    number = text.left(end);
    suffix = text.mid(end);
    if (suffix.isEmpty())
        suffix = QLatin1String(defaultSuffix);
    suffix = suffix.toLower();
    return exponent > 0;
}

} // namespace

QString getTimeString(double seconds, int precision)
{
    // Zero would otherwise fall through to picoseconds. This text ignores precision.
    if (seconds == 0.0)
        return QStringLiteral("0.0 s");
    const QString sign = seconds < 0 ? QStringLiteral("-") : QString();
    // The unit is chosen before rounding, so 999.9 us printed with no decimals reads "1000 us" and
    // does not move up to ms.
    const double m = std::fabs(seconds);
    if (m >= 1.0)
        return sign + QString::asprintf("%.*f s", precision, m);
    if (m >= 1e-3)
        return sign + QString::asprintf("%.*f ms", precision, m * 1e3);
    if (m >= 1e-6)
        return sign + QString::asprintf("%.*f us", precision, m * 1e6);
    if (m >= 1e-9)
        return sign + QString::asprintf("%.*f ns", precision, m * 1e9);
    return sign + QString::asprintf("%.*f ps", precision, m * 1e12);
}

QString getLongTimeString(double seconds)
{
    // No sign handling: a negative value falls through to seconds.
    if (seconds >= 86400.0)
        return QString::asprintf("%.3f d", seconds / 60 / 60 / 24);
    if (seconds >= 3600.0)
        return QString::asprintf("%.3f h", seconds / 60 / 60);
    // This "m" reads back as minutes in isValidLongTimeString, but isValidTimeString would take it
    // for milliseconds.
    if (seconds >= 60.0)
        return QString::asprintf("%.3f m", seconds / 60);
    return QString::asprintf("%.3f s", seconds);
}

// seconds is input and output: its old value picks the unit of a bare number. With 2e-9 in it, "5"
// stores 5e-9.
bool isValidTimeString(QString text, double& seconds)
{
    TimeUnit defaultUnit = SECONDS;
    const char* defaultSuffix = "s";
    const double m = std::fabs(seconds);
    // Zero is tested first because its magnitude would select picoseconds; getTimeString shows it
    // in seconds as well.
    if (seconds == 0.0 || m >= 1.0) {
        defaultUnit = SECONDS;
        defaultSuffix = "s";
    } else if (m >= 1e-3) {
        defaultUnit = MILLISECONDS;
        defaultSuffix = "ms";
    } else if (m >= 1e-6) {
        defaultUnit = MICROSECONDS;
        defaultSuffix = "us";
    } else if (m >= 1e-9) {
        defaultUnit = NANOSECONDS;
        defaultSuffix = "ns";
    } else {
        defaultUnit = PICOSECONDS;
        defaultSuffix = "ps";
    }

    // Blanks inside the text go too, so "- 1.5 us" is read as "-1.5us". text is a copy, and the
    // caller's string keeps its blanks.
    text.remove(QChar(' '));
    if (text.isEmpty())
        return false;
    bool negative = false;
    // The sign has to go before the split, which starts at a digit or point. One is removed, so
    // "--5" is refused.
    if (text.startsWith(QChar('-'))) {
        negative = true;
        text.remove(0, 1);
    }
    // A leading "+" is not accepted: it leaves the number part empty.

    QString number;
    // Both calls below fill these two strings. When the first finds no exponent, the second
    // overwrites its result so that a missing suffix becomes the current value's unit and not "s".
    QString suffix;
    // A number written with an exponent ("2e-9", as clients write floats) is
    // in seconds unless a unit follows it.
    if (splitNumber(text, number, suffix, "s", true))
        defaultUnit = SECONDS;
    else
        splitNumber(text, number, suffix, defaultSuffix, false);
    bool ok = false;
    // The C locale keeps the point as decimal separator whatever the system's language.
    const double value = QLocale::c().toDouble(number, &ok);
    if (!ok)
        return false;

    double result = value;
    switch (lookUp(g_time_unit_map, suffix, defaultUnit)) {
    case PICOSECONDS:
        // Dividing by an exact power of ten rounds once, so "5ns" gives the double nearest 5e-9; a
        // factor such as 1e-9 is itself already rounded.
        result = value / 1e12;
        break;
    case NANOSECONDS:
        result = value / 1e9;
        break;
    case MICROSECONDS:
        result = value / 1e6;
        break;
    case MILLISECONDS:
        result = value / 1e3;
        break;
    default:
        break;
    }
    seconds = negative ? -result : result;
    return true;
}

// As in isValidTimeString, the old value of seconds picks the default unit: with 7200 in it, "3"
// means 3 h and stores 10800. A negative old value selects seconds, as getLongTimeString does.
bool isValidLongTimeString(QString text, double& seconds)
{
    TimeUnit defaultUnit = SECONDS;
    const char* defaultSuffix = "s";
    if (seconds >= 86400.0) {
        defaultUnit = DAYS;
        defaultSuffix = "d";
    } else if (seconds >= 3600.0) {
        defaultUnit = HOURS;
        defaultSuffix = "h";
    } else if (seconds >= 60.0) {
        defaultUnit = MINUTES;
        defaultSuffix = "m";
    }

    text.remove(QChar(' '));
    if (text.isEmpty())
        return false;

    // No sign: a leading "-" or "+" leaves the number part empty.
    QString number;
    QString suffix;
    // Exponents are not recognised here: "2e3" splits into "2" and the unknown suffix "e3", which
    // then takes the default unit.
    splitNumber(text, number, suffix, defaultSuffix, false);
    bool ok = false;
    double value = QLocale::c().toDouble(number, &ok);
    if (!ok)
        return false;

    switch (lookUp(g_long_time_unit_map, suffix, defaultUnit)) {
    case DAYS:
        // The steps mirror the divisions in getLongTimeString: 1.5 d becomes 90, then 5400, then
        // 129600 s.
        value *= 60;
        value *= 60;
        value *= 24;
        break;
    case HOURS:
        value *= 60;
        value *= 60;
        break;
    case MINUTES:
        value *= 60;
        break;
    default:
        break;
    }
    seconds = value;
    return true;
}

// Works like getTimeString with lengths: 0.0025 at two decimals gives "2.50 mm". Nanometres are
// the smallest unit, so anything below 1e-6 m is shown in them.
QString GetMetersString(double metres, int precision)
{
    if (metres == 0.0)
        return QStringLiteral("0.0 m");
    const QString sign = metres < 0 ? QStringLiteral("-") : QString();
    const double m = std::fabs(metres);
    if (m >= 1.0)
        return sign + QString::asprintf("%.*f m", precision, m);
    if (m >= 1e-3)
        return sign + QString::asprintf("%.*f mm", precision, m * 1e3);
    if (m >= 1e-6)
        return sign + QString::asprintf("%.*f um", precision, m * 1e6);
    return sign + QString::asprintf("%.*f nm", precision, m * 1e9);
}

// There is no smaller unit to fall back on, and the sign comes from the unrounded value: -0.001 m
// at two decimals gives "-0.00 ft".
QString GetFootString(double metres, int precision)
{
    if (metres == 0.0)
        return QStringLiteral("0.0 ft");
    const QString sign = metres < 0 ? QStringLiteral("-") : QString();
    return sign + QString::asprintf("%.*f ft", precision, std::fabs(metres) * kFeetPerMetre);
}

QString GetInchesString(double metres, int precision)
{
    if (metres == 0.0)
        return QStringLiteral("0.0 in");
    const QString sign = metres < 0 ? QStringLiteral("-") : QString();
    // The absolute value keeps a second minus out of the text. 0.5 m at two decimals is 19.68505,
    // shown as "19.69 in".
    return sign + QString::asprintf("%.*f in", precision, std::fabs(metres) * kInchesPerMetre);
}
