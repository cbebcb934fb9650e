// The composed screenshot, saved as an image or printed: its layout, what it
// captures, the formats, the failures (queued as -101) and the dialogs.
#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QFontMetrics>
#include <QImageReader>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "dialog_driver.h"
#include "kv_widgets.h"
#include "multi_plot_splitter_area.h"
#include "screenshot.h"
#include "window_fixture.h"

namespace {

// The layout the picture should have, from the title font's metrics ("Arial"
// may resolve to another family, so nothing is assumed about pixel sizes).
struct Layout {
    // Height in pixels of a line of the title font; the other two sizes derive from it.
    int F = 0;
    // Margin on each side of the capture, a third of F in integer division: F = 20 gives 6.
    int m = 0;
    // Height of the banner once scaled to a width of 15 F with its aspect ratio kept.
    int B = 0;
};

// Works the sizes out from font metrics at run time, so the expected values follow whatever font
// the machine resolves.
Layout ExpectedLayout()
{
    const int h9 = QFontMetrics(QFont("Arial", 9)).height();
    QFont title("Arial", 20);
    // Truncated, not rounded: an h9 of 14 gives 24 * 0.52 = 12.48, hence 12 pixels.
    title.setPixelSize(int((h9 + 10) * 0.52));
    Layout l;
    l.F = QFontMetrics(title).height();
    l.m = l.F / 3;
    const QImage banner(":/resources/about_banner.png");
    // EXPECT, because a fatal assertion can only be used in a function returning void.
    EXPECT_FALSE(banner.isNull());
    l.B = banner.scaledToWidth(15 * l.F).height();
    return l;
}

// A channel must be 251 or more, so faint smoothing at the edge of a glyph does not count as ink.
bool White(QRgb p)
{
    return qRed(p) > 250 && qGreen(p) > 250 && qBlue(p) > 250;
}

// The rightmost column holding ink in rows [top, bottom) right of x0; -1 for none.
int RightmostInk(const QImage& img, int top, int bottom, int x0)
{
    // Goes from the right edge inwards, so the first ink met is the answer. Column x0 itself is
    // included, and the rows are clipped to the image, so a band may reach past its edges.
    for (int x = img.width() - 1; x >= x0; --x)
        for (int y = std::max(top, 0); y < std::min(bottom, img.height()); ++y)
            if (!White(img.pixel(x, y)))
                return x;
    return -1;
}

// Takes the oldest error off the queue, so a loop can check one failure after another.
SystemError TakeError()
{
    return ErrorQueue::Global()->GetNextError();
}

class ScreenshotTest : public WindowTest {
protected:
    // The events are processed so that the window is laid out before a test grabs it.
    MainWindow& OpenShown()
    {
        MainWindow& w = Open();
        w.show();
        QApplication::processEvents();
        return w;
    }
    // Deletes itself and its files when the fixture goes.
    QTemporaryDir m_dir;
};

TEST_F(ScreenshotTest, PictureFramesTheCaptureWithBannerAndTexts)
{
    MainWindow& w = OpenShown();
    for (bool panels : {false, true}) {
        SCOPED_TRACE(panels ? "whole window" : "plot area");
        Preferences::Get()->ControlPanelsInScreenshotEnabled = panels;
        QImage img;
        w.getScreenshot(img);
        // Grabbed right after the picture with no events processed in between, for the exact
        // comparison below. The cast gives both branches one pointer type.
        const QImage grab = (panels ? static_cast<QWidget*>(&w) : w.channelWidget)->grab().toImage();
        const Layout l = ExpectedLayout();
        // A capture of 800 x 600 with F = 24, m = 8 and B = 60 gives 800 + 16 = 816 by 600 + 16 +
        // 60 + 24 = 700.
        ASSERT_EQ(img.size(), QSize(grab.width() + 2 * l.m, grab.height() + 2 * l.m + l.B + l.F));
        EXPECT_EQ(img.format(), grab.format());
        // Equal pixel for pixel: the capture is pasted unscaled, below the banner and one margin
        // in.
        EXPECT_EQ(img.copy(l.m, l.B + l.m, grab.width(), grab.height()), grab);
        EXPECT_TRUE(White(img.pixel(0, 0)));
        img.save(screenshot::ArtifactDir() + (panels ? "/screenshot_window.png" : "/screenshot_plots.png"));

        // The version text and the date end m before the right edge.
        const int right = img.width() - 1 - l.m;
        // The search starts right of the banner's 15 F, so the banner's own ink cannot pass for
        // the version text.
        const int version = RightmostInk(img, l.B - l.F, l.B + 1, l.m + 15 * l.F + 1);
        // With the sizes above this is row 60 + 8 + 600 + 24 = 692, and the text band covers rows
        // 668 to 692.
        const int bottomLine = l.B + l.m + grab.height() + l.F;
        const int stamp = RightmostInk(img, bottomLine - l.F, bottomLine + 1, l.m + grab.width() / 2);
        EXPECT_LE(version, right);
        // Up to three pixels are allowed for the blank edge of the last glyph: a width of 816 and
        // m = 8 put the ink between 804 and 807.
        EXPECT_GE(version, right - 3);
        EXPECT_LE(stamp, right);
        EXPECT_GE(stamp, right - 3);
        // The device line starts m from the left edge.
        bool inkNearLeft = false;
        // Looks at F columns from the margin on and stops after the first one with ink.
        for (int x = l.m; x < l.m + l.F && !inkNearLeft; ++x)
            for (int y = bottomLine - l.F; y <= bottomLine; ++y)
                inkNearLeft = inkNearLeft || !White(img.pixel(x, y));
        EXPECT_TRUE(inkNearLeft);
    }
}

// Serial and firmware read 0 until a device connects. The second call must give the demo's
// numbers, so the line cannot be fixed when the window opens.
TEST_F(ScreenshotTest, DeviceLineWithoutInstrumentAndInDemoMode)
{
    MainWindow& w = Open();
    EXPECT_EQ(w.ScreenshotDeviceLine(), "Kelvane KV7100, Serial: 0, Firmware: 0");
    ASSERT_TRUE(w.device.ConnectDemo());
    EXPECT_EQ(w.ScreenshotDeviceLine(), "Kelvane KV7100, Serial: 20000001, Firmware: 3");
}

TEST_F(ScreenshotTest, SavesInTheSuffixFormatWhole)
{
    MainWindow& w = OpenShown();
    // Only the size of this one is used, to show that a saved file is neither cropped nor scaled.
    QImage composed;
    w.getScreenshot(composed);
    const struct {
        const char* name;
        const char* format;
    } rows[] = {{"shot.png", "png"}, {"shot.jpg", "jpeg"}, {"shot.bmp", "bmp"}, {"SHOT.PNG", "png"}};
    for (const auto& row : rows) {
        const QString path = m_dir.filePath(row.name);
        w.saveAsImage(path);
        // Opens the file again, so the format comes from what was written; the upper-case suffix
        // must work like the lower-case one.
        QImageReader reader(path);
        EXPECT_EQ(reader.format(), QByteArray(row.format)) << row.name;
        EXPECT_EQ(reader.size(), composed.size()) << row.name;
    }
    EXPECT_EQ(ErrorQueue::Global()->ErrorCount(), 0);
}

TEST_F(ScreenshotTest, FailedSaveQueuesAnErrorAndKeepsWhatWasThere)
{
    MainWindow& w = Open();
    const QString kept = m_dir.filePath("kept.xyz");
    QFile file(kept);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("old contents");
    file.close();
    // An ordinary file used as a parent folder, so no path below it can be created.
    const QString aFile = m_dir.filePath("plain");
    QFile plain(aFile);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    // A valid image suffix on a name that a folder already holds.
    ASSERT_TRUE(QDir().mkpath(m_dir.filePath("folder.png")));

    const struct {
        const char* what;
        QString path;
    } rows[] = {
        {"unknown suffix", kept},
        {"no suffix", m_dir.filePath("noSuffix")},
        {"below a file", aFile + "/shot.png"},
        {"missing folder", m_dir.filePath("missing/shot.png")},
        {"a folder's name", m_dir.filePath("folder.png")},
    };
    for (const auto& row : rows) {
        w.saveAsImage(row.path);
        const SystemError e = TakeError();
        EXPECT_EQ(e.code, -101) << row.what;
        EXPECT_EQ(e.message, "Unable to save image file") << row.what;
    }
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // An unknown suffix must fail before the existing file is truncated.
    EXPECT_EQ(file.readAll(), "old contents");
    EXPECT_FALSE(QFile::exists(m_dir.filePath("noSuffix")));
    EXPECT_TRUE(QFileInfo(m_dir.filePath("folder.png")).isDir());
    // Nothing left behind by the failed writes.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

TEST_F(ScreenshotTest, PrintsOneLandscapePageOnAPdfPrinter)
{
    MainWindow& w = OpenShown();
    const QString pdf = m_dir.filePath("page.pdf");
    QPrinter printer(QPrinter::ScreenResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    printer.setPageOrientation(QPageLayout::Landscape);
    ASSERT_TRUE(w.PrintOn(printer));

    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Whole: the file holds NUL bytes.
    const QString text = QString::fromLatin1(bytes.constData(), bytes.size());
    // The word boundary keeps the page tree's /Type /Pages out of the count.
    EXPECT_EQ(text.count(QRegularExpression("/Type\\s*/Page\\b(?!s)")), 1);
    // Captures the width and height of the page; landscape means the first is larger.
    const QRegularExpressionMatch box = QRegularExpression("/MediaBox\\s*\\[\\s*0 0 ([\\d.]+) ([\\d.]+)").match(text);
    ASSERT_TRUE(box.hasMatch()) << text.left(2000).toStdString();
    EXPECT_GT(box.captured(1).toDouble(), box.captured(2).toDouble());

    // The folder of the output file does not exist, and PrintOn must say so through its result.
    QPrinter nowhere(QPrinter::ScreenResolution);
    nowhere.setOutputFormat(QPrinter::PdfFormat);
    nowhere.setOutputFileName(m_dir.filePath("missing/page.pdf"));
    EXPECT_FALSE(w.PrintOn(nowhere));
}

TEST_F(ScreenshotTest, PrintingWithoutAPrinterQueuesAnError)
{
    // With a default printer the call need not fail, and paper might come out.
    if (!QPrinterInfo::defaultPrinter().isNull())
        GTEST_SKIP() << "this machine has a printer";
    MainWindow& w = Open();
    w.printScreen(false);
    const SystemError e = TakeError();
    EXPECT_EQ(e.code, -101);
    EXPECT_EQ(e.message, "Unable to print");
}

TEST_F(ScreenshotTest, ButtonsAndEntriesAskFirstAndCancelDoesNothing)
{
    MainWindow& w = Open();
    const QString path = m_dir.filePath("chosen.png");
    {
        // Set up before the click, because a modal dialog does not return until it is answered.
        FileAnswer answer(path);
        w.saveImageButton->click();
        ASSERT_TRUE(answer.driver.Found());
    }
    EXPECT_EQ(QImageReader(path).format(), "png");

    QAction* saveEntry = nullptr;
    QAction* printEntry = nullptr;
    for (QAction* a : w.fileMenu->actions()) {
        if (a->text() == "Save as Image")
            saveEntry = a;
        if (a->text() == "Print")
            printEntry = a;
    }
    ASSERT_TRUE(saveEntry && printEntry);
    EXPECT_EQ(saveEntry->shortcut(), QKeySequence("Ctrl+I"));
    EXPECT_EQ(printEntry->shortcut(), QKeySequence("Ctrl+P"));
    {
        // An empty path plays the cancelled dialog. The braces matter: with parentheses the line
        // would declare a function.
        FileAnswer answer{QString()};
        saveEntry->trigger();
        ASSERT_TRUE(answer.driver.Found());
    }
    // Wrapped in std::function because each lambda has its own type and the list needs a single
    // one.
    for (auto print : {std::function<void()>([&] { w.printButton->click(); }), std::function<void()>([&] {
                           printEntry->trigger();
                       })}) {
        DialogDriver<QPrintDialog> driver([](QPrintDialog* d) { d->reject(); });
        print();
        ASSERT_TRUE(driver.Found());
    }
    // Cancelling is no failure, so nothing is queued, and chosen.png stays the only file.
    EXPECT_EQ(ErrorQueue::Global()->ErrorCount(), 0);
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files).size(), 1);
}

// The firmware number is taken from the device, not fixed here; the last check makes sure it is
// not the 0 of an unconnected window.
TEST_F(InstrumentWindowTest, ScreenshotDeviceLineNamesTheInstrument)
{
    MainWindow& w = Open();
    ASSERT_TRUE(w.device.Connected());
    EXPECT_EQ(w.ScreenshotDeviceLine(), QStringLiteral("Kelvane KV7100, Serial: 10000001, Firmware: %1")
                                            .arg(w.device.GetFirmwareVersion()));
    EXPECT_GT(w.device.GetFirmwareVersion(), 0);
}

} // namespace
