/*
 * Drives the entry fields for integers, doubles, frequencies, times and text by simulated keys,
 * then compares the text shown, the value held and the signals sent. The table tests set range and
 * start value first and attach the spy afterwards, so what it counts comes from the typed edit.
 * The numeric fields are expected to keep silent when set by code, to signal a typed value that
 * differs from the held one, and to signal a step even when a limit stops it. The closing tests
 * call the frequency text functions directly, without a widget.
 */
#include "entry_widgets.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <climits>
#include <cmath>
#include <optional>

namespace {

// Replaces the field's text by typing (so a validator sees every key), then Return.
void TypeAndReturn(QLineEdit* edit, const QString& text)
{
    // With the old text selected, the first accepted key replaces it. If the validator refuses the
    // keys, as for "abc" in an integer field, the old text stays.
    edit->selectAll();
    // An empty string has no keys to send, so Backspace removes the selection instead.
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Backspace);
    else
        QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
}

// ---------------------------------------------------------------- int

TEST(KVIntLineEditTest, StartsAtZeroLeftAligned)
{
    KVIntLineEdit e;
    EXPECT_EQ(e.text(), QStringLiteral("0"));
    EXPECT_EQ(e.GetInt(), 0);
    EXPECT_TRUE(e.alignment() & Qt::AlignLeft);
    EXPECT_NE(e.validator(), nullptr);
}

TEST(KVIntLineEditTest, TypedValues)
{
    // An empty emitted means that no signal may come. Text and value are separate columns because
    // they can part: after a blank or lone minus the field shows that text while the value stays
    // 7. In the fourth row 150 differs from the held 100, so the edit counts as a change and sends
    // 100 after the clamp, although the value ends where it began.
    const struct {
        int min, max, start;
        const char* typed;
        std::optional<int> emitted;
        const char* text;
        int value;
    } cases[] = {
        {INT_MIN, INT_MAX, 0, "42", 42, "42", 42},
        {INT_MIN, INT_MAX, 42, "42", std::nullopt, "42", 42},
        {INT_MIN, INT_MAX, 42, "-17", -17, "-17", -17},
        {0, 100, 100, "150", 100, "100", 100}, // compared before the clamp
        {0, 100, 50, "-5", 0, "0", 0},
        {INT_MIN, INT_MAX, 0, "2147483647", INT_MAX, "2147483647", INT_MAX},
        {INT_MIN, INT_MAX, 0, "-2147483648", INT_MIN, "-2147483648", INT_MIN},
        {INT_MIN, INT_MAX, 7, "abc", std::nullopt, "7", 7}, // the validator refuses the keys
        {INT_MIN, INT_MAX, 7, "", std::nullopt, "", 7},     // blank: the edit does not finish
        {INT_MIN, INT_MAX, 7, "-", std::nullopt, "-", 7},
    };
    for (const auto& c : cases) {
        KVIntLineEdit e;
        // The range goes in before the start value, since the setter clamps to the range in force
        // at that moment.
        e.SetRange(c.min, c.max);
        e.SetInt(c.start);
        QSignalSpy spy(&e, &KVIntLineEdit::valueChanged);
        TypeAndReturn(&e, QString::fromLatin1(c.typed));
        if (c.emitted) {
            // ASSERT, because the next line reads the first signal and must not run when there is
            // none.
            ASSERT_EQ(spy.count(), 1) << c.typed;
            EXPECT_EQ(spy.at(0).at(0).toInt(), *c.emitted) << c.typed;
        } else {
            EXPECT_EQ(spy.count(), 0) << c.typed;
        }
        EXPECT_EQ(e.text(), QLatin1String(c.text)) << c.typed;
        EXPECT_EQ(e.GetInt(), c.value) << c.typed;
    }
}

