/*
 * Pins the exact texts and numbers of the calibration helpers, so that a reordered enum or a
 * reworded string fails a test. The enum-to-text functions are wrapped to take a plain int and run
 * through one table, one test per row, which also reaches values outside the enums. The other
 * tests go the opposite way or stand alone: keyword to error term index, standard type to
 * calibration class, and the status strings.
 */
#include <gtest/gtest.h>

#include <functional>

#include "vna_cal_util.h"

namespace {

// One row of the table. The value is an int rather than an enum because the functions take
// different enum types and because rows such as -1 have no enumerator.
struct TextCase {
    const char* function;
    std::function<QString(int)> call;
    int value;
    const char* expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TextCase. Without it a failing row would be reported as raw bytes instead of, for example,
// "VNACalTypeToString(3)".
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.function << "(" << c.value << ")"; }

class CalTexts : public ::testing::TestWithParam<TextCase> {};

TEST_P(CalTexts, GivesTheTextOfEachValue)
{
    const TextCase& c = GetParam();
    // QString compares null and empty as equal, so a row that expects "" accepts either from the
    // function.
    EXPECT_EQ(c.call(c.value), QString::fromUtf8(c.expected));
}

// E is deduced from the function pointer, so the same wrapper serves each enum. The lambda keeps
// the pointer by value and casts the int just before the call.
template <typename E>
std::function<QString(int)> Fn(QString (*f)(E))
{
    return [f](int v) { return f(static_cast<E>(v)); };
}

// The rows below copy these wrappers; the function name in a row is a separate string used for
// printing, so the two have to be kept in step by hand.
const auto sweep = Fn(VNASweepTypeToString);
const auto calType = Fn(VNACalTypeToString);
const auto standard = Fn(VNAStandardToString);
const auto gender = Fn(VNAGenderToString);
const auto genderShort = Fn(VNAGenderToShortString);
const auto connector = Fn(VNAConnectorToString);
const auto stdTerm = Fn(CalSetStdTermToString);
const auto errTerm = Fn(CalSetErrTermToString);

// Values are written as literals to tie each number to its text. Unknown values give an empty
// text, except for gender, where anything listed other than 0 counts as female. Connectors have a
// gap: 7 is the last of the run, 8 and 99 are empty, and 100 is "Other". Among the error terms,
// adding 6 to a forward index gives its reverse counterpart with the ports swapped: 1 is "Fwd Port
// 1 Match" and 7 is "Rev Port 2 Match".
INSTANTIATE_TEST_SUITE_P(
    AllFunctions, CalTexts,
    ::testing::Values(
        TextCase{"VNASweepTypeToString", sweep, 0, "Linear"},
        TextCase{"VNASweepTypeToString", sweep, 1, "Log"},
        TextCase{"VNASweepTypeToString", sweep, 2, "Segment"},
        TextCase{"VNASweepTypeToString", sweep, 3, ""},
        TextCase{"VNASweepTypeToString", sweep, -1, ""},
        TextCase{"VNACalTypeToString", calType, 0, "SOLT"},
        TextCase{"VNACalTypeToString", calType, 1, "SOL"},
        TextCase{"VNACalTypeToString", calType, 2, "SOLR (Unknown Thru)"},
        TextCase{"VNACalTypeToString", calType, 3, ""},
        TextCase{"VNACalTypeToString", calType, -1, ""},
        TextCase{"VNAStandardToString", standard, 0, "Short"},
        TextCase{"VNAStandardToString", standard, 1, "Open"},
        TextCase{"VNAStandardToString", standard, 2, "Load"},
        TextCase{"VNAStandardToString", standard, 3, "Thru"},
        TextCase{"VNAStandardToString", standard, 4, "Data"},
        TextCase{"VNAStandardToString", standard, 5, "Sliding Load"},
        TextCase{"VNAStandardToString", standard, 6, ""},
        TextCase{"VNAStandardToString", standard, -1, ""},
        TextCase{"VNAGenderToString", gender, 0, "Male"},
        TextCase{"VNAGenderToString", gender, 1, "Female"},
        TextCase{"VNAGenderToString", gender, 7, "Female"},
        TextCase{"VNAGenderToString", gender, -1, "Female"},
        TextCase{"VNAGenderToShortString", genderShort, 0, "M"},
        TextCase{"VNAGenderToShortString", genderShort, 1, "F"},
        TextCase{"VNAGenderToShortString", genderShort, 7, "F"},
        TextCase{"VNAConnectorToString", connector, 0, "APC"},
        TextCase{"VNAConnectorToString", connector, 1, "N"},
        TextCase{"VNAConnectorToString", connector, 2, "SMA"},
        TextCase{"VNAConnectorToString", connector, 3, "3.5mm"},
        TextCase{"VNAConnectorToString", connector, 4, "2.92mm"},
        TextCase{"VNAConnectorToString", connector, 5, "2.4mm"},
        TextCase{"VNAConnectorToString", connector, 6, "1.8mm"},
        TextCase{"VNAConnectorToString", connector, 7, "1.0mm"},
        TextCase{"VNAConnectorToString", connector, 8, ""},
        TextCase{"VNAConnectorToString", connector, 99, ""},
        TextCase{"VNAConnectorToString", connector, 100, "Other"},
        TextCase{"VNAConnectorToString", connector, -1, ""},
        TextCase{"CalSetStdTermToString", stdTerm, 0, "S11 Short"},
        TextCase{"CalSetStdTermToString", stdTerm, 1, "S22 Short"},
        TextCase{"CalSetStdTermToString", stdTerm, 2, "S11 Open"},
        TextCase{"CalSetStdTermToString", stdTerm, 3, "S22 Open"},
        TextCase{"CalSetStdTermToString", stdTerm, 4, "S11 Load"},
        TextCase{"CalSetStdTermToString", stdTerm, 5, "S22 Load"},
        TextCase{"CalSetStdTermToString", stdTerm, 6, "S11 Thru"},
        TextCase{"CalSetStdTermToString", stdTerm, 7, "S21 Thru"},
        TextCase{"CalSetStdTermToString", stdTerm, 8, "S12 Thru"},
        TextCase{"CalSetStdTermToString", stdTerm, 9, "S22 Thru"},
        TextCase{"CalSetStdTermToString", stdTerm, 10, "S21 Iso"},
        TextCase{"CalSetStdTermToString", stdTerm, 11, "S12 Iso"},
        TextCase{"CalSetStdTermToString", stdTerm, 12, ""},
        TextCase{"CalSetStdTermToString", stdTerm, -1, ""},
        TextCase{"CalSetErrTermToString", errTerm, 0, "Fwd Directivity"},
        TextCase{"CalSetErrTermToString", errTerm, 1, "Fwd Port 1 Match"},
        TextCase{"CalSetErrTermToString", errTerm, 2, "Fwd Port 2 Match"},
        TextCase{"CalSetErrTermToString", errTerm, 3, "Fwd Reflection Tracking"},
        TextCase{"CalSetErrTermToString", errTerm, 4, "Fwd Transmission Tracking"},
        TextCase{"CalSetErrTermToString", errTerm, 5, "Fwd Isolation"},
        TextCase{"CalSetErrTermToString", errTerm, 6, "Rev Directivity"},
        TextCase{"CalSetErrTermToString", errTerm, 7, "Rev Port 2 Match"},
        TextCase{"CalSetErrTermToString", errTerm, 8, "Rev Port 1 Match"},
        TextCase{"CalSetErrTermToString", errTerm, 9, "Rev Reflection Tracking"},
        TextCase{"CalSetErrTermToString", errTerm, 10, "Rev Transmission Tracking"},
        TextCase{"CalSetErrTermToString", errTerm, 11, "Rev Isolation"},
        TextCase{"CalSetErrTermToString", errTerm, 12, ""},
        TextCase{"CalSetErrTermToString", errTerm, -1, ""}));

TEST(ScpiParamToErrTerm, MatchesTheTwelveKeywordsInAnyCase)
{
    // The position in this array is the expected return value, so the order matters: "erf" is 3
    // and "err" is 9, six further on.
    const char* keywords[] = {"edf", "esf", "elf", "erf", "etf", "exf", "edr", "esr", "elr", "err", "etr", "exr"};
    for (int i = 0; i < 12; ++i) {
        for (const QString& text : {QString::fromLatin1(keywords[i]), QString::fromLatin1(keywords[i]).toUpper()}) {
            // Starts as false so that a true afterwards can only come from the call.
            bool ok = false;
            EXPECT_EQ(ScpiParamToErrTerm(text, ok), i) << text.toStdString();
            EXPECT_TRUE(ok) << text.toStdString();
        }
    }
    bool ok = false;
    // Mixed case is accepted too, and comparing with the enumerator ties the name to the index 9
    // that the loop checked for "err".
    EXPECT_EQ(ScpiParamToErrTerm("ErR", ok), CalSetErrRevReflectionTracking);
    EXPECT_TRUE(ok);
}

TEST(ScpiParamToErrTerm, RefusesNearMisses)
{
    // Too short, empty, too long, padded with a space on either side, an unknown middle letter, a
    // trailing separator and a reversed keyword: the match is on the whole text, without trimming.
    for (const char* text : {"e", "", "ed", "edff", " edf", "edf ", "exx", "edf;", "dfe"}) {
        bool ok = true;
        // A refusal returns 0, which is also the index of "edf", so callers can tell the two apart
        // only by the flag. It starts as true here to show that the call clears it.
        EXPECT_EQ(ScpiParamToErrTerm(QString::fromLatin1(text), ok), 0) << text;
        EXPECT_FALSE(ok) << text;
    }
}

TEST(GetCalClassFromStandardType, MapsEveryTypeToAClass)
{
    // Data standards and all the out-of-range values fall into the Thru class, while a sliding
    // load counts as a load. The type is an int to let those values in. The smallest int is
    // written as a subtraction because 2147483648 does not fit an int, so negating it would give a
    // wider type.
    const struct {
        int type;
        CalClass cls;
    } cases[] = {
        {VNAStandardShort, CalClassShort}, {VNAStandardOpen, CalClassOpen},
        {VNAStandardLoad, CalClassLoad},   {VNAStandardThru, CalClassThru},
        {VNAStandardData, CalClassThru},   {VNAStandardSlidingLoad, CalClassLoad},
        {6, CalClassThru},                 {-1, CalClassThru},
        {-2147483647 - 1, CalClassThru},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetCalClassFromStandardType(static_cast<VNAStandard>(c.type)), c.cls) << c.type;
}

TEST(CalUtil, StatusStringsAreExact)
{
    // These are compared whole, markup included, so a changed colour fails as well as a changed
    // word.
    EXPECT_EQ(CalUtil::NotCompleteStr, QString("<font color=Red>Not Complete</font>"));
    EXPECT_EQ(CalUtil::MeasuringStr, QString("<font color=Orange>Measuring...</font>"));
    EXPECT_EQ(CalUtil::CompleteStr, QString("<font color=Green>Complete</font>"));
    EXPECT_EQ(CalUtil::PartialCompleteStr, QString("<font color=Orange>Partial</font>"));
    EXPECT_EQ(CalUtil::GetCalWaitingString(), QString("<font color=Orange>Waiting...</font>"));
    EXPECT_EQ(CalUtil::UpdateIntervalMs, 64);
    EXPECT_EQ(calKitFileExt, QString(".kvk"));
}

TEST(CalUtil, MeasStatusShowsTheNextStepAndRoundedPercent)
{
    // The first argument counts from zero and is shown plus one: step 0 of 4 reads "1/4" and step
    // 3 reads "4/4". The percentage is rounded to a whole number, so 37.6 becomes 38 and 0.4
    // becomes 0.
    EXPECT_EQ(CalUtil::GetCalMeasStatusString(0, 4, 37.6), QString("<font color=Orange>Measuring 1/4 (38%)</font>"));
    EXPECT_EQ(CalUtil::GetCalMeasStatusString(3, 4, 100.0),
              QString("<font color=Orange>Measuring 4/4 (100%)</font>"));
    EXPECT_EQ(CalUtil::GetCalMeasStatusString(1, 10, 0.4), QString("<font color=Orange>Measuring 2/10 (0%)</font>"));
}

} // namespace
