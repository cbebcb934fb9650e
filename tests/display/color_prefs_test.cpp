/*
 * Checks that ColorPrefs supplies default palettes, reads and writes its colours in an INI file,
 * and maps trace numbers to nine stored colours. The fixture gives each test its own temporary
 * path with no file behind it, so a test that needs stored values must write them before it
 * constructs the object. Results are compared with two palettes spelled out here. The last test
 * leaves the fixture and follows the shared instance through creation and destruction.
 */
#include "color_prefs.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

namespace {

// The tables below fill this by position, so a change in field order must be made in them too.
struct Palette {
    QColor accent, background, activeBackground, text, graticule;
    QColor trace[9];
};

const Palette kDark = {QColor(0x19, 0x80, 0x8f),
                       QColor(0, 0, 0),
                       QColor(20, 20, 30),
                       QColor(255, 255, 255),
                       QColor(255, 255, 255),
                       {QColor(255, 255, 0), QColor(255, 0, 255), QColor(0, 255, 0), QColor(0, 255, 255),
                        QColor(255, 0, 0), QColor(42, 212, 255), QColor(181, 137, 0), QColor(0, 128, 0),
                        QColor(255, 255, 255)}};

// Traces 3 and 7 have the same colours as in the dark palette; every other value differs, so a mix
// of the two palettes fails the comparison.
const Palette kLight = {QColor(0x4d, 0x60, 0x81),
                        QColor(255, 255, 255),
                        QColor(250, 250, 255),
                        QColor(0, 0, 0),
                        QColor(0, 0, 0),
                        {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255), QColor(0, 255, 255),
                         QColor(255, 0, 255), QColor(255, 255, 0), QColor(128, 0, 0), QColor(0, 128, 0),
                         QColor(0, 0, 128)}};

void ExpectPalette(const ColorPrefs& c, const Palette& p)
{
    EXPECT_EQ(c.accent, p.accent);
    EXPECT_EQ(c.background, p.background);
    EXPECT_EQ(c.activeBackground, p.activeBackground);
    EXPECT_EQ(c.text, p.text);
    EXPECT_EQ(c.graticule, p.graticule);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(c.trace[i], p.trace[i]) << i;
        EXPECT_EQ(c.trace[i].alpha(), 255) << i;
    }
}

class ColorPrefsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("Preferences.ini"));
    }
    void WriteFile(const QByteArray& text)
    {
        // WriteOnly truncates an existing file, so the text replaces all earlier keys. The file
        // closes on return, before a test reads it.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    QTemporaryDir dir;
    QString path;
};