TEST(KVIntLineEditTest, SettersClampSilentlyAndRangeReclamps)
{
    KVIntLineEdit e;
    QSignalSpy spy(&e, &KVIntLineEdit::valueChanged);
    e.SetRange(0, 100);
    e.SetInt(500);
    EXPECT_EQ(e.text(), QStringLiteral("100"));
    // In the integer field a new range acts on the held value at once: 100 becomes 10 without
    // another SetInt. The double and frequency fields keep theirs until the next set.
    e.SetRange(0, 10);
    EXPECT_EQ(e.text(), QStringLiteral("10"));
    EXPECT_EQ(e.GetInt(), 10);
    e.SetInt(-3);
    EXPECT_EQ(e.GetInt(), 0);
    EXPECT_EQ(spy.count(), 0);
}

TEST(KVIntLineEditTest, SteppingClampsSaturatesAndStillEmits)
{
    KVIntLineEdit e;
    QSignalSpy spy(&e, &KVIntLineEdit::valueChanged);
    e.SetRange(0, 10);
    e.SetInt(9);
    // The arrow keys do nothing until SetIncrement switches stepping on.
    QTest::keyClick(&e, Qt::Key_Up); // stepping off
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(e.GetInt(), 9);

    // From 9 in steps of 3 within 0 to 10: 12 is cut to 10, a second Up stays at 10, then 7, 4, 1,
    // and -2 is cut to 0, where the last Down stays. The two presses that change nothing must
    // signal too, which makes seven signals.
    e.SetIncrement(true, 3);
    const struct {
        Qt::Key key;
        int value;
    } keys[] = {{Qt::Key_Up, 10}, {Qt::Key_Up, 10}, {Qt::Key_Down, 7}, {Qt::Key_Down, 4}, {Qt::Key_Down, 1},
                {Qt::Key_Down, 0}, {Qt::Key_Down, 0}};
    for (const auto& k : keys)
        QTest::keyClick(&e, k.key);
    ASSERT_EQ(spy.count(), int(std::size(keys)));
    for (int i = 0; i < spy.count(); ++i)
        EXPECT_EQ(spy.at(i).at(0).toInt(), keys[i].value) << i;
    EXPECT_EQ(e.text(), QStringLiteral("0"));

    // No range is set here, so the default one must reach both ends of int. A step past an end has
    // to stop there and not wrap round: INT_MAX - 1 plus 5 gives INT_MAX.
    KVIntLineEdit wide;
    wide.SetIncrement(true, 5);
    wide.SetInt(INT_MAX - 1);
    wide.Increment();
    EXPECT_EQ(wide.GetInt(), INT_MAX);
    wide.SetInt(INT_MIN + 1);
    wide.Decrement();
    EXPECT_EQ(wide.GetInt(), INT_MIN);
    // INT_MIN has no positive counterpart in int, so negating the step would overflow. 0 minus
    // INT_MIN is 2147483648, which is cut to INT_MAX; INT_MAX plus INT_MIN is then exactly -1.
    wide.SetIncrement(true, INT_MIN);
    wide.SetInt(0);
    wide.Decrement();
    EXPECT_EQ(wide.GetInt(), INT_MAX);
    wide.Increment();
    EXPECT_EQ(wide.GetInt(), -1);
}

