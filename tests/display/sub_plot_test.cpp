/*
 * Exercises KVSubPlot, the frame with a title bar around a VNAPlot: its geometry, mouse signals,
 * title, closing and painted pixels. Expected positions are computed from the default font's
 * height, and mouse events are mostly sent straight to the widget so that exact edge pixels can be
 * hit. Plots are built from tables held by the fixture, and the program style, a shared
 * preference, is set back to dark after each test. The closing tests process pending events before
 * they expect the frame to be gone.
 */
#include "kv_sub_plot.h"

#include "area_fixtures.h"
#include "display_env.h"
#include "kv_widgets.h"
#include "preferences.h"
#include "style_manager.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QMouseEvent>
#include <QSignalSpy>

#include <memory>

namespace {

// QTest moves a press at (0, 0) to the widget's centre: events are sent as they are.
void SendMouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button)
{
    // Qt reports the buttons held after the event: a press includes the button itself, and
    // releasing the only one leaves none.
    const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::NoButton;
    QMouseEvent e(type, at, w->mapTo(w->window(), at), w->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Computed from the current default font, so the expectations hold on machines with different
// fonts.
int TitleHeight()
{
    return QFontMetrics(QFont()).height() + 10;
}

class SubPlotTest : public ::testing::Test {
protected:
    void TearDown() override { Preferences::Get()->SetProgramStyle(KV_STYLE_DARK, true); }
    // A fixture member outlives the test body, so the tables are still there while local frames
    // and their plots are destroyed.
    PlotTables tables;
};

TEST_F(SubPlotTest, RegionsAndCloseButtonFollowTheFont)
{
    KVSubPlot sub(MakePlot(tables, 3), QStringLiteral("Plot 1"), true);
    sub.resize(300, 200);
    sub.show();
    const int h = TitleHeight();
    // A width of 299 covers columns 0 to 298, which leaves the last column of the 300-pixel frame
    // outside the title bar.
    EXPECT_EQ(sub.TitleBarRegion(), QRect(0, 0, 299, h));
    // A QRect built from two points includes both, so the plot spans columns 1 to 298 and rows h
    // to 198. One pixel stays free for the frame line on the left, right and bottom.
    EXPECT_EQ(sub.PlotRegion(), QRect(QPoint(1, h), QPoint(298, 198)));
    EXPECT_EQ(sub.plot->geometry(), sub.PlotRegion());
    EXPECT_TRUE(sub.plot->isVisible());
    EXPECT_EQ(sub.minimumSize(), QSize(100, 100));
    EXPECT_EQ(sub.id, 0); // the area sets it
    EXPECT_EQ(sub.plotNumber, 3);

    ASSERT_NE(sub.closeButton, nullptr);
    EXPECT_EQ(sub.closeButton->property("iconButtonType").toString(), "close");
    EXPECT_TRUE(sub.closeButton->text().isEmpty());
    // Both sizes are truncated. With h = 26 the button is 45 by 20 and sits at x = 299 - 45 - 5 =
    // 249, y = (26 - 20) / 2 = 3.
    EXPECT_EQ(sub.closeButton->size(), QSize(int(1.75 * h), int(0.8 * h)));
    EXPECT_EQ(sub.closeButton->pos(),
              QPoint(299 - sub.closeButton->width() - 5, (h - sub.closeButton->height()) / 2));

    // A frame can be built without a plot, and passing false leaves the close button pointer null.
    KVSubPlot fixed(nullptr, QStringLiteral("Plot 1"), false);
    EXPECT_EQ(fixed.closeButton, nullptr);
}

TEST_F(SubPlotTest, TitleFollowsRenumberingWhileIdStays)
{
    VNAPlot* plot = MakePlot(tables, 0);
    KVSubPlot sub(plot, QStringLiteral("Plot 1"), false);
    // Both frames are given the same title text, yet they must paint differently below. The title
    // therefore comes from the plot's number, counted from zero, and not from the constructor's
    // text.
    KVSubPlot four(MakePlot(tables, 4), QStringLiteral("Plot 1"), false);
    for (KVSubPlot* s : {&sub, &four}) {
        s->resize(300, 200);
        s->show();
    }
    const auto titleBar = [](KVSubPlot& s) { return s.grab(s.TitleBarRegion()).toImage(); };
    const QImage before = titleBar(sub);
    // Confirms that the images can tell the two titles apart; otherwise the equality at the end
    // would prove nothing.
    EXPECT_NE(before, titleBar(four));

    plot->SetPlotNumber(4);
    QApplication::processEvents();
    EXPECT_EQ(sub.plotNumber, 4);
    EXPECT_EQ(sub.id, 0);
    // Painted as the frame of a plot numbered 4 from the start ("Plot 5").
    EXPECT_EQ(titleBar(sub), titleBar(four));
}

TEST_F(SubPlotTest, TitleBarPressGrabsAndEveryReleaseReleases)
{
    KVSubPlot sub(nullptr, QStringLiteral("Plot 1"), false);
    sub.resize(300, 200);
    sub.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sub));
    QSignalSpy grabbed(&sub, &KVSubPlot::plotGrabbed);
    QSignalSpy released(&sub, &KVSubPlot::plotReleased);
    const int h = TitleHeight();
    // The points probe the corners of the title bar and the first pixels beyond it: column 298 and
    // row h - 1 still grab, column 299 and row h do not. Any of the three buttons works.
    const struct {
        QPoint at;
        Qt::MouseButton button;
        bool grabs;
    } cases[] = {
        {{0, 0}, Qt::LeftButton, true},
        {{298, 0}, Qt::RightButton, true},
        {{0, h - 1}, Qt::MiddleButton, true},
        {{298, h - 1}, Qt::LeftButton, true},
        {{150, h / 2}, Qt::LeftButton, true},
        {{299, 5}, Qt::LeftButton, false},
        {{150, h}, Qt::LeftButton, false},
        {{150, 150}, Qt::LeftButton, false},
    };
    int releases = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1,%2").arg(c.at.x()).arg(c.at.y()).toStdString());
        grabbed.clear();
        SendMouse(&sub, QEvent::MouseButtonPress, c.at, c.button);
        EXPECT_EQ(grabbed.size(), c.grabs ? 1 : 0);
        if (c.grabs && grabbed.size() == 1) {
            EXPECT_EQ(grabbed[0][0].value<KVSubPlot*>(), &sub);
            // The grab position is reported in global coordinates, not relative to the frame.
            EXPECT_EQ(grabbed[0][1].toPoint(), sub.mapToGlobal(c.at));
        }
        SendMouse(&sub, QEvent::MouseButtonRelease, c.at, c.button);
        // The release spy is never cleared, so the expected total grows by one per case, including
        // those whose press grabbed nothing.
        EXPECT_EQ(released.size(), ++releases);
    }
}

