/*
 * Checks how times and distances in SI units become text with a unit, and how typed time text
 * becomes seconds again. Each test walks a table of literal cases through the functions it covers.
 * The tests are parameterised through the locale fixture but never look at the parameter, so the
 * same expected text, with a point as decimal separator, has to hold for every locale
 * instantiated. The parsing tests start from a current value, which supplies the unit of a bare
 * number and has to survive a refused text.
 */
#include "number_locale.h"
#include "time_text.h"

#include <gtest/gtest.h>

namespace {

class TimeText : public NumberLocaleTest {};
TB_INSTANTIATE_NUMBER_LOCALES(TimeText);

// precision is the number of digits after the point, except that zero is expected as "0.0"
// whatever the precision, with no minus sign for -0.0.
struct ValueText {
    double value;
    int precision;
    const char* text;
};

TEST_P(TimeText, Time)
{
    // The unit follows the magnitude before rounding: 0.999999 at 3 digits stays "999.999 ms", and
    // 9.9994e-10 at 1 digit is "999.9 ps", not 1.0 ns. Picoseconds are the smallest unit here, so
    // 5e-13 gives a number below one.
    const ValueText cases[] = {
        {0, 3, "0.0 s"},
        {-0.0, 6, "0.0 s"},
        {1.5e-3, 2, "1.50 ms"},
        {-2e-9, 1, "-2.0 ns"},
        {5e-13, 3, "0.500 ps"},
        {1e-3, 3, "1.000 ms"},
        {0.999999, 3, "999.999 ms"},
        {1, 0, "1 s"},
        {-12.5, 2, "-12.50 s"},
        {2.5e-6, 1, "2.5 us"},
        {1e-9, 2, "1.00 ns"},
        {9.9994e-10, 1, "999.9 ps"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(getTimeString(c.value, c.precision), QLatin1String(c.text)) << c.value;
}

TEST_P(TimeText, LongTime)
{
    // Units change at 60, 3600 and 86400 seconds, always with three decimals. The signed value
    // picks the unit, so -7200 stays in seconds although its magnitude would reach hours.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0, "0.000 s"},       {59.9995, "59.999 s"},  {60, "1.000 m"},
        {90, "1.500 m"},      {3600, "1.000 h"},      {5400, "1.500 h"},
        {86400, "1.000 d"},   {129600, "1.500 d"},    {-5, "-5.000 s"},
        {-7200, "-7200.000 s"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(getLongTimeString(c.value), QLatin1String(c.text)) << c.value;
}

TEST_P(TimeText, Distances)
{
    // Nanometres are the smallest unit here, so 5e-10 m reads "0.50 nm". There is no step for
    // centimetres: 0.0254 m reads "25.4 mm".
    const ValueText metres[] = {
        {0, 3, "0.0 m"},        {1.5, 2, "1.50 m"},        {-1.5, 2, "-1.50 m"},
        {0.0005, 1, "500.0 um"}, {0.001, 3, "1.000 mm"},    {0.0254, 1, "25.4 mm"},
        {1e-6, 0, "1 um"},      {5e-10, 2, "0.50 nm"},     {-2e-9, 1, "-2.0 nm"},
    };
    for (const auto& c : metres)
        EXPECT_EQ(GetMetersString(c.value, c.precision), QLatin1String(c.text)) << c.value;

    // Input is in metres and feet take no prefix, so 1e-6 m needs six digits to show anything:
    // 3.28e-6 ft rounds to "0.000003 ft".
    const ValueText feet[] = {
        {0, 3, "0.0 ft"}, {1, 2, "3.28 ft"}, {-1, 5, "-3.28084 ft"}, {1e-6, 6, "0.000003 ft"},
    };
    for (const auto& c : feet)
        EXPECT_EQ(GetFootString(c.value, c.precision), QLatin1String(c.text)) << c.value;

    const ValueText inches[] = {
        {0, 3, "0.0 in"}, {0.0254, 3, "1.000 in"}, {-1, 4, "-39.3701 in"}, {1000, 0, "39370 in"},
    };
    for (const auto& c : inches)
        EXPECT_EQ(GetInchesString(c.value, c.precision), QLatin1String(c.text)) << c.value;
}

struct ParseCase {
    const char* text;
    // Value held before the call; its size decides the unit given to a number typed without one.
    double current;
    bool ok;
    double result; // the current value when parsing fails
};

TEST_P(TimeText, ParseTime)
{
    // A bare "5" takes the unit the current value would be shown in: 0.5 s shows as 500 ms, so the
    // result is 5e-3, while -2.5 counts by magnitude and gives seconds. The refused texts start
    // from 42, a value none of them could produce, so an unwanted write shows up.
    const ParseCase cases[] = {
        {"5m", 0, true, 5e-3}, // milli here
        {"5ms", 0, true, 5e-3},
        {"5 MS", 0, true, 5e-3},
        {"5", 3e-9, true, 5e-9}, // bare number: unit of the current value
        {"5", 0, true, 5},
        {"5", -2.5, true, 5},
        {"5", 0.5, true, 5e-3},
        {"5", 1e-12, true, 5e-12},
        {"2 min", 3e-6, true, 2e-6}, // "min" is unknown to this table
        {"-1.5us", 0, true, -1.5e-6},
        {"1.5 u", 0, true, 1.5e-6},
        {"2p", 0, true, 2e-12},
        {"2ps", 0, true, 2e-12},
        {"7n", 0, true, 7e-9},
        {"3s", 1e-9, true, 3},
        {"1 0 0ns", 0, true, 100e-9},
        {"+1.5us", 42, false, 42},
        {"-", 42, false, 42},
        {"", 42, false, 42},
        {" ", 42, false, 42},
        {"ns", 42, false, 42},
        {".", 42, false, 42},
        {"1..5ns", 42, false, 42},
        {"--1ns", 42, false, 42},
    };
    for (const auto& c : cases) {
        double seconds = c.current;
        // seconds goes in as the current value and comes out as the result, so a fresh copy is
        // needed for each case.
        EXPECT_EQ(isValidTimeString(QString::fromUtf8(c.text), seconds), c.ok) << c.text;
        EXPECT_DOUBLE_EQ(seconds, c.result) << c.text;
    }
}

// A number with an exponent is in seconds unless a unit follows; without
// one, nothing changes ("1e" and "1e+" are a number with an unknown unit).
TEST_P(TimeText, ParseTimeExponent)
{
    // With a complete exponent the current value's unit is ignored, even before an unknown unit:
    // "2e-9x" at 1e-3 is 2e-9, not 2e-12. In "1e" the letter counts as an unknown unit instead, so
    // the current 1e-3 makes it 1 ms.
    const ParseCase cases[] = {
        {"2e-9", 0, true, 2e-9},
        {"2e-9", 1e-3, true, 2e-9}, // not the current value's unit
        {"2e-9s", 0, true, 2e-9},
        {"1.5e-6", 0, true, 1.5e-6},
        {"3e0ms", 0, true, 3e-3},
        {"1E+2ns", 0, true, 100e-9},
        {"-4e-12", 0, true, -4e-12},
        {"2 e -9", 0, true, 2e-9},
        {"2e-9x", 1e-3, true, 2e-9},
        {"1e", 1e-3, true, 1e-3},
        {"1e+", 0, true, 1},
        {"1e-", 1e-9, true, 1e-9},
        {"e9", 42, false, 42},
        {"1e999", 42, false, 42},
        {"1e-9e-9", 0, true, 1e-9}, // an unknown unit after the exponent
    };
    for (const auto& c : cases) {
        double seconds = c.current;
        EXPECT_EQ(isValidTimeString(QString::fromUtf8(c.text), seconds), c.ok) << c.text;
        EXPECT_DOUBLE_EQ(seconds, c.result) << c.text;
    }
}

TEST_P(TimeText, ParseLongTime)
{
    // Unknown units fall back to the current value's unit, as bare numbers do: "4 weeks" at 3600
    // is 4 hours, 14400 s. Signs are refused here, minus included, unlike in the short time
    // parser.
    const ParseCase cases[] = {
        {"2h", 0, true, 7200},
        {"1.5 day", 0, true, 1.5 * 86400},
        {"3m", 0, true, 180}, // minutes here
        {"3 MINS", 0, true, 180},
        {"10secs", 1e6, true, 10},
        {"2hours", 0, true, 7200},
        {"4", 0, true, 4},
        {"4", 90, true, 240},
        {"4", 7200, true, 4 * 3600},
        {"4", 86400, true, 4 * 86400},
        {"4", -86400, true, 4}, // the default unit follows the signed value
        {"4 weeks", 3600, true, 4 * 3600},
        {"-5 s", 42, false, 42},
        {"+5 s", 42, false, 42},
        {"", 42, false, 42},
        {"d", 42, false, 42},
        {"1.2.3h", 42, false, 42},
    };
    for (const auto& c : cases) {
        double seconds = c.current;
        EXPECT_EQ(isValidLongTimeString(QString::fromUtf8(c.text), seconds), c.ok) << c.text;
        EXPECT_DOUBLE_EQ(seconds, c.result) << c.text;
    }
}

} // namespace
