/*
 * Turns calibration enumerators into display text, maps standard types to kit classes and parses
 * error-term keywords. Most of the text functions index a local table with the enumerator's value
 * through FromTable, so the order of a table's rows must follow the enumeration's numbering. Texts
 * marked with QT_TRANSLATE_NOOP are looked up at the moment of the call, while the plain ones stay
 * the same in every language. The CalUtil part builds the coloured rich-text status labels.
 */
#include "vna_cal_util.h"

#include <QCoreApplication>

namespace {

// Must equal the context literal in the QT_TRANSLATE_NOOP marks below. The marks only let the
// translation tools find the texts; a differing context here would make the lookup miss and return
// the source text.
const char* const kContext = "VNACalUtil";

QString Translated(const char* text)
{
    return QCoreApplication::translate(kContext, text);
}

// Picks entry v of a table of texts; empty outside it.
template <size_t N>
QString FromTable(const char* const (&table)[N], int v, bool translate)
{
    // Enumerators may come from stored integers, so v can be any int. N is deduced from the table,
    // so the bound follows when a row is added.
    if (v < 0 || v >= static_cast<int>(N))
        return QString();
    return translate ? Translated(table[v]) : QString::fromLatin1(table[v]);
}

} // namespace

// Includes the dot. The extern declaration in the header gives this const external linkage;
// without it the name would be local to this file.
const QString calKitFileExt = QStringLiteral(".kvk");

QString VNASweepTypeToString(VNASweepType type)
{
    static const char* const texts[] = {
        QT_TRANSLATE_NOOP("VNACalUtil", "Linear"),
        QT_TRANSLATE_NOOP("VNACalUtil", "Log"),
        QT_TRANSLATE_NOOP("VNACalUtil", "Segment"),
    };
    return FromTable(texts, static_cast<int>(type), true);
}

QString VNACalTypeToString(VNACalType type)
{
    static const char* const texts[] = {"SOLT", "SOL", "SOLR (Unknown Thru)"};
    return FromTable(texts, static_cast<int>(type), false);
}

QString VNAStandardToString(VNAStandard type)
{
    static const char* const texts[] = {
        QT_TRANSLATE_NOOP("VNACalUtil", "Short"),
        QT_TRANSLATE_NOOP("VNACalUtil", "Open"),
        QT_TRANSLATE_NOOP("VNACalUtil", "Load"),
        QT_TRANSLATE_NOOP("VNACalUtil", "Thru"),
        QT_TRANSLATE_NOOP("VNACalUtil", "Data"),
        QT_TRANSLATE_NOOP("VNACalUtil", "Sliding Load"),
    };
    return FromTable(texts, static_cast<int>(type), true);
}

QString VNAGenderToString(VNAGender gender)
{
    // Any value other than VNAGenderMale reads as female, also one that has no enumerator.
    return gender == VNAGenderMale ? QStringLiteral("Male") : QStringLiteral("Female");
}

QString VNAGenderToShortString(VNAGender gender)
{
    return gender == VNAGenderMale ? QStringLiteral("M") : QStringLiteral("F");
}

QString VNAConnectorToString(VNAConnector connector)
{
    // VNAConnectorOther is 100, far outside the eight rows, so it is answered before the lookup.
    // Values such as 8 or 99 still give an empty string.
    if (connector == VNAConnectorOther)
        return QStringLiteral("Other");
    static const char* const texts[] = {"APC", "N", "SMA", "3.5mm", "2.92mm", "2.4mm", "1.8mm", "1.0mm"};
    return FromTable(texts, static_cast<int>(connector), false);
}

QString CalSetStdTermToString(CalSetStdTerm term)
{
    static const char* const texts[] = {
        QT_TRANSLATE_NOOP("VNACalUtil", "S11 Short"),
        QT_TRANSLATE_NOOP("VNACalUtil", "S22 Short"),
        QT_TRANSLATE_NOOP("VNACalUtil", "S11 Open"),
        QT_TRANSLATE_NOOP("VNACalUtil", "S22 Open"),
        QT_TRANSLATE_NOOP("VNACalUtil", "S11 Load"),
        QT_TRANSLATE_NOOP("VNACalUtil", "S22 Load"),
        QT_TRANSLATE_NOOP("VNACalUtil", "S11 Thru"),
        QT_TRANSLATE_NOOP("VNACalUtil", "S21 Thru"),
        QT_TRANSLATE_NOOP("VNACalUtil", "S12 Thru"),
        QT_TRANSLATE_NOOP("VNACalUtil", "S22 Thru"),
        QT_TRANSLATE_NOOP("VNACalUtil", "S21 Iso"),
        QT_TRANSLATE_NOOP("VNACalUtil", "S12 Iso"),
    };
    return FromTable(texts, static_cast<int>(term), true);
}

