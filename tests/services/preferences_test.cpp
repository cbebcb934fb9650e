/*
 * Checks a settings store that loads its public fields from an INI file when constructed and
 * writes them back when destroyed, unless Clear was called. Most tests give it a file in a
 * temporary directory and use inner scopes to force the write before looking at the file or
 * loading it again. A second fixture covers the single shared instance and its create, save and
 * destroy cycle. The last tests check that a look object is driven in a fixed order when installed
 * and when the style changes.
 */
#include "preferences.h"

#include "application_settings.h"
#include "vna_lib.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <atomic>
#include <thread>
#include <type_traits>
#include <vector>

namespace {

// Names are relative to the Preferences group, with SCPIPrefs nested inside it. The exit save must
// write exactly this set, so a newly stored field needs a key here, a line in ExpectDefaults and a
// line in the round-trip test.
const QStringList kAllKeys = {
    "ProgramStyle", "TraceAntialiasing", "TraceThickness", "GraticuleWidth", "GraticuleDotted",
    "HighlightActivePlot", "ShowSweepIndicator", "ConfirmPreset", "ShowStdSelectorOneStd", "OnPresetPowerOn",
    "OnPresetPowerLevel", "FontSize", "ControlPanelOrientation", "ControlPanelsInScreenshotEnabled", "Language",
    "SCPIPrefs/Enabled", "SCPIPrefs/Port", "SCPIPrefs/LockoutDialogEnabled", "SCPIPrefs/LogEnabled",
    "SCPIPrefs/LogMaxEntries", "SCPIPrefs/LogMaxMessageLength", "SCPIPrefs/LogIsFIFO", "UseFactoryCal",
};

class PreferencesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes the test framework skip the test body, so no test runs with
        // an unusable path.
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("Preferences.ini"));
    }
    QStringList KeysInGroup()
    {
        QSettings ini(path, QSettings::IniFormat);
        ini.beginGroup(QStringLiteral("Preferences"));
        return ini.allKeys();
    }
    // Each test gets its own fixture object and so its own directory, which is deleted with it.
    QTemporaryDir dir;
    QString path;
};

// Expects every field at its built-in value, and also that the store will still save on exit.
// Tests that changed one field on purpose must put it back before calling this.
void ExpectDefaults(const Preferences& p)
{
    EXPECT_EQ(p.GetProgramStyle(), KV_STYLE_DARK);
    EXPECT_TRUE(p.TraceAntialiasing);
    EXPECT_EQ(p.TraceThickness, 1.0);
    EXPECT_EQ(p.GraticuleWidth, 1.0);
    EXPECT_TRUE(p.GraticuleDotted);
    EXPECT_TRUE(p.HighlightActivePlot);
    EXPECT_TRUE(p.ShowSweepIndicator);
    EXPECT_TRUE(p.ConfirmPreset);
    EXPECT_TRUE(p.ShowStdSelectorOneStd);
    EXPECT_TRUE(p.OnPresetPowerOn);
    EXPECT_EQ(p.OnPresetPowerLevel, 0);
    EXPECT_EQ(p.FontSize, 11);
    EXPECT_EQ(p.ControlPanelOrientation, 0);
    EXPECT_FALSE(p.ControlPanelsInScreenshotEnabled);
    EXPECT_EQ(p.Language, QStringLiteral("Default"));
    EXPECT_TRUE(p.SCPIEnabled);
    EXPECT_EQ(p.SCPIPort, 5026);
    EXPECT_TRUE(p.SCPILockoutDialogEnabled);
    EXPECT_FALSE(p.SCPILogEnabled);
    EXPECT_EQ(p.SCPILogMaxEntries, 1000);
    EXPECT_EQ(p.SCPILogMaxMessageLength, 1000);
    EXPECT_TRUE(p.SCPILogIsFIFO);
    EXPECT_TRUE(p.UseFactoryCal);
    EXPECT_TRUE(p.SaveOnClose());
}