TEST(KVIntLineEditTest, ClickSelectsAll)
{
    KVIntLineEdit e;
    e.SetInt(12345);
    // Clears any selection first, so that the one found below comes from the click.
    e.deselect();
    QTest::mouseClick(&e, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    EXPECT_EQ(e.selectedText(), QStringLiteral("12345"));
}

// ---------------------------------------------------------------- double

TEST(KVDoubleLineEditTest, TypedValues)
{
    const double big = std::numeric_limits<double>::max();
    // The comparison is by value, not by shown text: 2.5000001 over 2.5 is a change although both
    // read 2.500, while "2.500" over 2.5 is none. Unlike the integer field, a blank or unreadable
    // entry puts the old text back. The same goes for nan, inf and 1e400, which is too large for a
    // double.
    const struct {
        double min, max, start;
        const char* typed;
        std::optional<double> emitted;
        const char* text;
    } cases[] = {
        {-big, big, 1.0, "2.5", 2.5, "2.500"},
        {-big, big, 2.5, "2.500", std::nullopt, "2.500"},
        {-big, big, 2.5, "2.5000001", 2.5000001, "2.500"},
        {-big, big, 1.0, "abc", std::nullopt, "1.000"},
        {-big, big, 1.0, "", std::nullopt, "1.000"},
        {-big, big, 1.0, "1,5", std::nullopt, "1.000"},
        {-big, big, 1.0, "-3e2", -300.0, "-300.000"},
        {0.0, 10.0, 5.0, "20", 10.0, "10.000"},
        {0.0, 10.0, 5.0, "-1", 0.0, "0.000"},
        {-big, big, 1.0, "nan", std::nullopt, "1.000"},
        {-big, big, 1.0, "NaN", std::nullopt, "1.000"},
        {-big, big, 1.0, "inf", std::nullopt, "1.000"},
        {-big, big, 1.0, "-inf", std::nullopt, "1.000"},
        {-big, big, 1.0, "1e400", std::nullopt, "1.000"},
    };
    for (const auto& c : cases) {
        KVDoubleLineEdit e;
        e.SetRange(c.min, c.max);
        e.SetDouble(c.start);
        QSignalSpy spy(&e, &KVDoubleLineEdit::editUpdated);
        TypeAndReturn(&e, QString::fromLatin1(c.typed));
        if (c.emitted) {
            ASSERT_EQ(spy.count(), 1) << c.typed;
            // Exact equality is meant: the typed digits must give the same double as the literal
            // in the table, not the value rounded to three decimals.
            EXPECT_EQ(spy.at(0).at(0).toDouble(), *c.emitted) << c.typed;
            EXPECT_EQ(e.GetDouble(), *c.emitted) << c.typed;
        } else {
            EXPECT_EQ(spy.count(), 0) << c.typed;
            EXPECT_EQ(e.GetDouble(), c.start) << c.typed;
        }
        EXPECT_EQ(e.text(), QLatin1String(c.text)) << c.typed;
        EXPECT_TRUE(std::isfinite(e.GetDouble()));
    }
}

TEST(KVDoubleLineEditTest, PrecisionAndRangeApplyFromTheNextSet)
{
    KVDoubleLineEdit e;
    EXPECT_TRUE(e.text().isEmpty());
    EXPECT_TRUE(e.alignment() & Qt::AlignRight);
    QSignalSpy spy(&e, &KVDoubleLineEdit::editUpdated);
    e.SetDouble(2);
    EXPECT_EQ(e.text(), QStringLiteral("2.000"));
    // The precision is stored and leaves the shown text alone; the next SetDouble writes 2.0 in
    // place of 2.000.
    e.SetPrecision(1);
    EXPECT_EQ(e.text(), QStringLiteral("2.000"));
    e.SetDouble(2);
    EXPECT_EQ(e.text(), QStringLiteral("2.0"));
    e.SetDouble(50);
    // The range is stored in the same way. The held 50 stays outside 0 to 10 until SetDouble runs
    // again and cuts it to 10.
    e.SetRange(0, 10);
    EXPECT_EQ(e.GetDouble(), 50.0);
    EXPECT_EQ(e.text(), QStringLiteral("50.0"));
    e.SetDouble(50);
    EXPECT_EQ(e.GetDouble(), 10.0);
    EXPECT_EQ(spy.count(), 0);
}

TEST(KVDoubleLineEditTest, Stepping)
{
    KVDoubleLineEdit e;
    QSignalSpy spy(&e, &KVDoubleLineEdit::editUpdated);
    e.SetRange(-1, 1);
    e.SetDouble(0.75);
    QTest::keyClick(&e, Qt::Key_Down);
    EXPECT_EQ(spy.count(), 0);
    // From 0.75, Up gives 1.25, cut to 1; Up again stays at 1 and still signals; Down gives 0.5.
    // These numbers are exact in binary, so they can be compared for equality.
    e.SetIncrement(true, 0.5);
    QTest::keyClick(&e, Qt::Key_Up);
    QTest::keyClick(&e, Qt::Key_Up);
    QTest::keyClick(&e, Qt::Key_Down);
    ASSERT_EQ(spy.count(), 3);
    EXPECT_EQ(spy.at(0).at(0).toDouble(), 1.0);
    EXPECT_EQ(spy.at(1).at(0).toDouble(), 1.0);
    EXPECT_EQ(spy.at(2).at(0).toDouble(), 0.5);
    EXPECT_EQ(e.text(), QStringLiteral("0.500"));
}

TEST(KVDoubleUnitLineEditTest, LabelAndForwarding)
{
    KVDoubleUnitLineEdit e(QStringLiteral("dB"));
    // The label puts one space on each side of the unit it is given.
    EXPECT_EQ(e.UnitsLabel()->text(), QStringLiteral(" dB "));
    EXPECT_EQ(e.UnitsLabel()->alignment(), Qt::AlignHCenter | Qt::AlignVCenter);
    EXPECT_EQ(e.LineEdit()->objectName(), QStringLiteral("KV_LineEntry"));
    e.SetUnitsLabel(QStringLiteral("ms"));
    EXPECT_EQ(e.UnitsLabel()->text(), QStringLiteral(" ms "));

    // The spy listens to the outer widget while the keys go to the inner field, so a signal
    // counted here has been passed on. Setting 20 is silent and gives 10, typing 3.25 signals, inf
    // is dropped, and Up signals 4.25: two signals in all.
    QSignalSpy spy(&e, &KVDoubleUnitLineEdit::editUpdated);
    e.SetRange(0, 10);
    e.SetPrecision(2);
    e.SetDouble(20);
    EXPECT_EQ(e.GetDouble(), 10.0);
    EXPECT_EQ(e.LineEdit()->text(), QStringLiteral("10.00"));
    TypeAndReturn(e.LineEdit(), QStringLiteral("3.25"));
    TypeAndReturn(e.LineEdit(), QStringLiteral("inf"));
    e.SetIncrement(true, 1);
    QTest::keyClick(e.LineEdit(), Qt::Key_Up);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(0).at(0).toDouble(), 3.25);
    EXPECT_EQ(spy.at(1).at(0).toDouble(), 4.25);
    EXPECT_EQ(e.GetDouble(), 4.25);
}

