/*
 * Checks the status bar's labels: the text each setter produces, their placement, what clearing
 * leaves, and the link to a new version. The texts are table cases, a setter call paired with a
 * field and its expected string, repeated under several number locales. The placement and link
 * tests need a window that is really exposed, because label positions and clicks mean nothing
 * before the layout has run.
 */
#include "vna_status_bar.h"

#include "number_locale.h"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QLabel>
#include <QTest>
#include <QUrl>

#include <functional>

namespace {

using Field = VNAStatusBar::Field;

// The function receives a new bar, so it must make every call the case depends on, including any
// earlier state that should be replaced.
struct TextCase {
    const char* what;
    std::function<void(VNAStatusBar&)> set;
    Field field;
    QString text;
};

class StatusBarTexts : public NumberLocaleTest {};

TEST_P(StatusBarTexts, FormatsEachField)
{
    // Bandwidth keeps three significant digits, so 10000 reads 10.0k and 1500000 reads 1.50M. The
    // averaging pair is passed as total, then current: 16, 3 shows as 3/16, and is dropped when
    // averaging is off. Diagnostics round to two decimals, 3.456 to 3.46 and 61.006 to 61.01, and
    // the warning flag changes only the colour of the temperature.
    const TextCase cases[] = {
        {"channel as given", [](VNAStatusBar& b) { b.SetChannel(QStringLiteral("Ch 1")); }, VNAStatusBar::ChannelField,
         QStringLiteral("Ch 1")},
        {"bandwidth with averaging", [](VNAStatusBar& b) { b.SetBandwidth(10000, true, 16, 3); },
         VNAStatusBar::BandwidthField, QStringLiteral(" IFBW:10.0k - 3/16 ")},
        {"bandwidth without averaging", [](VNAStatusBar& b) { b.SetBandwidth(1500000, false, 16, 3); },
         VNAStatusBar::BandwidthField, QStringLiteral(" IFBW:1.50M ")},
        {"calibration", [](VNAStatusBar& b) { b.SetCalibrationLabel(QStringLiteral("SOLT")); },
         VNAStatusBar::CalibrationField, QStringLiteral(" SOLT ")},
        {"hold", [](VNAStatusBar& b) { b.SetContLabel(0); }, VNAStatusBar::SweepModeField, QStringLiteral(" HOLD ")},
        {"single", [](VNAStatusBar& b) { b.SetContLabel(1); }, VNAStatusBar::SweepModeField,
         QStringLiteral(" SINGLE ")},
        {"continuous", [](VNAStatusBar& b) { b.SetContLabel(2); }, VNAStatusBar::SweepModeField,
         QStringLiteral(" CONT ")},
        {"unknown mode empties",
         [](VNAStatusBar& b) {
             // A valid mode comes first, so the empty text proves that the old one was removed and
             // not merely that none was set.
             b.SetContLabel(2);
             b.SetContLabel(3);
         },
         VNAStatusBar::SweepModeField, QString()},
        {"negative mode empties",
         [](VNAStatusBar& b) {
             // The same check below the valid range of 0 to 2.
             b.SetContLabel(1);
             b.SetContLabel(-1);
         },
         VNAStatusBar::SweepModeField, QString()},
        {"message as given", [](VNAStatusBar& b) { b.SetMessage(QStringLiteral("Eqn Error: x")); },
         VNAStatusBar::MessageField, QStringLiteral("Eqn Error: x")},
        {"device name", [](VNAStatusBar& b) { b.SetDeviceName(QStringLiteral("KV7100")); },
         VNAStatusBar::DeviceNameField, QStringLiteral(" KV7100 ")},
        {"serial padded to eight", [](VNAStatusBar& b) { b.SetDeviceSerial(1234, 5); }, VNAStatusBar::SerialField,
         QStringLiteral(" S/N-    1234  FW-5 ")},
        {"serial of eight digits", [](VNAStatusBar& b) { b.SetDeviceSerial(20000001, 3); },
         VNAStatusBar::SerialField, QStringLiteral(" S/N-20000001  FW-3 ")},
        {"internal reference", [](VNAStatusBar& b) { b.SetReference(VNAReferenceInternal); },
         VNAStatusBar::ReferenceField, QStringLiteral(" Ref:INT ")},
        {"external reference", [](VNAStatusBar& b) { b.SetReference(VNAReferenceExternal); },
         VNAStatusBar::ReferenceField, QStringLiteral(" Ref:EXT ")},
        {"diagnostics", [](VNAStatusBar& b) { b.SetDiagnostics(12.5, 45.2, 50, false); },
         VNAStatusBar::DiagnosticsField, QStringLiteral("12.50W <font color=\"white\"> 45.20C </font> 50.00%")},
        {"diagnostics warning", [](VNAStatusBar& b) { b.SetDiagnostics(3.456, 61.006, 100, true); },
         VNAStatusBar::DiagnosticsField, QStringLiteral("3.46W <font color=\"orange\"> 61.01C </font> 100.00%")},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new bar for each case, so text left by an earlier one cannot make it pass.
        VNAStatusBar bar;
        c.set(bar);
        EXPECT_EQ(bar.Label(c.field)->text(), c.text);
    }
}

// The expected strings are the same for every locale, so a decimal comma or a group separator from
// the system setting would fail the test.
TB_INSTANTIATE_NUMBER_LOCALES(StatusBarTexts);

TEST(StatusBar, LabelsInOrderNormalLeftPermanentRight)
{
    QWidget window;
    // The window is the parent and deletes the bar, so there is no delete here.
    auto* bar = new VNAStatusBar(&window);
    // Wide enough that the labels need not be squeezed and space remains between the two groups.
    bar->setGeometry(0, 0, 1800, 30);
    bar->SetChannel(QStringLiteral("Ch 1"));
    bar->SetBandwidth(1000, false, 1, 0);
    bar->SetCalibrationLabel(QStringLiteral("SOL"));
    bar->SetContLabel(2);
    bar->SetMessage(QStringLiteral("m"));
    bar->SetDeviceName(QStringLiteral("KV7100"));
    bar->SetDeviceSerial(1, 1);
    bar->SetReference(VNAReferenceInternal);
    bar->SetDiagnostics(1, 2, 3, false);
    bar->SetNewVersionString(QStringLiteral("new"));
    window.resize(1800, 30);
    window.show();
    // Positions are read only after the window is exposed, since the layout has not placed the
    // labels before that.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_FALSE(bar->isSizeGripEnabled());
    // Starts below zero so that a first label at x = 0 still counts as further right.
    int lastX = -1;
    for (int f = 0; f < VNAStatusBar::FieldCount; ++f) {
        // The spare field is given no text in this test, so its position is not checked.
        if (f == VNAStatusBar::SpareField)
            continue;
        SCOPED_TRACE(f);
        QLabel* label = bar->Label(Field(f));
        ASSERT_TRUE(label->isVisible());
        EXPECT_GT(label->x(), lastX);
        lastX = label->x();
    }
    // The permanent group is pushed to the right end of the bar.
    QLabel* last = bar->Label(VNAStatusBar::NewVersionField);
    // Allows 40 pixels for margins: in a bar 1800 wide the last label has to end beyond 1760.
    EXPECT_GT(last->x() + last->width(), bar->width() - 40);
    // The message is a single letter, so a distance of over 200 pixels comes from the stretch
    // between the groups and not from the text.
    EXPECT_LT(bar->Label(VNAStatusBar::MessageField)->x() + 200, bar->Label(VNAStatusBar::DeviceNameField)->x());
}

TEST(StatusBar, ClearLeavesOnlyTheNoDeviceNotice)
{
    VNAStatusBar bar;
    // Fields are filled first, so a label that clearing forgot would still show its old text.
    bar.SetChannel(QStringLiteral("Ch 2"));
    bar.SetBandwidth(1000, true, 4, 2);
    bar.SetCalibrationLabel(QStringLiteral("SOL"));
    bar.SetContLabel(1);
    bar.SetMessage(QStringLiteral("Saved Preset: a"));
    bar.SetDeviceName(QStringLiteral("KV7100"));
    bar.SetDeviceSerial(20000001, 3);
    bar.SetReference(VNAReferenceExternal);
    bar.SetDiagnostics(1, 2, 3, true);
    bar.SetNewVersionString(QStringLiteral("<a href=\"https://x.invalid\">n</a>"));
    bar.ClearStatusBar();
    // Includes the spare field. The device name is the one label that must not end up empty, as it
    // carries the notice.
    for (int f = 0; f < VNAStatusBar::FieldCount; ++f) {
        SCOPED_TRACE(f);
        EXPECT_EQ(bar.Label(Field(f))->text(),
                  f == VNAStatusBar::DeviceNameField ? QStringLiteral("No Device Connected") : QString());
    }
}

// A QLabel left on automatic format would take text with tags for rich text. Messages and channel
// names are shown literally, so both labels have to be set to plain text.
TEST(StatusBar, MessagesShowAsTypedNotAsMarkup)
{
    VNAStatusBar bar;
    bar.SetMessage(QStringLiteral("<b>x</b>"));
    bar.SetChannel(QStringLiteral("<i>Ch</i>"));
    EXPECT_EQ(bar.Label(VNAStatusBar::MessageField)->textFormat(), Qt::PlainText);
    EXPECT_EQ(bar.Label(VNAStatusBar::ChannelField)->textFormat(), Qt::PlainText);
}

// QDesktopServices calls the handler by slot name through the meta-object, so the class needs
// Q_OBJECT and the generated moc include at the end.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

TEST(StatusBar, NewVersionLinkOpensInTheBrowser)
{
    UrlCatcher catcher;
    // Routes https links to the catcher instead of a browser. The handler applies to the whole
    // process, so it has to be removed again while the catcher still exists.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    QWidget window;
    auto* bar = new VNAStatusBar(&window);
    bar->SetNewVersionString(QStringLiteral(
        "<a href=\"https://www.kelvane.invalid/software/vna-software\" style=\"color: white;\">New Software Version Available  </a>"));
    window.resize(800, 30);
    bar->setGeometry(0, 0, 800, 30);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QLabel* label = bar->Label(VNAStatusBar::NewVersionField);
    ASSERT_TRUE(label->isVisible());
    // The click has to land on the link itself; the link is the label's whole text, so the centre
    // is used.
    QTest::mouseClick(label, Qt::LeftButton, Qt::NoModifier, label->contentsRect().center());
    // Done before the assertion, which would otherwise return on failure and leave a handler
    // pointing to a destroyed object.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    // Exactly one: a single click must not open the page twice.
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls.front(), QUrl(QStringLiteral("https://www.kelvane.invalid/software/vna-software")));
}

} // namespace

#include "vna_status_bar_test.moc"