QString CalSetErrTermToString(CalSetErrTerm term)
{
    static const char* const texts[] = {
        QT_TRANSLATE_NOOP("VNACalUtil", "Fwd Directivity"),
        QT_TRANSLATE_NOOP("VNACalUtil", "Fwd Port 1 Match"),
        QT_TRANSLATE_NOOP("VNACalUtil", "Fwd Port 2 Match"),
        QT_TRANSLATE_NOOP("VNACalUtil", "Fwd Reflection Tracking"),
        QT_TRANSLATE_NOOP("VNACalUtil", "Fwd Transmission Tracking"),
        QT_TRANSLATE_NOOP("VNACalUtil", "Fwd Isolation"),
        QT_TRANSLATE_NOOP("VNACalUtil", "Rev Directivity"),
        QT_TRANSLATE_NOOP("VNACalUtil", "Rev Port 2 Match"),
        QT_TRANSLATE_NOOP("VNACalUtil", "Rev Port 1 Match"),
        QT_TRANSLATE_NOOP("VNACalUtil", "Rev Reflection Tracking"),
        QT_TRANSLATE_NOOP("VNACalUtil", "Rev Transmission Tracking"),
        QT_TRANSLATE_NOOP("VNACalUtil", "Rev Isolation"),
    };
    return FromTable(texts, static_cast<int>(term), true);
}

// Standard types and classes are numbered differently: short is type 0 but class 1, open is type 1
// but class 0. A cast between the two would swap them, hence the switch. Data standards also fall
// to the thru class.
CalClass GetCalClassFromStandardType(VNAStandard type)
{
    // Taken as unsigned, so negative values land in the default (Thru) too.
    switch (static_cast<unsigned>(type)) {
    case VNAStandardShort:
        return CalClassShort;
    case VNAStandardOpen:
        return CalClassOpen;
    case VNAStandardLoad:
    case VNAStandardSlidingLoad:
        return CalClassLoad;
    default:
        return CalClassThru;
    }
}

// The position of the keyword is the value of the term, so this list must keep the order of the
// rows in CalSetErrTermToString. "ESR" is lowered to "esr", found at index 7, and names the term
// shown as "Rev Port 2 Match". Surrounding blanks are not trimmed and prevent a match.
CalSetErrTerm ScpiParamToErrTerm(const QString& text, bool& ok)
{
    static const char* const keywords[] = {
        "edf", "esf", "elf", "erf", "etf", "exf", "edr", "esr", "elr", "err", "etr", "exr",
    };
    const QString lower = text.toLower();
    for (int i = 0; i < static_cast<int>(sizeof(keywords) / sizeof(keywords[0])); ++i) {
        if (lower == QLatin1String(keywords[i])) {
            ok = true;
            return static_cast<CalSetErrTerm>(i);
        }
    }
    // The term returned here is 0, the same as for "edf", so callers must test ok before using the
    // result.
    ok = false;
    return static_cast<CalSetErrTerm>(0);
}

namespace CalUtil {

const QString NotCompleteStr = QStringLiteral("<font color=Red>Not Complete</font>");
const QString MeasuringStr = QStringLiteral("<font color=Orange>Measuring...</font>");
const QString CompleteStr = QStringLiteral("<font color=Green>Complete</font>");
const QString PartialCompleteStr = QStringLiteral("<font color=Orange>Partial</font>");

QString GetCalWaitingString()
{
    // Only the word is passed to the translation; markup and dots are added around it. Being a
    // function, it picks up a translator installed after start-up, which a constant could not.
    return QStringLiteral("<font color=Orange>") + Translated(QT_TRANSLATE_NOOP("VNACalUtil", "Waiting"))
           + QStringLiteral("...</font>");
}

QString GetCalMeasStatusString(int i, int n, double percent)
{
    // i counts from zero: i=0, n=3 and percent=49.6 show "Measuring 1/3 (50%)".
    return QString::asprintf("<font color=Orange>Measuring %d/%d (%.0f%%)</font>", i + 1, n, percent);
}

} // namespace CalUtil