// ---------------------------------------------------------------- frequency

TEST(KVFrequencyLineEditTest, TypedValues)
{
    const double big = std::numeric_limits<double>::max();
    // A bare number takes the unit of the held value: 2.5 means 2.5 MHz over 1 MHz but 2.5 Hz over
    // 500 Hz. A typed unit overrides that, and a single m stands for MHz here, while in the time
    // field it stands for ms. With sameTrigger set, retyping the held value signals as well, but
    // unreadable text still does not. Clamping comes after the unit: "10" over 2 GHz is 10 GHz,
    // cut to 6 GHz.
    const struct {
        double min, max, start;
        bool sameTrigger;
        const char* typed;
        std::optional<double> emitted;
        const char* text;
    } cases[] = {
        {-big, big, 1e6, false, "2.5", 2.5e6, "2.500000 MHz"},
        {-big, big, 500, false, "2.5", 2.5, "2.500000 Hz"},
        {-big, big, 0, false, "1.5 GHz", 1.5e9, "1.500000 GHz"},
        {-big, big, 0, false, "5m", 5e6, "5.000000 MHz"},
        {-big, big, 3e6, false, "5xyz", 5e6, "5.000000 MHz"},
        {-big, big, 0, false, "-5k", -5e3, "-5.000000 kHz"},
        {-big, big, 1e6, false, "1 MHz", std::nullopt, "1.000000 MHz"},
        {-big, big, 1e6, true, "1 MHz", 1e6, "1.000000 MHz"},
        {-big, big, 1e6, true, "abc", std::nullopt, "1.000000 MHz"},
        {-big, big, 1e6, false, "abc", std::nullopt, "1.000000 MHz"},
        {-big, big, 1e6, false, "", std::nullopt, "1.000000 MHz"},
        {-big, big, 1e6, false, "nan", std::nullopt, "1.000000 MHz"},
        {-big, big, 1e6, false, "1.2.3M", std::nullopt, "1.000000 MHz"},
        {1e6, 6e9, 2e9, false, "10 GHz", 6e9, "6.000000 GHz"},
        {1e6, 6e9, 2e9, false, "10", 6e9, "6.000000 GHz"},
        {1e6, 6e9, 6e9, false, "10 GHz", 6e9, "6.000000 GHz"}, // differs before the clamp
        {1e6, 6e9, 2e9, false, "1 k", 1e6, "1.000000 MHz"},
    };
    for (const auto& c : cases) {
        KVFrequencyLineEdit e;
        e.SetRange(c.min, c.max);
        e.SetSameValueTrigger(c.sameTrigger);
        e.SetFrequency(c.start);
        QSignalSpy spy(&e, &KVFrequencyLineEdit::editUpdated);
        TypeAndReturn(&e, QString::fromLatin1(c.typed));
        if (c.emitted) {
            ASSERT_EQ(spy.count(), 1) << c.typed;
            EXPECT_EQ(spy.at(0).at(0).value<Frequency>().GetHz(), *c.emitted) << c.typed;
            EXPECT_EQ(e.GetFrequency().GetHz(), *c.emitted) << c.typed;
        } else {
            EXPECT_EQ(spy.count(), 0) << c.typed;
            EXPECT_EQ(e.GetFrequency().GetHz(), c.start) << c.typed;
        }
        EXPECT_EQ(e.text(), QLatin1String(c.text)) << c.typed;
    }
}