TEST_F(PreferencesTest, NoFileGivesDefaultsAndExitWritesEveryKey)
{
    {
        Preferences p(path);
        ExpectDefaults(p);
        // Loading alone must not create the file; it first appears when p goes out of scope.
        EXPECT_FALSE(QFile::exists(path));
    }
    QStringList keys = KeysInGroup();
    QStringList expected = kAllKeys;
    keys.sort();
    expected.sort();
    EXPECT_EQ(keys, expected);

    QSettings ini(path, QSettings::IniFormat);
    // The style is stored as its number, 2 for dark, and booleans as the words true and false.
    EXPECT_EQ(ini.value("Preferences/ProgramStyle").toString(), QStringLiteral("2"));
    EXPECT_EQ(ini.value("Preferences/TraceAntialiasing").toString(), QStringLiteral("true"));
    EXPECT_EQ(ini.value("Preferences/ControlPanelsInScreenshotEnabled").toString(), QStringLiteral("false"));
    EXPECT_EQ(ini.value("Preferences/SCPIPrefs/Port").toString(), QStringLiteral("5026"));
    EXPECT_EQ(ini.value("Preferences/Language").toString(), QStringLiteral("Default"));
    // Compared as a number, so the test does not fix how 1.0 is spelled in the file.
    EXPECT_EQ(ini.value("Preferences/TraceThickness").toDouble(), 1.0);
}

TEST_F(PreferencesTest, OneKeyFileChangesOnlyThatField)
{
    {
        QSettings ini(path, QSettings::IniFormat);
        ini.setValue(QStringLiteral("Preferences/FontSize"), 14);
    }
    Preferences p(path);
    EXPECT_EQ(p.FontSize, 14);
    // Puts the one loaded field back so that ExpectDefaults can check all the others.
    p.FontSize = 11;
    ExpectDefaults(p);
}

TEST_F(PreferencesTest, HandWrittenValuesAreReadAsTyped)
{
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Written as raw text to bypass QSettings on the way in. The INI format separates nested
        // groups with a backslash, so SCPIPrefs\Port is read as the key SCPIPrefs/Port.
        f.write("[Preferences]\nControlPanelsInScreenshotEnabled=true\nLanguage=xx\nTraceThickness=2.5\n"
                "SCPIPrefs\\Port=abc\nUseFactoryCal=false\nProgramStyle=7\n");
    }
    Preferences p(path);
    EXPECT_TRUE(p.ControlPanelsInScreenshotEnabled);
    EXPECT_EQ(p.Language, QStringLiteral("xx")); // kept as read
    EXPECT_EQ(p.TraceThickness, 2.5);
    EXPECT_EQ(p.SCPIPort, 0); // present but not a number
    EXPECT_FALSE(p.UseFactoryCal);
    EXPECT_EQ(int(p.GetProgramStyle()), 7); // no clamping in the store
}