TEST_F(SubPlotTest, CloseButtonAnnouncesThePlotBeforeTheFrameGoes)
{
    VNAPlot* plot = MakePlot(tables, 6);
    // The test never deletes the frame: closing has to do that, and the QPointer turns null when
    // it happens.
    QPointer<KVSubPlot> sub = new KVSubPlot(plot, QStringLiteral("Plot 1"), true);
    sub->resize(300, 200);
    sub->show();
    QList<int> announced;
    bool frameAlive = false;
    // As the main window does: the announced plot is deleted at once.
    QObject::connect(plot, &VNAPlot::plotClosing, [&](int n) {
        announced << n;
        frameAlive = !sub.isNull();
        // The plot dies inside its own signal, so the frame must not rely on it once the closing
        // has been announced.
        delete plot;
    });
    QTest::mouseClick(sub->closeButton, Qt::LeftButton);
    EXPECT_EQ(announced, QList<int>({6}));
    EXPECT_TRUE(frameAlive);
    SettleEvents();
    EXPECT_TRUE(sub.isNull());
}

TEST_F(SubPlotTest, FrameWhosePlotIsGoneClosesCleanly)
{
    VNAPlot* plot = MakePlot(tables, 2);
    QPointer<KVSubPlot> sub = new KVSubPlot(plot, QStringLiteral("Plot 1"), true);
    sub->resize(300, 200);
    sub->show();
    delete plot;
    // The frame's plot pointer clears itself when the plot is destroyed, which is what lets the
    // resize and close below run without one.
    EXPECT_TRUE(sub->plot.isNull());
    sub->resize(320, 220); // resizing no longer touches the plot
    QTest::mouseClick(sub->closeButton, Qt::LeftButton);
    SettleEvents();
    EXPECT_TRUE(sub.isNull());
}

TEST_F(SubPlotTest, TitleBarAndFramePixels)
{
    EnsureStyleResources();
    // The dark style draws black lines on all four edges, the light style only on the top and
    // left.
    const struct {
        KVStyleSheet style;
        QColor top, bottom, text;
        bool rightAndBottomEdges;
    } cases[] = {
        {KV_STYLE_DARK, {57, 57, 57}, {90, 90, 90}, Qt::white, true},
        {KV_STYLE_LIGHT, {207, 214, 229}, {228, 235, 252}, Qt::black, false},
    };
    const int h = TitleHeight();
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.style));
        Preferences::Get()->SetProgramStyle(c.style, true);
        KVSubPlot sub(MakePlot(tables, 0), QStringLiteral("Plot 1"), false);
        sub.resize(300, 200);
        const QImage img = sub.grab().toImage();
        // Rows 1 and h - 1 need not lie exactly on the gradient's end colours, so each channel may
        // differ by up to 3.
        const auto near = [](QColor a, QColor b) {
            return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 &&
                   std::abs(a.blue() - b.blue()) <= 3;
        };
        // Row 0 is the frame's top edge: the gradient's ends show in rows 1 and h - 1.
        EXPECT_TRUE(near(img.pixelColor(150, 1), c.top)) << img.pixelColor(150, 1).name().toStdString();
        EXPECT_TRUE(near(img.pixelColor(150, h - 1), c.bottom)) << img.pixelColor(150, h - 1).name().toStdString();

        const int textWidth = QFontMetrics(QFont()).horizontalAdvance(QStringLiteral("Plot 1"));
        bool textColour = false;
        // The title starts at x = 10. In the light style both the text and the frame lines are
        // black, so the scan skips the top rows and the left edge to avoid mistaking a line for
        // text. One pixel of the exact colour is enough, since smoothed glyph edges are blends.
        for (int y = 2; y < h - 1 && !textColour; ++y)
            for (int x = 10; x <= 10 + textWidth && !textColour; ++x)
                textColour = img.pixelColor(x, y) == c.text;
        EXPECT_TRUE(textColour);
        // Twenty pixels past the end of "Plot 1" there must be background again, which a longer
        // title would break.
        EXPECT_FALSE(img.pixelColor(10 + textWidth + 20, h / 2) == c.text);

        const QColor black(Qt::black);
        EXPECT_EQ(img.pixelColor(150, 0), black);
        EXPECT_EQ(img.pixelColor(0, 100), black);
        EXPECT_EQ(img.pixelColor(299, 100) == black, c.rightAndBottomEdges);
        EXPECT_EQ(img.pixelColor(150, 199) == black, c.rightAndBottomEdges);
    }
}

} // namespace