TEST(KVFrequencyLineEditTest, InitialTextAndSilentClampingSetter)
{
    KVFrequencyLineEdit e;
    EXPECT_EQ(e.text(), QStringLiteral("0.000000 Hz"));
    EXPECT_TRUE(e.alignment() & Qt::AlignRight);
    QSignalSpy spy(&e, &KVFrequencyLineEdit::editUpdated);
    e.SetRange(1e6, 6e9);
    EXPECT_EQ(e.GetFrequency().GetHz(), 0.0); // stored only
    // The negative value lies below the range, so the setter lifts it to 1 MHz, without a signal.
    e.SetFrequency(Frequency(-2.5e9));
    EXPECT_EQ(e.GetFrequency().GetHz(), 1e6);
    e.SetRange(-1e10, 1e10);
    e.SetFrequency(Frequency(-2.5e9));
    // The unit follows the size of the number without its sign, so a negative value reads in GHz
    // and not as a long figure in Hz.
    EXPECT_EQ(e.text(), QStringLiteral("-2.500000 GHz"));
    e.SetFrequency(Frequency(1000));
    EXPECT_EQ(e.text(), QStringLiteral("1.000000 kHz"));
    EXPECT_EQ(spy.count(), 0);
}

TEST(KVFrequencyLineEditTest, Stepping)
{
    KVFrequencyLineEdit e;
    QSignalSpy spy(&e, &KVFrequencyLineEdit::editUpdated);
    e.SetRange(0, 1e9);
    e.SetFrequency(Frequency(1e9));
    QTest::keyClick(&e, Qt::Key_Up);
    EXPECT_EQ(spy.count(), 0);
    // Up from the limit stays at 1e9 and signals, then four Downs of 3e8 give 7e8, 4e8, 1e8, and
    // -2e8 cut to 0.
    e.SetIncrement(true, 3e8);
    QTest::keyClick(&e, Qt::Key_Up);
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(&e, Qt::Key_Down);
    ASSERT_EQ(spy.count(), 5);
    const double expected[] = {1e9, 7e8, 4e8, 1e8, 0.0};
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(spy.at(i).at(0).value<Frequency>().GetHz(), expected[i], 1e-3) << i;
}

// A derived field whose own setter the base must call.
class RoundingFrequencyEdit : public KVFrequencyLineEdit {
public:
    using KVFrequencyLineEdit::KVFrequencyLineEdit;
    // Rounds to whole kHz before handing on to the base, so a value that bypassed this override
    // would show up as unrounded.
    void SetFrequency(Frequency f) override
    {
        ++calls;
        KVFrequencyLineEdit::SetFrequency(Frequency(std::round(f.GetHz() / 1e3) * 1e3));
    }
    // Counts the runs of the override, which tells a virtual call from a direct call to the base
    // setter.
    int calls = 0;
};

