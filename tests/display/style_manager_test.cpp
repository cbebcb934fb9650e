/*
 * Checks how StyleManager turns style sheets into the application's look, at two levels. The plain
 * tests ingest :root text into the public variables map, or fill it by hand, and expand var(...)
 * references purely in memory. The fixture tests read the real sheets from resources or call
 * SetMode, then inspect both the map and the sheet installed on qApp. They share the ColorPrefs
 * singleton and qApp's sheet, so each test begins and ends with both reset. The last test also
 * routes Qt's messages into a list, because a sheet that fails to parse is reported only there.
 */
#include "style_manager.h"

#include "color_prefs.h"
#include "display_env.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include <mutex>

namespace {

// A file that cannot be opened gives an empty string, which ingests as no variables. A missing
// sheet therefore shows up as a failed comparison in the calling test, not as an error here.
QString ReadResource(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

// Needed by the tests that touch application-wide state; the StyleVariables tests work on a local
// manager alone and do without it.
class StyleManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureStyleResources();
        // DarkAccentsFromTheDefaultAccent never sets an accent and expects #19808f, so it depends
        // on these defaults being loaded first.
        ColorPrefs::Get()->LoadDefaultsDark();
        qApp->setStyleSheet(QString());
    }
    void TearDown() override
    {
        // The sheet belongs to qApp and outlives the StyleManager that installed it, and some
        // tests overwrite the accent in the singleton. Without this reset both would leak into
        // later tests.
        qApp->setStyleSheet(QString());
        ColorPrefs::Get()->LoadDefaultsDark();
    }
};

TEST(StyleVariables, Ingest)
{
    // Each row pairs a text with the complete map it must produce. A part is split at its first
    // colon, so "--close: url(:resources/...)" keeps the second colon in its value. Parts without
    // a colon are dropped, while "--a: ;" is kept with an empty value. A block needs both the
    // exact opening ":root {" and a closing brace, otherwise nothing is taken.
    const struct {
        const char* what;
        const char* text;
        QList<QPair<QString, QString>> expected;
    } cases[] = {
        {"plain", ":root { --a: rgb(1,2,3); --b:x }", {{"--a", "rgb(1,2,3)"}, {"--b", "x"}}},
        {"url keeps its colon", ":root {\n  --close: url(:resources/x-small-dark.png);\n}",
         {{"--close", "url(:resources/x-small-dark.png)"}}},
        {"empty parts and a part without colon", ":root { ;; --a: 1;; junk ; --b: 2; }", {{"--a", "1"}, {"--b", "2"}}},
        {"empty value", ":root { --a: ; }", {{"--a", ""}}},
        {"only the first block", ":root { --a: 1; } :root { --b: 2; }", {{"--a", "1"}}},
        {"text around the block", "/* c */ QWidget { x: y; } :root { --a : 1 } QLabel {}", {{"--a", "1"}}},
        {"no blank after root", ":root{ --a: 1; }", {}},
        {"no root block", "QWidget { --a: 1; }", {}},
        {"unclosed block", ":root { --a: 1;", {}},
    };
    for (const auto& c : cases) {
        // Ingesting adds to the map, so every case needs a fresh manager.
        StyleManager m;
        m.IngestStyleVariables(QString::fromUtf8(c.text));
        // The size check catches names that should not be there. The "<absent>" default below
        // tells a missing name from one declared with an empty value.
        EXPECT_EQ(m.variables.size(), c.expected.size()) << c.what;
        for (const auto& kv : c.expected)
            EXPECT_EQ(m.variables.value(kv.first, QStringLiteral("<absent>")), kv.second) << c.what;
    }
}

TEST(StyleVariables, IngestOverwritesAndNeverClears)
{
    StyleManager m;
    m.IngestStyleVariables(QStringLiteral(":root { --a: 1; --b: 2; }"));
    m.IngestStyleVariables(QStringLiteral(":root { --a: 3; }"));
    // Text without a :root block changes nothing, so the values from the two earlier calls
    // survive: --a was replaced by 3 and --b kept its 2.
    m.IngestStyleVariables(QStringLiteral("nothing here"));
    EXPECT_EQ(m.variables.value("--a"), QStringLiteral("3"));
    EXPECT_EQ(m.variables.value("--b"), QStringLiteral("2"));
}

