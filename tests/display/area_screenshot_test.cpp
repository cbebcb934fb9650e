// Pictures of the plot area for a person to open (build/<preset>/test-artifacts).
#include "multi_plot_splitter_area.h"

#include "area_fixtures.h"
#include "display_env.h"
#include "preferences.h"
#include "screenshot.h"
#include "style_manager.h"

#include <gtest/gtest.h>

namespace {

// Saves what w shows under the test artifacts and fails on a picture of one
// colour. (The shared helper's check for squeezed buttons does not fit the
// frames' close buttons: their width comes from the title bar, one pixel
// below the hint of an empty push button.)
void SavePicture(QWidget* w, const QString& name)
{
    QApplication::processEvents();
    const QImage img = w->grab().toImage();
    EXPECT_TRUE(img.save(screenshot::ArtifactDir() + QLatin1Char('/') + name + QStringLiteral(".png")));
    bool oneColour = true;
    for (int y = 0; oneColour && y < img.height(); ++y)
        for (int x = 0; oneColour && x < img.width(); ++x)
            oneColour = img.pixel(x, y) == img.pixel(0, 0);
    EXPECT_FALSE(oneColour) << name.toStdString();
}

class AreaScreenshotTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        qApp->setStyleSheet(QString());
        Preferences::Get()->SetProgramStyle(KV_STYLE_DARK, true);
    }
    static void ApplyStyle(KVStyleSheet style)
    {
        EnsureStyleResources();
        Preferences::Get()->SetProgramStyle(style, true);
        StyleManager styles;
        styles.SetMode(style, true);
    }
    PlotTables tables;
};

TEST_F(AreaScreenshotTest, OneThreeAndFivePlotsInBothStyles)
{
    const struct {
        KVStyleSheet style;
        const char* name;
    } styles[] = {{KV_STYLE_DARK, "dark"}, {KV_STYLE_LIGHT, "light"}};
    for (const auto& s : styles) {
        ApplyStyle(s.style);
        for (int n : {1, 3, 5}) {
            SCOPED_TRACE(QStringLiteral("%1 %2").arg(QLatin1String(s.name)).arg(n).toStdString());
            auto channel = ShownChannelWidget({1000, 600});
            for (int i = 0; i < n; ++i)
                channel->AddPlot(MakePlot(tables, i));
            QApplication::processEvents();
            ExpectAllPlotsShown(channel->splitterArea);
            SavePicture(channel.get(), QStringLiteral("plot_area_%1_%2").arg(n).arg(QLatin1String(s.name)));
        }
    }
}

TEST_F(AreaScreenshotTest, MidDrag)
{
    ApplyStyle(KV_STYLE_DARK);
    auto channel = ShownChannelWidget({1000, 600});
    for (int i = 0; i < 3; ++i)
        channel->AddPlot(MakePlot(tables, i));
    KVMultiPlotSplitterArea* area = channel->splitterArea;
    QApplication::processEvents();
    QWindow* window = channel->windowHandle();
    const QPoint grab = area->Plots()[2]->mapTo(area, QPoint(40, 6));
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, grab);
    QTest::mouseMove(window, grab + QPoint(10, 10));
    const QPoint over = area->Plots()[0]->mapTo(area, QPoint(area->Plots()[0]->width() / 2, 60));
    QTest::mouseMove(window, over);
    ASSERT_TRUE(area->ghostOverlay->isVisible());
    SavePicture(channel.get(), QStringLiteral("plot_area_mid_drag"));
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, over);
    SettleEvents();
    ExpectAllPlotsShown(area);
    SavePicture(channel.get(), QStringLiteral("plot_area_after_drop"));
}

} // namespace
