/*
 * Exercises the installation and teardown of the application-wide look: font, style sheet,
 * preferences and colours, with a real ini file as their storage. Preferences and colours are
 * objects of the process, so each test starts and ends without them and without the file.
 * Installing reads the file, and teardown writes both objects back and drops them, which is why
 * the saved state is checked through newly constructed readers.
 */
#include "program_look.h"

#include "color_prefs.h"
#include "display_env.h"
#include "preferences.h"
#include "vna_lib.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>

namespace {

class ProgramLookTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureStyleResources();
        // Teardown can write the ini file, so it has to come before the removal; the other way
        // round, settings left from an earlier test would be back on disk.
        TearDownPreferences();
        QFile::remove(GetPreferencesIniPath());
    }
    void TearDown() override
    {
        TearDownPreferences();
        QFile::remove(GetPreferencesIniPath());
        // The sheet belongs to the application and would otherwise carry over into the next test.
        qApp->setStyleSheet(QString());
    }
    static QStringList KeysOf(const QString& group)
    {
        QSettings ini(GetPreferencesIniPath(), QSettings::IniFormat);
        ini.beginGroup(group);
        return ini.allKeys();
    }
};

TEST_F(ProgramLookTest, InstallingAppliesFontAndStoredStyleQuietly)
{
    {
        // The inner scope matters: the QSettings destructor writes the values to disk, and that
        // must happen before the installation reads them.
        QSettings ini(GetPreferencesIniPath(), QSettings::IniFormat);
        ini.setValue(QStringLiteral("Preferences/ProgramStyle"), 1);
        ini.setValue(QStringLiteral("Preferences/FontSize"), 14);
    }
    BoxRecorder boxes;
    InstallProgramLook();
    EXPECT_TRUE(boxes.shown.isEmpty());
    EXPECT_EQ(QApplication::font().family(), QStringLiteral("Arial"));
    EXPECT_EQ(QApplication::font().pointSize(), 14);
    const QString sheet = qApp->styleSheet();
    EXPECT_TRUE(sheet.contains(QStringLiteral("rgb(141,192,163)"))) << "the light sheet";
    EXPECT_FALSE(sheet.contains(QStringLiteral("var(")));
    EXPECT_EQ(Preferences::Get()->GetProgramStyle(), KV_STYLE_LIGHT);
    EXPECT_NE(ColorPrefs::Existing(), nullptr) << "the accent was read";
}

TEST_F(ProgramLookTest, ThemeSwitchShowsTheBox)
{
    InstallProgramLook();
    // Without an ini file the program starts dark. That sheet is recognised by a var() reference,
    // which the light sheet of the previous test must not contain.
    EXPECT_TRUE(qApp->styleSheet().contains(QStringLiteral("var(--preset-4)"))) << "a dark start";
    // Recording starts after the installation, so the single box counted below comes from the
    // switch itself.
    BoxRecorder boxes;
    ColorPrefs::Get()->LoadDefaultsLight();
    Preferences::Get()->SetProgramStyle(KV_STYLE_LIGHT, false);
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].title, QStringLiteral("Styles"));
    EXPECT_TRUE(qApp->styleSheet().contains(QStringLiteral("#4d6081")));
}

TEST_F(ProgramLookTest, TeardownSavesPreferencesThenColours)
{
    InstallProgramLook();
    Preferences::Get()->FontSize = 16;
    ColorPrefs::Get()->accent = QColor(1, 2, 3);
    TearDownPreferences();
    EXPECT_EQ(ColorPrefs::Existing(), nullptr);
    // These are the numbers of keys stored per group; adding or removing a stored setting means
    // changing them.
    EXPECT_EQ(KeysOf(QStringLiteral("Preferences")).size(), 23);
    EXPECT_EQ(KeysOf(QStringLiteral("ColorPrefs")).size(), 14);
    EXPECT_EQ(ColorPrefs(GetPreferencesIniPath()).accent, QColor(1, 2, 3));
    EXPECT_EQ(Preferences(GetPreferencesIniPath()).FontSize, 16);
}

TEST_F(ProgramLookTest, TeardownAfterClearWritesNothing)
{
    InstallProgramLook();
    ColorPrefs::Get()->accent = QColor(1, 2, 3);
    // After Clear, teardown must not save the values still in memory, the changed accent included.
    Preferences::Get()->Clear();
    TearDownPreferences();
    // A file that exists but holds no keys counts as nothing written.
    EXPECT_FALSE(QFile::exists(GetPreferencesIniPath()) &&
                 !QSettings(GetPreferencesIniPath(), QSettings::IniFormat).allKeys().isEmpty());
}

} // namespace