TEST(StyleVariables, Generate)
{
    StyleManager m;
    // One name is a prefix of the other. Matching must include the closing parenthesis, or
    // var(--controls-tone-10) would become "ONE0)" whenever the shorter name was replaced first.
    m.variables.insert(QStringLiteral("--controls-tone-1"), QStringLiteral("ONE"));
    m.variables.insert(QStringLiteral("--controls-tone-10"), QStringLiteral("TEN"));
    m.variables.insert(QStringLiteral("--a"), QStringLiteral("var(--b)"));
    m.variables.insert(QStringLiteral("--c"), QStringLiteral("url(:resources/c.png)"));
    const struct {
        const char* base;
        const char* expected;
    } cases[] = {
        {"x: var(--controls-tone-1); y: var(--controls-tone-10);", "x: ONE; y: TEN;"},
        {"var(--controls-tone-10)var(--controls-tone-10)", "TENTEN"},
        {"x: var(--unknown);", "x: var(--unknown);"},
        {"x: VAR(--c); y: var(--C); z: var(--c);", "x: VAR(--c); y: var(--C); z: url(:resources/c.png);"},
        {"x: var( --c );", "x: var( --c );"},
        {"", ""},
    };
    // References match by exact text: an unknown name, another letter case or blanks inside the
    // parentheses leave the reference as written.
    for (const auto& c : cases)
        EXPECT_EQ(m.GenerateStylesheet(QString::fromUtf8(c.base)), QString::fromUtf8(c.expected)) << c.base;
    // One pass: a value holding var(...) is not guaranteed to expand; its own text stays otherwise.
    const QString once = m.GenerateStylesheet(QStringLiteral("var(--a)"));
    // --b is not in the map, so the result is the same whether or not an inserted value is looked
    // at again.
    EXPECT_TRUE(once == QStringLiteral("var(--b)")) << once.toStdString();
}