TEST_F(PreferencesTest, EveryFieldRoundTrips)
{
    {
        // Each value set below differs from its default, so a field that is not saved or not
        // loaded shows up as the default after the reload. 2.25 and 3.5 are exact in binary, which
        // allows plain equality.
        Preferences p(path);
        p.SetProgramStyle(KV_STYLE_LIGHT, true);
        p.TraceAntialiasing = false;
        p.TraceThickness = 2.25;
        p.GraticuleWidth = 3.5;
        p.GraticuleDotted = false;
        p.HighlightActivePlot = false;
        p.ShowSweepIndicator = false;
        p.ConfirmPreset = false;
        p.ShowStdSelectorOneStd = false;
        p.OnPresetPowerOn = false;
        p.OnPresetPowerLevel = 1;
        p.FontSize = 17;
        p.ControlPanelOrientation = 1;
        p.ControlPanelsInScreenshotEnabled = true;
        p.Language = QStringLiteral("zh");
        p.SCPIEnabled = false;
        p.SCPIPort = 6001;
        p.SCPILockoutDialogEnabled = false;
        p.SCPILogEnabled = true;
        p.SCPILogMaxEntries = 55;
        p.SCPILogMaxMessageLength = 66;
        p.SCPILogIsFIFO = false;
        p.UseFactoryCal = false;
    }
    Preferences p(path);
    EXPECT_EQ(p.GetProgramStyle(), KV_STYLE_LIGHT);
    EXPECT_FALSE(p.TraceAntialiasing);
    EXPECT_EQ(p.TraceThickness, 2.25);
    EXPECT_EQ(p.GraticuleWidth, 3.5);
    EXPECT_FALSE(p.GraticuleDotted);
    EXPECT_FALSE(p.HighlightActivePlot);
    EXPECT_FALSE(p.ShowSweepIndicator);
    EXPECT_FALSE(p.ConfirmPreset);
    EXPECT_FALSE(p.ShowStdSelectorOneStd);
    EXPECT_FALSE(p.OnPresetPowerOn);
    EXPECT_EQ(p.OnPresetPowerLevel, 1);
    EXPECT_EQ(p.FontSize, 17);
    EXPECT_EQ(p.ControlPanelOrientation, 1);
    EXPECT_TRUE(p.ControlPanelsInScreenshotEnabled);
    EXPECT_EQ(p.Language, QStringLiteral("zh"));
    EXPECT_FALSE(p.SCPIEnabled);
    EXPECT_EQ(p.SCPIPort, 6001);
    EXPECT_FALSE(p.SCPILockoutDialogEnabled);
    EXPECT_TRUE(p.SCPILogEnabled);
    EXPECT_EQ(p.SCPILogMaxEntries, 55);
    EXPECT_EQ(p.SCPILogMaxMessageLength, 66);
    EXPECT_FALSE(p.SCPILogIsFIFO);
    EXPECT_FALSE(p.UseFactoryCal);
}

TEST_F(PreferencesTest, ClearRemovesEveryGroupKeepsMemoryAndSkipsTheExitSave)
{
    {
        // These entries lie outside the Preferences group, to show that Clear empties the whole
        // file and not just its own keys.
        ApplicationSettings s(path);
        s.Save(QStringLiteral("DefaultSNPSaveDirectory"), QStringLiteral("/x"));
        s.Save(QStringLiteral("ColorPrefs/Accent"), QStringLiteral("#ff0000"));
        s.Save(QStringLiteral("MainWindow/Geometry"), 5);
    }
    {
        Preferences p(path);
        p.FontSize = 20;
        p.SavePreset();
        p.Clear();
        // Clear turns the exit save off. Otherwise the destructor would write the font size of 20,
        // still held in memory, back into the emptied file.
        EXPECT_FALSE(p.SaveOnClose());
        EXPECT_EQ(p.FontSize, 20);
        EXPECT_TRUE(QSettings(path, QSettings::IniFormat).allKeys().isEmpty());
    }
    EXPECT_TRUE(QSettings(path, QSettings::IniFormat).allKeys().isEmpty());
    Preferences next(path);
    EXPECT_EQ(next.FontSize, 11);
}

TEST_F(PreferencesTest, LoadPresetKeepsFieldsOfMissingKeys)
{
    Preferences p(path);
    p.FontSize = 19;
    p.Language = QStringLiteral("en");
    // A missing key leaves the current value alone instead of resetting it, so the font size stays
    // 19 and does not return to 11.
    p.LoadPreset(); // no file yet
    EXPECT_EQ(p.FontSize, 19);
    EXPECT_EQ(p.Language, QStringLiteral("en"));
}

// The measurement thread reads the flag while the GUI thread writes it.
static_assert(std::is_same_v<decltype(Preferences::UseFactoryCal), std::atomic<bool>>,
              "the factory-calibration flag is shared between threads");

TEST_F(PreferencesTest, FactoryCalFlagReadWhileWritten)
{
    Preferences p(path);
    p.UseFactoryCal = true;
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        // Ends on a write of false (19999 is odd).
        for (int i = 0; i < 20000; ++i)
            p.UseFactoryCal = (i % 2) == 0;
        // Set after the last write, so the reading loop below ends only when the writer has
        // finished.
        stop = true;
    });
    bool last = true;
    // The values read here are not checked, as either one is valid; the loop only makes the reads
    // overlap the writes.
    while (!stop.load())
        last = p.UseFactoryCal;
    writer.join();
    (void)last;
    EXPECT_FALSE(p.UseFactoryCal.load());
}

