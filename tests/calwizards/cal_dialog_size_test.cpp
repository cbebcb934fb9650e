#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>

#include "vna_cal_util_gui.h"

namespace {

TEST(CalUtil, DefaultDialogSizeIsFortyWideAndOneLineHigh)
{
    for (int points : {8, 11, 24}) {
        QFont font;
        font.setPointSize(points);
        const QFontMetrics metrics(font);
        const QSize size = CalUtil::GetDefaultCalDlgSize(font);
        EXPECT_EQ(size.width(), 40 * metrics.horizontalAdvance(QStringLiteral("w"))) << points;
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