TEST_F(StyleManagerTest, ModeSheetsDeclareExactlyTheTabledVariables)
{
    // name, dark, light ("" = not declared)
    const char* table[][3] = {
        {"--black", "rgb(0,0,0)", "rgb(0,0,0)"},
        {"--white", "rgb(255,255,255)", "rgb(255,255,255)"},
        {"--gray-1", "rgb(102,102,102)", "rgb(100,100,100)"},
        {"--gray-2", "rgb(63,63,63)", "rgb(180,180,180)"},
        {"--contrast-high", "rgb(221,221,221)", "rgb(0,0,0)"},
        {"--contrast-mid", "rgb(128,128,128)", "rgb(128,128,128)"},
        {"--contrast-low", "rgb(17,17,17)", "rgb(255,255,255)"},
        {"--controls-neutral-1", "rgb(136,136,136)", "rgb(55,55,55)"},
        {"--controls-neutral-2", "rgb(232,232,232)", "rgb(58,58,58)"},
        {"--controls-neutral-3", "rgb(137,137,137)", "rgb(97,97,97)"},
        {"--controls-neutral-4", "rgb(136,136,136)", "rgb(107,107,107)"},
        {"--controls-neutral-5", "rgb(97,97,97)", "rgb(137,137,137)"},
        {"--controls-neutral-6", "rgb(68,68,68)", "rgb(216,216,216)"},
        {"--controls-neutral-7", "rgb(48,48,48)", "rgb(232,232,232)"},
        {"--controls-neutral-8", "rgb(54,54,54)", "rgb(244,244,244)"},
        {"--controls-tone-1", "rgb(85,85,85)", "rgb(130,135,144)"},
        {"--controls-tone-2", "rgb(68,68,68)", "rgb(133,145,162)"},
        {"--controls-tone-3", "rgb(102,102,102)", "rgb(133,145,162)"},
        {"--controls-tone-4", "rgb(68,68,68)", "rgb(154,156,169)"},
        {"--controls-tone-5", "rgb(85,85,85)", "rgb(155,167,183)"},
        {"--controls-tone-6", "rgb(85,85,85)", "rgb(184,186,199)"},
        {"--controls-tone-7", "rgb(119,119,119)", "rgb(190,193,194)"},
        {"--controls-tone-8", "rgb(68,68,68)", "rgb(204,206,219)"},
        {"--controls-tone-9", "rgb(51,51,51)", "rgb(228,232,236)"},
        {"--controls-tone-10", "rgb(34,34,34)", "rgb(239,239,242)"},
        {"--accent-1", "rgb(25,128,143)", "rgb(41,56,85)"},
        {"--accent-2", "rgb(18,94,105)", "rgb(67,86,119)"},
        {"--accent-3", "rgb(14,74,83)", "rgb(77,96,129)"},
        {"--accent-4", "rgb(34,34,34)", "rgb(214,219,233)"},
        {"--select-1", "rgb(124,73,24)", "rgb(229,195,101)"},
        {"--select-2", "rgb(138,81,27)", "rgb(255,244,191)"},
        {"--select-3", "rgb(138,81,27)", "rgb(255,240,208)"},
        {"--preset-1", "rgb(22,116,67)", "rgb(0,78,31)"},
        {"--preset-2", "rgb(22,126,67)", "rgb(22,116,67)"},
        {"--preset-3", "rgb(22,106,67)", "rgb(22,126,67)"},
        {"--preset-4", "", "rgb(141,192,163)"},
        {"--preset-border", "rgb(0,0,0)", "rgb(0,0,0)"},
        {"--check-select", "url(:resources/check_select-dark.png)", "url(:resources/check_select-light.png)"},
        {"--close", "url(:resources/x-small-dark.png)", "url(:resources/x-small-light.png)"},
        {"--arrow_up", "url(:resources/arrow_up-dark.png)", "url(:resources/arrow_up-light.png)"},
        {"--arrow_down", "url(:resources/arrow_down-dark.png)", "url(:resources/arrow_down-light.png)"},
        {"--up-arrow", "url(:resources/up-arrow-dark.png)", "url(:resources/up-arrow-light.png)"},
        {"--down-arrow", "url(:resources/down-arrow-dark.png)", "url(:resources/down-arrow-light.png)"},
        {"--left-arrow", "url(:resources/left-arrow-dark.png)", "url(:resources/left-arrow-light.png)"},
        {"--right-arrow", "url(:resources/right-arrow-dark.png)", "url(:resources/right-arrow-light.png)"},
    };
    // Mode 2 picks the dark column and mode 1 the light one. The sheets are ingested directly,
    // without SetMode, so the accents here are the ones written in the files and not those derived
    // from ColorPrefs.
    for (int mode : {1, 2}) {
        StyleManager m;
        m.IngestStyleVariables(ReadResource(mode == 2 ? ":resources/style_sheet_dark.css"
                                                      : ":resources/style_sheet_light.css"));
        QHash<QString, QString> expected;
        for (const auto& row : table) {
            const char* value = row[mode == 2 ? 1 : 2];
            if (*value)
                expected.insert(QString::fromLatin1(row[0]), QString::fromLatin1(value));
        }
        // The table has 45 rows and only --preset-4 has an empty cell, in the dark column.
        // Inserting a repeated name would silently merge two rows, and these counts would show it.
        EXPECT_EQ(expected.size(), mode == 2 ? 44 : 45);
        // Comparing whole maps fails on an extra variable as well as on a missing or changed one.
        // A variable added to a sheet therefore needs a row in the table.
        EXPECT_EQ(m.variables, expected) << "mode " << mode;
    }
}

TEST_F(StyleManagerTest, EveryUrlAndIconResourceExists)
{
    QStringList urls;
    for (const char* sheet : {":resources/style_sheet_dark.css", ":resources/style_sheet_light.css"}) {
        StyleManager m;
        m.IngestStyleVariables(ReadResource(QString::fromLatin1(sheet)));
        // Drops the 4 characters of "url(" and the closing parenthesis: the 32 characters of
        // "url(:resources/x-small-dark.png)" give mid(4, 27), which is the bare resource path.
        for (const QString& v : m.variables)
            if (v.startsWith(QStringLiteral("url(")))
                urls << v.mid(4, v.size() - 5);
    }
    // Eight image variables in each of two sheets. Without this count, an empty list would let the
    // loop below pass without checking anything.
    EXPECT_EQ(urls.size(), 16);
    for (const QString& url : urls) {
        const QImage image(url);
        EXPECT_FALSE(image.isNull()) << url.toStdString();
        EXPECT_EQ(image.size(), QSize(16, 16)) << url.toStdString();
        EXPECT_TRUE(image.hasAlphaChannel()) << url.toStdString();
    }
    // The base sheet names images only through variables.
    const QString base = ReadResource(QStringLiteral(":resources/style_sheet_base.css"));
    // An unreadable base sheet would come back empty and satisfy the next check by accident, so
    // the test stops here.
    ASSERT_FALSE(base.isEmpty());
    EXPECT_FALSE(base.contains(QStringLiteral("url(")));
}