TEST_F(ColorPrefsTest, NoFileGivesTheDarkPalette)
{
    ColorPrefs c(path);
    ExpectPalette(c, kDark);
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(ColorPrefsTest, DefaultTables)
{
    ColorPrefs c(path);
    c.LoadDefaultsLight();
    ExpectPalette(c, kLight);
    // Qt's named colours state the light trace table a second time, independent of the numbers in
    // kLight.
    const Qt::GlobalColor named[] = {Qt::red,    Qt::green,   Qt::blue,      Qt::cyan,    Qt::magenta,
                                     Qt::yellow, Qt::darkRed, Qt::darkGreen, Qt::darkBlue};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(c.trace[i], QColor(named[i])) << i;
    c.LoadDefaultsDark();
    ExpectPalette(c, kDark);
    EXPECT_FALSE(QFile::exists(path)) << "defaults are not written";
}

TEST_F(ColorPrefsTest, HandWrittenAndGarbageValues)
{
    // Three cases in one file: text that parses as a colour is taken, a key with a bad or empty
    // value gives an invalid colour, and a key that is absent (ActiveBackground, Text, Trace0)
    // keeps its dark default.
    WriteFile("[ColorPrefs]\nAccent=#ff0000\nBackground=not a colour\nTrace3=#00ff7f\nTrace8=\n"
              "Graticule=@Variant(garbage)\n");
    ColorPrefs c(path);
    EXPECT_EQ(c.accent, QColor(255, 0, 0));
    EXPECT_FALSE(c.background.isValid()) << "present but no colour: invalid, not the default";
    EXPECT_EQ(c.trace[3], QColor(0, 255, 127));
    EXPECT_FALSE(c.trace[8].isValid());
    EXPECT_FALSE(c.graticule.isValid());
    EXPECT_EQ(c.activeBackground, kDark.activeBackground);
    EXPECT_EQ(c.text, kDark.text);
    EXPECT_EQ(c.trace[0], kDark.trace[0]);
}

TEST_F(ColorPrefsTest, SaveAndLoadRoundTrip)
{
    {
        // The block destroys c before the file is read, so the checks below depend on what reached
        // the disk.
        ColorPrefs c(path);
        c.accent = QColor(1, 2, 3);
        // The fourth argument is alpha; it must survive the round trip as well.
        c.background = QColor(4, 5, 6, 7);
        c.activeBackground = QColor(8, 9, 10);
        c.text = QColor(11, 12, 13);
        c.graticule = QColor(14, 15, 16);
        for (int i = 0; i < 9; ++i)
            c.trace[i] = QColor(20 + i, 40 + i, 60 + i);
        c.Save();
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_TRUE(text.contains("[ColorPrefs]"));
    // QSettings writes a QColor in its @Variant form, not as the #rrggbb text that the loader also
    // accepts.
    EXPECT_TRUE(text.contains("Accent=@Variant("));
    EXPECT_TRUE(text.contains("Trace8=@Variant("));

    ColorPrefs back(path);
    EXPECT_EQ(back.accent, QColor(1, 2, 3));
    EXPECT_EQ(back.background, QColor(4, 5, 6, 7));
    EXPECT_EQ(back.activeBackground, QColor(8, 9, 10));
    EXPECT_EQ(back.text, QColor(11, 12, 13));
    EXPECT_EQ(back.graticule, QColor(14, 15, 16));
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(back.trace[i], QColor(20 + i, 40 + i, 60 + i)) << i;

    // A new save replaces hand-written values.
    WriteFile("[ColorPrefs]\nAccent=#ffffff\n");
    back.Save();
    EXPECT_EQ(ColorPrefs(path).accent, QColor(1, 2, 3));
}

TEST_F(ColorPrefsTest, TraceColourIndices)
{
    ColorPrefs c(path);
    // Numbers past 8 wrap round: 9 gives 0 and 13 gives 4. Negative ones all give trace 0; a plain
    // remainder would not do, as -100 % 9 is -1 in C++.
    EXPECT_EQ(c.GetTraceColor(9), c.trace[0]);
    EXPECT_EQ(c.GetTraceColor(13), c.trace[4]);
    EXPECT_EQ(c.GetTraceColor(-1), c.trace[0]);
    EXPECT_EQ(c.GetTraceColor(-100), c.trace[0]);
    EXPECT_EQ(c.GetTraceColor(8), c.trace[8]);

    c.SetTraceColor(10, QColor(9, 9, 9));
    EXPECT_EQ(c.trace[1], QColor(9, 9, 9));
    // Copies taken before the negative writes, to show that these change trace 0 and leave the
    // other fields alone.
    const QColor graticule = c.graticule;
    const QColor text = c.text;
    c.SetTraceColor(-1, QColor(7, 7, 7));
    c.SetTraceColor(-1000000, QColor(7, 7, 7));
    EXPECT_EQ(c.trace[0], QColor(7, 7, 7));
    EXPECT_EQ(c.graticule, graticule);
    EXPECT_EQ(c.text, text);
    for (int i = 2; i < 9; ++i)
        EXPECT_EQ(c.trace[i], kDark.trace[i]) << i;
}

TEST_F(ColorPrefsTest, LightThenDarkRestoresEveryDarkDefault)
{
    ColorPrefs c(path);
    c.accent = QColor(1, 1, 1);
    for (int i = 0; i < 9; ++i)
        c.SetTraceColor(i, QColor(i, i, i));
    c.LoadDefaultsLight();
    c.LoadDefaultsDark();
    ExpectPalette(c, kDark);
}

TEST(ColorPrefsProcess, FirstUseReadsThePreferencesFile)
{
    // Drops an instance that earlier code in this process may have created. Existing() then
    // returns null without creating one, while Get() creates it and keeps returning the same
    // pointer.
    ColorPrefs::DestroyInstance();
    EXPECT_EQ(ColorPrefs::Existing(), nullptr);
    ColorPrefs* c = ColorPrefs::Get();
    EXPECT_EQ(ColorPrefs::Existing(), c);
    EXPECT_EQ(ColorPrefs::Get(), c);
    EXPECT_TRUE(c->FilePath().endsWith(QStringLiteral("/Kelvane/vna/Preferences.ini")));
    ColorPrefs::DestroyInstance();
    EXPECT_EQ(ColorPrefs::Existing(), nullptr);
}

} // namespace
