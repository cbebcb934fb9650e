#include <gtest/gtest.h>

#include <cstdlib>

#include <QFont>
#include <QFontMetrics>
#include <QString>

#include "vna_cal_util_gui.h"

namespace {

TEST(CalDialogSize, DefaultDialogSizeIsFortyWideAndOneLineHigh)
{
    for (int points : {8, 11, 24}) {
        QFont font;
        font.setPointSize(points);
        const QFontMetrics metrics(font);
        const QSize size = CalUtil::GetDefaultCalDlgSize(font);
        // Forty whole-pixel "w" advances: a multiple of 40 within half a pixel
        // per character of the same line laid out as text (whose advances
        // keep their fractions).
        const int line = metrics.horizontalAdvance(QString(40, QLatin1Char('w')));
        EXPECT_EQ(size.width() % 40, 0) << points;
        EXPECT_LE(std::abs(size.width() - line), 20) << points << ": " << line;
        EXPECT_EQ(size.height(), metrics.ascent() + metrics.descent()) << points;
        EXPECT_GT(size.width(), 0) << points;
    }
    QFont small;
    small.setPointSize(8);
    QFont large;
    large.setPointSize(24);
    EXPECT_GT(CalUtil::GetDefaultCalDlgSize(large).width(), CalUtil::GetDefaultCalDlgSize(small).width());
    EXPECT_GT(CalUtil::GetDefaultCalDlgSize(large).height(), CalUtil::GetDefaultCalDlgSize(small).height());
}

} // namespace