TEST_F(StyleManagerTest, DarkAccentsFromTheDefaultAccent)
{
    StyleManager m;
    m.SetMode(2, true);
    // The default accent is used unchanged as --accent-1. darker(165) divides the HSV value by
    // 1.65, so the blue channel falls from 143 to about 87. The dark sheet declares 105 there,
    // which shows that the derived accents replace the ingested ones.
    const QColor a(0x19, 0x80, 0x8f);
    EXPECT_EQ(m.variables.value("--accent-1"), QStringLiteral("#19808f"));
    EXPECT_EQ(m.variables.value("--accent-2"), a.darker(165).name());
    EXPECT_EQ(m.variables.value("--accent-3"), a.darker(180).name());
    EXPECT_EQ(m.variables.value("--accent-4"), QStringLiteral("#222222"));
}

TEST_F(StyleManagerTest, LightAccentsAndAnUnlistedMode)
{
    // In light mode --accent-4 keeps the accent's hue with saturation 20 and value 235; nullptr
    // means the loop computes it that way. For a grey, hue() returns -1 and the expected colour is
    // a plain grey of 235, or eb in each channel.
    const struct {
        QColor accent;
        const char* accent4;
    } cases[] = {
        {QColor(0x4d, 0x60, 0x81), nullptr},
        {QColor(200, 40, 40), nullptr},
        {QColor(128, 128, 128), "#ebebeb"}, // a grey has no hue
    };
    for (const auto& c : cases) {
        ColorPrefs::Get()->accent = c.accent;
        StyleManager m;
        m.SetMode(1, true);
        // The order is the reverse of dark mode: here the accent itself is --accent-3 and the
        // darker shades come before it.
        EXPECT_EQ(m.variables.value("--accent-1"), c.accent.darker(180).name());
        EXPECT_EQ(m.variables.value("--accent-2"), c.accent.darker(115).name());
        EXPECT_EQ(m.variables.value("--accent-3"), c.accent.name());
        const QString accent4 =
            c.accent4 ? QString::fromLatin1(c.accent4) : QColor::fromHsv(c.accent.hue(), 20, 235).name();
        EXPECT_EQ(m.variables.value("--accent-4"), accent4);
    }

    // Mode 3 reads the light sheet but derives dark accents.
    ColorPrefs::Get()->accent = QColor(200, 40, 40);
    StyleManager m;
    m.SetMode(3, true);
    // Black --contrast-high and a declared --preset-4 identify the light sheet, while an unchanged
    // accent in --accent-1 and the fixed #222222 identify the dark derivation.
    EXPECT_EQ(m.variables.value("--contrast-high"), QStringLiteral("rgb(0,0,0)"));
    EXPECT_TRUE(m.variables.contains("--preset-4"));
    EXPECT_EQ(m.variables.value("--accent-1"), QColor(200, 40, 40).name());
    EXPECT_EQ(m.variables.value("--accent-4"), QStringLiteral("#222222"));
}

TEST_F(StyleManagerTest, PresetFourAfterDarkLightDark)
{
    StyleManager m;
    m.SetMode(2, true);
    QString sheet = qApp->styleSheet();
    EXPECT_TRUE(sheet.contains(QStringLiteral("var(--preset-4)")));
    // Equal counts mean that --preset-4, which the dark sheet does not declare, is the only
    // reference left unexpanded.
    EXPECT_EQ(sheet.count(QStringLiteral("var(")), sheet.count(QStringLiteral("var(--preset-4)")));
    EXPECT_TRUE(sheet.contains(QStringLiteral("url(:resources/x-small-dark.png)")));

    m.SetMode(1, true);
    sheet = qApp->styleSheet();
    EXPECT_FALSE(sheet.contains(QStringLiteral("var(")));
    EXPECT_TRUE(sheet.contains(QStringLiteral("rgb(141,192,163)")));

    // Switching modes does not clear the map, so the light value of --preset-4 stays and fills the
    // gap in the dark sheet. The sheet for a mode thus depends on the modes the same manager
    // applied before.
    m.SetMode(2, true);
    EXPECT_EQ(m.variables.value("--preset-4"), QStringLiteral("rgb(141,192,163)"));
    sheet = qApp->styleSheet();
    EXPECT_FALSE(sheet.contains(QStringLiteral("var(")));
    EXPECT_TRUE(sheet.contains(QStringLiteral("rgb(221,221,221)"))); // dark contrast-high
}

