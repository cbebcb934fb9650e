// The composed screenshot: saved as an image file or printed on one page.
#include "main_window.h"

#include <QAction>
#include <QDate>
#include <QFileInfo>
#include <QFontMetrics>
#include <QImageWriter>
#include <QKeySequence>
#include <QLocale>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QSaveFile>
#include <QTime>

#include "error_queue.h"
#include "kv_widgets.h"
#include "menu_places.h"
#include "multi_plot_splitter_area.h"
#include "preferences.h"
#include "toolbar_places.h"
#include "version_checker.h"
#include "vna_lib_gui.h"

// Outside any namespace: Q_INIT_RESOURCE declares a global function. The
// banner lives in a static library, so it is registered on first use.
static void InitBannerResource()
{
    Q_INIT_RESOURCE(banner);
}

namespace {

constexpr int kTitlePointSize = 20;
constexpr int kReferencePointSize = 9;
constexpr int kBannerWidthInLines = 15;

// The title font's line height F and the margin m = F / 3.
struct TitleMetrics {
    QFont font;
    int lineHeight = 0;
    int margin = 0;
};

// Recomputed for each screenshot, so the layout follows the font metrics in force at that moment;
// getScreenshot derives the banner width and the text positions from this one result.
TitleMetrics MakeTitleMetrics()
{
    const QString family = QStringLiteral("Arial");
    const int h9 = QFontMetrics(QFont(family, kReferencePointSize)).height();
    TitleMetrics t;
    t.font = QFont(family, kTitlePointSize);
    // setPixelSize replaces the point size given to the constructor, so the final size follows the
    // 9-point reference height: a height of 15 gives (15 + 10) * 0.52 = 13 pixels.
    t.font.setPixelSize(static_cast<int>((h9 + 10) * 0.52));
    t.lineHeight = QFontMetrics(t.font).height();
    t.margin = t.lineHeight / 3;
    return t;
}

// Writes the image whole in the format its suffix names, or leaves the file
// as it was.
bool WriteImageFile(const QImage& image, const QString& fileName)
{
    // The last suffix decides the format regardless of case, so "plot.PNG" is written as png. A
    // name without a suffix, or with one Qt has no writer for, is refused before anything is
    // opened.
    const QByteArray format = QFileInfo(fileName).suffix().toLower().toLatin1();
    if (format.isEmpty() || !QImageWriter::supportedImageFormats().contains(format))
        return false;
    // QSaveFile collects the data in a temporary file and replaces the target at commit(), which
    // is why a failed write leaves an earlier picture intact.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QImageWriter writer(&file, format);
    if (!writer.write(image)) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace

void MainWindow::BuildImageEntries()
{
    const QStringList file{QStringLiteral("File")};
    QAction* save = MenuPlaces::AddEntry(mainMenuBar, file, "Save as Image");
    save->setShortcut(QKeySequence(QStringLiteral("Ctrl+I")));
    // The empty qOverload picks the version that asks for a name; the other overload needs a file
    // name the signal cannot supply.
    connect(save, &QAction::triggered, this, qOverload<>(&MainWindow::saveAsImage));
    QAction* print = MenuPlaces::AddEntry(mainMenuBar, file, "Print");
    print->setShortcut(QKeySequence(QStringLiteral("Ctrl+P")));
    // The overload matters here: connected to printScreen(bool), the action's checked flag would
    // arrive as withDialog, and false would print without asking.
    connect(print, &QAction::triggered, this, qOverload<>(&MainWindow::printScreen));

    saveImageButton = new KVToolButton(tr("Save As Image"));
    ToolbarPlaces::AddButton(toolBar, ToolbarPlaces::kCamera, saveImageButton);
    connect(saveImageButton, &QAbstractButton::clicked, this, qOverload<>(&MainWindow::saveAsImage));
    printButton = new KVToolButton(tr("Print"));
    ToolbarPlaces::AddButton(toolBar, ToolbarPlaces::kPrinter, printButton);
    connect(printButton, &QAbstractButton::clicked, this, qOverload<>(&MainWindow::printScreen));
}

QString MainWindow::ScreenshotDeviceLine() const
{
    return QStringLiteral("Kelvane %1, Serial: %2, Firmware: %3")
        .arg(device.GetDeviceName())
        .arg(device.GetSerialNumber())
        .arg(device.GetFirmwareVersion());
}

// Replaces whatever the caller's image held. From top to bottom come a margin, the banner, the
// capture and a text line, with m left below its baseline. With F = 18, m = 6, B = 60 and a 1000 x
// 700 capture, the image is 1012 x 790, the capture starts at y = 66 and the bottom baseline is
// 784.
void MainWindow::getScreenshot(QImage& image)
{
    const TitleMetrics title = MakeTitleMetrics();
    const int F = title.lineHeight;
    const int m = title.margin;

    QWidget* captured = Preferences::Get()->ControlPanelsInScreenshotEnabled ? static_cast<QWidget*>(this)
                                                                              : channelWidget;
    const QImage capture = captured->grab().toImage();
    // The static initialiser runs once, on the first screenshot, and has to stay ahead of the
    // banner load below, which finds no image until the resource is registered.
    static const bool registered = (InitBannerResource(), true);
    Q_UNUSED(registered);
    const QImage banner =
        QImage(QStringLiteral(":/resources/about_banner.png")).scaledToWidth(kBannerWidthInLines * F);
    const int B = banner.height();
    const int W = capture.width();
    const int H = capture.height();

    image = QImage(W + 2 * m, H + 2 * m + B + F, capture.format());
    // A new QImage has uninitialised pixels, so the margins and text strips would show garbage
    // without this fill.
    image.fill(Qt::white);

    const QFontMetrics metrics(title.font);
    // A text's left end so that it ends m before the right edge.
    const auto rightAligned = [&](const QString& text) {
        // In a 1012-pixel-wide image with m = 6, a text 100 pixels wide starts at 1011 - 6 - 100 =
        // 905.
        return (image.width() - 1) - m - metrics.horizontalAdvance(text);
    };
    const QLocale locale = QLocale::system();
    const QString version = QStringLiteral("Version ") + SoftwareVersion();
    const QString stamp = locale.toString(QDate::currentDate(), QLocale::ShortFormat) + QLatin1Char(' ') +
                          locale.toString(QTime::currentTime(), QLocale::LongFormat);
    const int bottomLine = B + m + H + F;

    QPainter painter(&image);
    painter.setFont(title.font);
    painter.setPen(Qt::black);
    painter.drawImage(m, m, banner);
    // drawText takes the baseline, so the version text stands m above the capture's top edge,
    // beside the banner.
    painter.drawText(rightAligned(version), B, version);
    painter.drawImage(m, B + m, capture);
    painter.drawText(m, bottomLine, ScreenshotDeviceLine());
    painter.drawText(rightAligned(stamp), bottomLine, stamp);
    painter.end();
}

void MainWindow::saveAsImage()
{
    const QString name =
        GetFileNameSave(this, tr("Image Save Name"), QStringLiteral("Images (*.png *.jpg *.bmp)"),
                        QStringLiteral("DefaultImageSaveDirectory"), QString(), QString());
    // An empty name ends the action quietly, with no capture taken and no error queued.
    if (name.isEmpty())
        return;
    saveAsImage(name);
}

void MainWindow::saveAsImage(const QString& fileName)
{
    QImage image;
    getScreenshot(image);
    // An unsupported suffix, a file that cannot be opened and a failed write or commit end in the
    // same queued error.
    if (!WriteImageFile(image, fileName))
        SysErr::AddSystemError(ERR_UNABLE_TO_SAVE_FILE, QStringLiteral("Unable to save image file"));
}

void MainWindow::printScreen()
{
    printScreen(true);
}

void MainWindow::printScreen(bool withDialog)
{
    QPrinter printer(QPrinter::ScreenResolution);
    // Set before the dialog as a starting value; the dialog works on this same printer, so PrintOn
    // reads the orientation again.
    printer.setPageOrientation(QPageLayout::Landscape);
    if (withDialog) {
        QPrintDialog dialog(&printer, this);
        if (dialog.exec() != QDialog::Accepted)
            return;
    }
    if (!PrintOn(printer))
        SysErr::AddSystemError(ERR_UNABLE_TO_SAVE_FILE, QStringLiteral("Unable to print"));
}

bool MainWindow::PrintOn(QPrinter& printer)
{
    QPainter painter;
    // Starting the painter first means a printer that cannot be opened costs no screenshot.
    if (!painter.begin(&printer))
        return false;
    QImage image;
    getScreenshot(image);

    const QRect viewport = painter.viewport();
    QSize target = image.size();
    // A 1000 x 500 image on a 1200 x 800 viewport becomes 1200 x 600; in landscape the spare 200
    // is halved, moving the top down by 100.
    target.scale(viewport.size(), Qt::KeepAspectRatio);
    int top = viewport.top();
    // A landscape page is filled across and centred; a page the operator
    // turned to portrait gets the picture at its top.
    if (printer.pageLayout().orientation() == QPageLayout::Landscape)
        top += static_cast<int>((viewport.height() - target.height()) * 0.5);
    painter.setViewport(viewport.left(), top, target.width(), target.height());
    // With the window set to the image's own rectangle, drawing at (0, 0) in image pixels is
    // scaled onto the viewport; both have the same proportions, up to rounding, so nothing is
    // stretched.
    painter.setWindow(image.rect());
    painter.drawImage(0, 0, image);
    return painter.end();
}