TEST(KVFrequencyLineEditTest, DerivedSetterIsTheOneCalled)
{
    RoundingFrequencyEdit e;
    QSignalSpy spy(&e, &KVFrequencyLineEdit::editUpdated);
    // 1.2345 kHz is 1234.5 Hz and rounds to 1000 Hz. The signal must carry that 1000, so it has to
    // be sent with the value held after the setter has run, not with the number parsed.
    TypeAndReturn(&e, QStringLiteral("1.2345 kHz"));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<Frequency>().GetHz(), 1000.0);
    EXPECT_EQ(e.calls, 1);
    // Unreadable text reaches the setter too, since putting the old value back goes through it;
    // hence the second call.
    TypeAndReturn(&e, QStringLiteral("junk"));
    EXPECT_EQ(e.calls, 2);
    // 1000 plus 600 is 1600 Hz, which the override rounds to 2000. A step thus makes one call to
    // the setter as well.
    e.SetIncrement(true, 600);
    QTest::keyClick(&e, Qt::Key_Up);
    EXPECT_EQ(e.calls, 3);
    EXPECT_EQ(e.GetFrequency().GetHz(), 2000.0);
}

// ---------------------------------------------------------------- time

TEST(KVTimeLineEditTest, TypedValues)
{
    const double big = std::numeric_limits<double>::max();
    // A bare 5 is read in the unit of the held value: ns over 3 ns, but seconds over 0. A leading
    // plus is refused here, although textToFreq accepts one. Retyping the held 1 ms sends nothing.
    const struct {
        double min, max, start;
        const char* typed;
        std::optional<double> emitted;
        const char* text;
    } cases[] = {
        {-big, big, 0, "5ns", 5e-9, "5.000 ns"},
        {-big, big, 3e-9, "5", 5e-9, "5.000 ns"},
        {-big, big, 0, "5", 5.0, "5.000 s"},
        {-big, big, 0, "5m", 5e-3, "5.000 ms"},
        {-big, big, 0, "-1.5us", -1.5e-6, "-1.500 us"},
        {-big, big, 1e-3, "+1.5us", std::nullopt, "1.000 ms"},
        {-big, big, 1e-3, "abc", std::nullopt, "1.000 ms"},
        {-big, big, 1e-3, "1 ms", std::nullopt, "1.000 ms"},
        {-big, big, 1e-3, "inf", std::nullopt, "1.000 ms"},
        {0, 1e-6, 0, "2 us", 1e-6, "1.000 us"},
    };
    for (const auto& c : cases) {
        KVTimeLineEdit e;
        e.SetRange(c.min, c.max);
        e.SetTime(c.start);
        QSignalSpy spy(&e, &KVTimeLineEdit::editUpdated);
        TypeAndReturn(&e, QString::fromLatin1(c.typed));
        if (c.emitted) {
            ASSERT_EQ(spy.count(), 1) << c.typed;
            // Compared with a tolerance of a few last bits, because scaling by a factor such as
            // 1e-9 need not give the same double as the literal.
            EXPECT_DOUBLE_EQ(spy.at(0).at(0).toDouble(), *c.emitted) << c.typed;
        } else {
            EXPECT_EQ(spy.count(), 0) << c.typed;
            EXPECT_EQ(e.GetTime(), c.start) << c.typed;
        }
        EXPECT_EQ(e.text(), QLatin1String(c.text)) << c.typed;
    }
}

TEST(KVTimeLineEditTest, SettersAndStepping)
{
    KVTimeLineEdit e;
    EXPECT_TRUE(e.text().isEmpty());
    QSignalSpy spy(&e, &KVTimeLineEdit::editUpdated);
    // Zero is written with one decimal even before the precision is lowered, while other values
    // show three by default, as in the table above.
    e.SetTime(0);
    EXPECT_EQ(e.text(), QStringLiteral("0.0 s"));
    e.SetPrecision(1);
    e.SetRange(-1e-9, 1e-9);
    // 5 ns is above the range just set and becomes 1 ns. Up from there stays at the limit but
    // signals, and Down then reaches 0.
    e.SetTime(5e-9);
    EXPECT_EQ(e.text(), QStringLiteral("1.0 ns"));
    EXPECT_EQ(spy.count(), 0);
    e.SetIncrement(true, 1e-9);
    QTest::keyClick(&e, Qt::Key_Up);
    QTest::keyClick(&e, Qt::Key_Down);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_DOUBLE_EQ(spy.at(0).at(0).toDouble(), 1e-9);
    EXPECT_DOUBLE_EQ(spy.at(1).at(0).toDouble(), 0.0);
}