// Works on the one shared instance and the file at GetPreferencesIniPath(), which is deleted
// before and after each test so that no values carry over.
class ProcessPreferences : public ::testing::Test {
protected:
    void SetUp() override { QFile::remove(GetPreferencesIniPath()); }
    void TearDown() override
    {
        // Must come before the removal, because destroying the instance can write the file again.
        Preferences::DestroyInstance();
        QFile::remove(GetPreferencesIniPath());
    }
};

TEST_F(ProcessPreferences, FirstUseFromSeveralThreadsMakesOneInstance)
{
    // Sized in advance so that each thread writes only its own slot and no lock is needed.
    std::vector<Preferences*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&seen, i] { seen[i] = Preferences::Get(); });
    for (auto& t : threads)
        t.join();
    for (Preferences* p : seen)
        EXPECT_EQ(p, seen.front());
    EXPECT_EQ(Preferences::Get(), seen.front());
    EXPECT_EQ(Preferences::Get()->FilePath(), GetPreferencesIniPath());
}

TEST_F(ProcessPreferences, DestroyInstanceSavesAndReportsTheFlag)
{
    // The result tells whether the settings were saved: false without an instance, true after a
    // normal exit, and false again after Clear.
    EXPECT_FALSE(Preferences::DestroyInstance()); // none yet
    Preferences::Get()->FontSize = 15;
    EXPECT_TRUE(Preferences::DestroyInstance());
    EXPECT_EQ(QSettings(GetPreferencesIniPath(), QSettings::IniFormat).value("Preferences/FontSize").toInt(), 15);

    Preferences::Get()->Clear();
    // A change made after Clear is not saved either; the file must stay empty.
    Preferences::Get()->FontSize = 9;
    EXPECT_FALSE(Preferences::DestroyInstance());
    EXPECT_TRUE(QSettings(GetPreferencesIniPath(), QSettings::IniFormat).allKeys().isEmpty());
}

// Without an installed look the style is only stored.
TEST_F(ProcessPreferences, StyleWithoutLookIsStoredOnly)
{
    Preferences* p = Preferences::Get();
    p->SetProgramStyle(KV_STYLE_LIGHT, false);
    EXPECT_EQ(p->GetProgramStyle(), KV_STYLE_LIGHT);
}

// Writes each call as text to a list owned by the test. The look itself is handed over to
// Preferences, so the test could not easily read results kept inside it.
class RecordingLook : public ProgramLook {
public:
    explicit RecordingLook(QStringList* log) : calls(log) {}
    void SetApplicationFont(int pointSize) override { calls->append(QStringLiteral("font %1").arg(pointSize)); }
    void SetMode(int style, bool quiet) override
    {
        calls->append(QStringLiteral("mode %1 %2").arg(style).arg(quiet ? "quiet" : "loud"));
    }
    QStringList* calls;
};

TEST_F(PreferencesTest, InstalledLookGetsFontModeFontInOrder)
{
    // Declared before p so that it outlives the look, which holds a plain pointer to it.
    QStringList calls;
    Preferences p(path);
    p.FontSize = 13;
    p.InstallLook(std::make_unique<RecordingLook>(&calls));
    // Installing applies the stored state at once: font 13, then style 2 quietly, then the font
    // again. The later style change repeats the sequence with its own quiet argument, giving "mode
    // 1 loud".
    EXPECT_EQ(calls, (QStringList{"font 13", "mode 2 quiet", "font 13"}));
    calls.clear();
    p.SetProgramStyle(KV_STYLE_LIGHT, false);
    EXPECT_EQ(calls, (QStringList{"font 13", "mode 1 loud", "font 13"}));
    EXPECT_EQ(p.GetProgramStyle(), KV_STYLE_LIGHT);
}

} // namespace
