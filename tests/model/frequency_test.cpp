/*
 * Checks how a frequency in hertz becomes text and how text becomes a frequency again. The long
 * form, the short form and the parser run as parameterised tests, once for each number locale the
 * macro below supplies, against the same fixed strings, so a result that followed the locale would
 * fail. Set and the unit queries use no locale text and run once as a plain test. Parsing works on
 * an existing value: it lends its unit to bare numbers and must survive a failed parse.
 */
#include "frequency.h"
#include "number_locale.h"

#include <gtest/gtest.h>

namespace {

class FrequencyText : public NumberLocaleTest {};
TB_INSTANTIATE_NUMBER_LOCALES(FrequencyText);

TEST_P(FrequencyText, LongFormPicksUnitBeforeRounding)
{
    const struct {
        double hz;
        const char* text;
    } cases[] = {
        {1.5e9, "1.500000 GHz"},
        {-2500, "-2.500000 kHz"},
        {0, "0.000000 Hz"},
        {-0.0, "0.000000 Hz"},
        {999.9999999, "1000.000000 Hz"},
        {1e3, "1.000000 kHz"},
        {1e6, "1.000000 MHz"},
        {999999, "999.999000 kHz"},
        {1e9, "1.000000 GHz"},
        {40e9, "40.000000 GHz"},
        {-123.4567891, "-123.456789 Hz"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Frequency(c.hz).GetFreqString(), QLatin1String(c.text)) << c.hz;
}

// Below a million the number keeps three significant digits and the suffix gives way to it:
// "5.00Hz", "15.0H", "150H". Mega is the largest unit here, so 40e9 becomes "40000.00M". Zero has
// its own text with a space.
TEST_P(FrequencyText, ShortForm)
{
    const struct {
        double hz;
        const char* text;
    } cases[] = {
        {1500000, "1.50M"}, {250000, "250k"},   {-250000, "-250k"}, {12500, "12.5k"},
        {1000, "1.00k"},    {150, "150H"},      {15, "15.0H"},      {5, "5.00Hz"},
        {0, "0 Hz"},        {-0.0, "0 Hz"},     {-5, "-5.00Hz"},    {40e9, "40000.00M"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(getShortFrequencyString(c.hz), QLatin1String(c.text)) << c.hz;
}

TEST_P(FrequencyText, Parse)
{
    const struct {
        const char* text;
        // The value held before parsing. It lends its unit by magnitude, without its sign: "2"
        // over -3e6 gives 2e6.
        double current;
        bool ok;
        double result; // the current value when parsing fails
    } cases[] = {
        {"1.5 GHz", 0, true, 1.5e9},
        {"1.5G", 0, true, 1.5e9},
        {"1.5gh", 0, true, 1.5e9},
        {"1500 M", 0, true, 1.5e9},
        {"5m", 0, true, 5e6}, // mega, never milli
        {"5 kHz", 0, true, 5e3},
        {"5KHZ", 0, true, 5e3},
        {"7h", 1e9, true, 7},
        {"-5k", 0, true, -5000},
        {"+5k", 0, true, 5000},
        {"-+5k", 0, true, -5000},
        {"100", 2.4e9, true, 100e9}, // bare number: unit of the current value
        {"2", 1.5e9, true, 2e9},
        {"2", 0, true, 2},
        {"2", -3e6, true, 2e6},
        {"5 xyz", 3e6, true, 5e6}, // unknown suffix: unit of the current value
        {"-5xyz", 3e6, true, -5e6},
        {"1e3", 0, true, 1}, // no exponents: "e3" is an unknown suffix
        {"1 0 k", 0, true, 10e3},
        {".5k", 0, true, 500},
        {"1.k", 0, true, 1000},
        {"1.5\tGHz", 7e6, true, 1.5e6}, // a tab is not removed: unknown suffix
        {"+-5k", 42, false, 42},
        {"-", 42, false, 42},
        {"", 42, false, 42},
        {"   ", 42, false, 42},
        {"k", 42, false, 42},
        {"1.2.3M", 42, false, 42},
        {".", 42, false, 42},
        {"\t5k", 42, false, 42},
        {"--5k", 42, false, 42},
    };
    for (const auto& c : cases) {
        // Built anew for each row, because a successful parse overwrites it and would change the
        // unit the next row inherits.
        Frequency f(c.current);
        EXPECT_EQ(Frequency::IsValidFreqString(QString::fromUtf8(c.text), f), c.ok) << c.text;
        // Checked for failing rows too, where the value must still be the current one.
        EXPECT_EQ(f.GetHz(), c.result) << c.text;
    }
}

// Both inputs go to the same object, so the second check also relies on the first failure having
// left 42 in place.
TEST_P(FrequencyText, ParseNonAsciiDigits)
{
    // Other decimal digits belong to the number part but do not convert.
    Frequency f(42);
    EXPECT_FALSE(Frequency::IsValidFreqString(QString::fromUtf8("\u0661\u0662k"), f));
    EXPECT_EQ(f.GetHz(), 42);
    // A number too long for a double does not convert either.
    EXPECT_FALSE(Frequency::IsValidFreqString(QString(400, QChar('9')), f));
    EXPECT_EQ(f.GetHz(), 42);
}

TEST(Frequency, SetAndUnits)
{
    const struct {
        double value;
        Frequency::Hertz unit;
        double hz;
        Frequency::Hertz shown;
        const char* unitText;
    } cases[] = {
        {2.5, Frequency::KILOHERTZ, 2500, Frequency::KILOHERTZ, "kHz"},
        {3, Frequency::HERTZ, 3, Frequency::HERTZ, "Hz"},
        {999.5, Frequency::HERTZ, 999.5, Frequency::HERTZ, "Hz"},
        {1.5, Frequency::MEGAHERTZ, 1.5e6, Frequency::MEGAHERTZ, "MHz"},
        {-1.5, Frequency::MEGAHERTZ, -1.5e6, Frequency::MEGAHERTZ, "MHz"},
        {1, Frequency::GIGAHERTZ, 1e9, Frequency::GIGAHERTZ, "GHz"},
        {1000, Frequency::GIGAHERTZ, 1e12, Frequency::GIGAHERTZ, "GHz"},
    };
    for (const auto& c : cases) {
        // Starts at 7, a value no row expects, so a Set that did nothing would show.
        Frequency f(7);
        f.Set(c.value, c.unit);
        EXPECT_EQ(f.GetHz(), c.hz);
        EXPECT_EQ(f.GetUnits(), c.shown);
        EXPECT_EQ(f.GetUnitString(), QLatin1String(c.unitText));
    }

    Frequency f(7);
    // The cast forces in the unit value 4. Set must ignore the whole call and keep 7, not store 5
    // with some other scale.
    f.Set(5, static_cast<Frequency::Hertz>(4));
    EXPECT_EQ(f.GetHz(), 7);
}

} // namespace