TEST(KVTextLineEditTest, EmitsEveryFinishedEdit)
{
    KVTextLineEdit e(QStringLiteral("start"));
    QSignalSpy spy(&e, &KVTextLineEdit::editUpdated);
    // The same text is entered twice on purpose: this field does not compare with what it held, so
    // both edits signal.
    TypeAndReturn(&e, QStringLiteral("trace 1"));
    TypeAndReturn(&e, QStringLiteral("trace 1"));
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(1).at(0).toString(), QStringLiteral("trace 1"));
}

// ---------------------------------------------------------------- frequency text helpers

TEST(FrequencyTextHelpers, ToFreqString)
{
    // The unit is chosen before rounding to six decimals. 999.9999999 is below 1000 and stays in
    // Hz, although it then prints as 1000.000000 Hz.
    const struct {
        double hz;
        const char* text;
    } cases[] = {
        {0, "0.000000 Hz"},           {999.9999999, "1000.000000 Hz"}, {1e3, "1.000000 kHz"},
        {999999, "999.999000 kHz"},   {1e6, "1.000000 MHz"},           {1e9, "1.000000 GHz"},
        {-2.5e9, "-2.500000 GHz"},    {-1, "-1.000000 Hz"},            {40e9, "40.000000 GHz"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(toFreqString(c.hz), QLatin1String(c.text)) << c.hz;
}

TEST(FrequencyTextHelpers, ScaleForEdit)
{
    // Each threshold belongs to the larger unit, and GHz is the largest, so 5e10 still gives 1e9.
    // A negative frequency gives 1 whatever its size, unlike toFreqString, which looks at the
    // magnitude.
    const struct {
        double hz;
        double scale;
    } cases[] = {{0, 1}, {999, 1}, {1e3, 1e3}, {999999, 1e3}, {1e6, 1e6}, {1e9, 1e9}, {5e10, 1e9}, {-5e9, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(getFreqScaleForEdit(c.hz), c.scale) << c.hz;
}

TEST(FrequencyTextHelpers, TextToFreq)
{
    // The current value matters only for a number without a unit: "7" over 5e3 is 7 kHz, while
    // "1.5 M" is the same over 0 and 5e9. Units are read in either case and may be cut short, as
    // in "10 kh". Spaces, tabs and line breaks are skipped, an exponent is refused, and a failure
    // returns 0.
    const struct {
        const char* text;
        double current;
        double hz;
        bool ok;
    } cases[] = {
        {"1.5 M", 0, 1.5e6, true},     {"1.5 M", 5e9, 1.5e6, true},  {"7", 2e9, 7e9, true},
        {"7", 500, 7, true},           {"7", 5e3, 7e3, true},        {"3 xyz", 0, 0, false},
        {"2.5GHz", 0, 2.5e9, true},    {"2.5 ghz", 0, 2.5e9, true},  {"10 kh", 0, 1e4, true},
        {"10h", 0, 10, true},          {"-5k", 0, -5e3, true},       {"+5k", 0, 5e3, true},
        {".5g", 0, 0.5e9, true},       {"", 0, 0, false},            {"ghz", 0, 0, false},
        {"5 %", 0, 0, false},          {"1e9", 0, 0, false},         {"5 mhz", 0, 5e6, true},
        {"\t5\nk ", 0, 5e3, true},
    };
    for (const auto& c : cases) {
        // Starts as the opposite of the expected answer, so the check fails if the function leaves
        // the flag untouched.
        bool ok = !c.ok;
        EXPECT_EQ(textToFreq(QString::fromLatin1(c.text), c.current, ok), c.hz) << c.text;
        EXPECT_EQ(ok, c.ok) << c.text;
    }
}

} // namespace