TEST_F(StyleManagerTest, QuietShowsNoBoxOtherwiseTheStylesBoxComesAndGoes)
{
    StyleManager m;
    {
        // The inner block ends this recorder before the second one is created, so each covers a
        // single SetMode call. The second argument of SetMode is what suppresses the box.
        BoxRecorder boxes;
        m.SetMode(2, true);
        EXPECT_TRUE(boxes.shown.isEmpty());
    }
    BoxRecorder boxes;
    m.SetMode(1, false);
    // Stops the test if no box was recorded, since the lines below index the first entry.
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].title, QStringLiteral("Styles"));
    EXPECT_EQ(boxes.shown[0].text, QStringLiteral("Loading style.."));
    EXPECT_EQ(boxes.shown[0].buttons, 0);
    EXPECT_TRUE(boxes.shown[0].modal);
    EXPECT_EQ(MessageBoxesAlive(), 0) << "the box is closed and freed";
    EXPECT_FALSE(qApp->styleSheet().isEmpty());
}

// Qt may call a message handler from any thread, so access to the pointer below is guarded.
std::mutex messagesMutex;
// Points at a list on the stack of BothModesParse while capturing and is null otherwise. It must
// be null again before that list goes out of scope.
QStringList* messages = nullptr;

// Keeps the text only and does not pass it on to the previous handler, so Qt's messages are not
// printed while this one is installed.
void Capture(QtMsgType, const QMessageLogContext&, const QString& text)
{
    std::lock_guard<std::mutex> lock(messagesMutex);
    if (messages)
        messages->append(text);
}

// Styles a few widgets of every kind the sheet names, so the sheet is parsed.
void PolishSamples()
{
    // Adding a widget to the layout makes it a child of w, so all samples are freed when the
    // function returns.
    QWidget w;
    auto* layout = new QVBoxLayout(&w);
    layout->addWidget(new QPushButton(QStringLiteral("b")));
    layout->addWidget(new QComboBox);
    layout->addWidget(new QLineEdit);
    layout->addWidget(new QRadioButton(QStringLiteral("r")));
    layout->addWidget(new QGroupBox(QStringLiteral("g")));
    layout->addWidget(new QProgressBar);
    layout->addWidget(new QScrollBar);
    layout->addWidget(new QTableWidget(2, 2));
    layout->addWidget(new QMenuBar);
    w.show();
    // Qt applies a style sheet to a widget when it is polished. findChildren is recursive, so
    // inner parts such as the table's headers are covered too.
    for (QWidget* child : w.findChildren<QWidget*>())
        child->ensurePolished();
    QApplication::processEvents();
}

TEST_F(StyleManagerTest, BothModesParse)
{
    QStringList seen;
    {
        // The list is set before the handler is installed, so no early message is lost.
        std::lock_guard<std::mutex> lock(messagesMutex);
        messages = &seen;
    }
    const QtMessageHandler previous = qInstallMessageHandler(Capture);

    // The check itself can see a broken sheet.
    qApp->setStyleSheet(QStringLiteral("QWidget { color: red"));
    PolishSamples();
    const bool detects = seen.join('\n').contains(QStringLiteral("Could not parse"));
    // Drops the warning provoked by the broken sheet, which would otherwise make the final check
    // fail.
    seen.clear();

    StyleManager m;
    m.SetMode(2, true);
    PolishSamples();
    m.SetMode(1, true);
    PolishSamples();
    // The second dark pass differs from the first: --preset-4 now has a value from the light
    // sheet, whereas the first sheet still contained var(--preset-4). Both forms have to parse.
    m.SetMode(2, true);
    PolishSamples();

    // The handler is restored before the pointer is cleared and before any expectation is
    // evaluated, so a failure cannot leave Capture installed.
    qInstallMessageHandler(previous);
    {
        std::lock_guard<std::mutex> lock(messagesMutex);
        messages = nullptr;
    }
    EXPECT_TRUE(detects);
    EXPECT_FALSE(seen.join('\n').contains(QStringLiteral("Could not parse"))) << seen.join('\n').toStdString();
}

} // namespace
