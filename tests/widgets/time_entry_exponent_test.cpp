#include "entry_widgets.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <limits>

namespace {

// The time field reads a number with an exponent as seconds; text without
// one reads as before, in the unit of the value shown.
TEST(KVTimeLineEditExponent, TypedValues)
{
    const struct {
        double start;
        const char* typed;
        double emitted;
        const char* text;
    } cases[] = {
        {1e-3, "2e-9", 2e-9, "2.000 ns"},  {0, "2e-9s", 2e-9, "2.000 ns"},     {0, "1.5e-6", 1.5e-6, "1.500 us"},
        {0, "3e0ms", 3e-3, "3.000 ms"},    {1e-3, "-4E-12", -4e-12, "-4.000 ps"}, {3e-9, "5", 5e-9, "5.000 ns"},
        {1e-3, "2", 2e-3, "2.000 ms"},
    };
    const double big = std::numeric_limits<double>::max();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        KVTimeLineEdit e;
        e.SetRange(-big, big);
        e.SetTime(c.start);
        QSignalSpy spy(&e, &KVTimeLineEdit::editUpdated);
        e.selectAll();
        QTest::keyClicks(&e, QString::fromLatin1(c.typed));
        QTest::keyClick(&e, Qt::Key_Return);
        ASSERT_EQ(spy.count(), 1);
        EXPECT_DOUBLE_EQ(spy.at(0).at(0).toDouble(), c.emitted);
        EXPECT_EQ(e.text(), QLatin1String(c.text));
    }
}

} // namespace
