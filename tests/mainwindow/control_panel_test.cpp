// The side panels' frame: a title strip of fixed height in the accent
// colour, the title clipped and not elided, the panel scrolling below it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "color_prefs.h"
#include "control_panel.h"

namespace {

QImage Grab(QWidget& w)
{
    return w.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

TEST(ControlPanelFrame, StripHeightIsFixedAndTheAccentIsReadAtEveryPaint)
{
    auto* tall = new QWidget;
    tall->setMinimumHeight(2000);
    ControlPanel frame("Stimulus", tall);
    frame.resize(240, 300);
    frame.show();
    QApplication::processEvents();

    const int strip = static_cast<int>(1.6 * QFontMetrics(QFont()).height());
    EXPECT_EQ(frame.titleBar()->height(), strip);
    frame.resize(400, 600);
    QApplication::processEvents();
    EXPECT_EQ(frame.titleBar()->height(), strip);
    EXPECT_EQ(frame.titleBar()->width(), 400);

    // The scroll bar is below the strip, the strip stays visible.
    QScrollBar* bar = frame.scrollArea()->verticalScrollBar();
    EXPECT_TRUE(bar->isVisible());
    EXPECT_GE(bar->mapTo(&frame, QPoint(0, 0)).y(), strip);

    const QColor before = ColorPrefs::Get()->accent;
    const QColor first = Grab(*frame.titleBar()).pixelColor(2, 2);
    EXPECT_EQ(first, before);
    ColorPrefs::Get()->accent = QColor(10, 200, 30);
    EXPECT_EQ(Grab(*frame.titleBar()).pixelColor(2, 2), QColor(10, 200, 30));
    ColorPrefs::Get()->accent = before;
}

TEST(ControlPanelFrame, AScrollingPanelKeepsItsMinimumWidth)
{
    // A panel as wide as its longest text and much taller than the frame.
    auto* panel = new QWidget;
    auto* rows = new QVBoxLayout(panel);
    auto* wide = new QLabel("No File Loaded No File Loaded");
    rows->addWidget(wide);
    for (int i = 0; i < 60; ++i)
        rows->addWidget(new QLabel(QString("Row %1").arg(i)));
    ControlPanel frame("Fixtures", panel);
    frame.resize(frame.minimumSizeHint().width(), 300);
    frame.show();
    QApplication::processEvents();

    EXPECT_TRUE(frame.scrollArea()->verticalScrollBar()->isVisible());
    EXPECT_FALSE(frame.scrollArea()->horizontalScrollBar()->isVisible());
    EXPECT_GE(frame.scrollArea()->viewport()->width(), panel->minimumSizeHint().width());
    EXPECT_GE(wide->width(), wide->minimumSizeHint().width());
}

// White text pixels in a column range of the strip.
int WhiteIn(const QImage& img, int x0, int x1)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = x0; x < x1; ++x)
            n += img.pixelColor(x, y).lightness() > 200 ? 1 : 0;
    return n;
}

TEST(ControlPanelFrame, LongTitleIsClippedNotElided)
{
    ColorPrefs::Get()->accent = QColor(20, 20, 120);
    const QString title = QString("Calibration ").repeated(6);
    TitleBar strip(title);
    strip.resize(120, strip.sizeHint().height());
    const QImage img = Grab(strip);
    // Text from the 10-pixel indent to the very edge; nothing before it.
    EXPECT_EQ(WhiteIn(img, 0, 9), 0);
    EXPECT_GT(WhiteIn(img, 110, 120), 0);
    // An elided title would end in "..." whose dots sit on the baseline only;
    // the clipped one shows full letters at the edge: compare with the same
    // title drawn wide, cut at the same column.
    TitleBar wide(title);
    wide.resize(2000, strip.height());
    const QImage whole = Grab(wide).copy(0, 0, 120, strip.height());
    EXPECT_EQ(img, whole);
}

} // namespace
