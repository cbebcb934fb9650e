/*
 * Checks the program's path helpers, file-name rules, time-span text, clock, remembered folders
 * and the text writer for complex values. The path and folder tests work on the real file system
 * and compare against the Documents location and testenv::TempHome(), so HOME must match that
 * folder when they start. Tests that change HOME, the preferences file or the process file-size
 * limit put it back or remove it for the tests that follow.
 */
#include "vna_lib.h"

#include "application_settings.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <csignal>
#include <cstdlib>
#include <string>

#include <sys/resource.h>

namespace {

QString Docs() { return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation); }

QString ReadAll(const QString& path)
{
    QFile f(path);
    // The marker tells a file that cannot be opened from an empty one, which a test below expects
    // after saving no values.
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("<missing>");
    return QString::fromUtf8(f.readAll());
}

TEST(ProgramPaths, DocumentsFolderIsCreatedAndEndsWithSlash)
{
    // Removing the tree first means the folder can exist afterwards just because
    // GetMyDocumentsPath made it, parents included.
    QDir(Docs() + "/Kelvane").removeRecursively();
    const QString path = GetMyDocumentsPath();
    EXPECT_EQ(path, Docs() + "/Kelvane/vna/");
    EXPECT_TRUE(QFileInfo(path).isDir());
    EXPECT_EQ(GetPreferencesIniPath(), path + "Preferences.ini");
}

TEST(ProgramPaths, PerUserDataAndFactoryCalCache)
{
    const QString home = testenv::TempHome();
    EXPECT_EQ(GetProgramDataPath(), home + "/.kel_vane/");
    EXPECT_TRUE(QFileInfo(home + "/.kel_vane").isDir());
    EXPECT_EQ(GetFactoryCalFolder(), home + "/.kel_vane/cal_files/");

    // The serial number is padded with spaces on the left to eight characters, the sign counted:
    // 42 gets six spaces and so does -5. Nine digits are kept whole, not cut.
    const struct {
        int serial;
        const char* name;
    } cases[] = {
        {12345678, "kv7100_12345678.vnacal"},
        {42, "kv7100_      42.vnacal"},
        {1234, "kv7100_    1234.vnacal"},
        {123456789, "kv7100_123456789.vnacal"},
        {-5, "kv7100_      -5.vnacal"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetFactoryCalFileName(c.serial), GetFactoryCalFolder() + QLatin1String(c.name)) << c.serial;
}

TEST(ProgramPaths, NoHomeGivesEmptyDataPaths)
{
    // The string is a copy because setenv and unsetenv may change the storage that getenv points
    // to. HOME has to be set here, as a null pointer cannot become a std::string.
    const std::string saved = std::getenv("HOME");
    for (bool unset : {false, true}) {
        if (unset)
            ::unsetenv("HOME");
        else
            ::setenv("HOME", "", 1);
        // An empty and an unset HOME must both give an empty path; appending to an empty home
        // would otherwise yield /.kel_vane/ at the file-system root.
        EXPECT_TRUE(GetProgramDataPath().isEmpty());
        EXPECT_TRUE(GetFactoryCalFolder().isEmpty());
        EXPECT_TRUE(GetFactoryCalFileName(42).isEmpty());
    }
    ::setenv("HOME", saved.c_str(), 1);
    EXPECT_EQ(GetProgramDataPath(), testenv::TempHome() + "/.kel_vane/");
}

TEST(ProgramPaths, ManualsFolderIsAFileUrl)
{
    const QString text = GetManualsDir();
    const QUrl url(text);
    ASSERT_TRUE(url.isValid());
    EXPECT_TRUE(url.isLocalFile());
    EXPECT_TRUE(text.startsWith(QStringLiteral("file:///")));
    EXPECT_FALSE(text.startsWith(QStringLiteral("file:////")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("/../manuals/")));
    // The text keeps its /../ step and final slash, so both sides are cleaned first:
    // /opt/x/bin/../manuals/ becomes /opt/x/manuals.
    EXPECT_EQ(QDir::cleanPath(url.toLocalFile()),
              QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../manuals"));
}

TEST(FileNames, Validity)
{
    // The empty name passes, and a space is fine inside a name but not at either end. The
    // extension B character takes two UTF-16 units in a QString, so a test of single units would
    // not see a letter.
    const struct {
        const char* name;
        bool valid;
    } cases[] = {
        {"", true},
        {"Trace (2)_x-y", true},
        {"abc123", true},
        {"a b", true},
        {" a", false},
        {"a ", false},
        {"\ta", false},
        {"a.b", false},
        {"a/b", false},
        {"a\\b", false},
        {"a:b", false},
        {"a*b", false},
        {"Messung_\xc3\xa4\xc3\xb6\xc3\xbc", true},   // Latin letters with diacritics
        {"\xd0\xb8\xd0\xb7\xd0\xbc\xd0\xb5\xd1\x80", true}, // Cyrillic
        {"\xe6\xb5\x8b\xe9\x87\x8f 1", true},           // CJK
        {"\xd9\xa1\xd9\xa2\xd9\xa3", true},            // Arabic-Indic digits
        {"\xf0\xa0\x80\x80x", true},                    // CJK extension B, outside the BMP
        {"a\xe2\x82\xac", false},                       // euro sign
        {"\xf0\x9f\x98\x80", false},                    // emoji
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsValidFileName(QString::fromUtf8(c.name)), c.valid) << c.name;
}

TEST(FileNames, TouchstoneSuffixes)
{
    EXPECT_TRUE(IsS1PFile(QStringLiteral("X.S1P")));
    EXPECT_TRUE(IsS1PFile(QStringLiteral("/a.b/c.s1p")));
    EXPECT_FALSE(IsS1PFile(QStringLiteral("c.s2p")));
    EXPECT_FALSE(IsS1PFile(QStringLiteral("s1p")));
    EXPECT_TRUE(IsS2PFile(QStringLiteral("x.s2p")));
    EXPECT_TRUE(IsS2PFile(QStringLiteral("x.S2p")));
    EXPECT_FALSE(IsS2PFile(QStringLiteral("x.s2p.bak")));
    EXPECT_FALSE(IsS2PFile(QStringLiteral("x.s2p/")));
}

TEST(FileNames, ClippedBaseName)
{
    // The base name has 25 characters and is cut to the first 20; the 20-character name below
    // stays whole.
    EXPECT_EQ(GetFileNameFromPathClipped(QStringLiteral("/a/b/averyveryverylongfilename.tar.gz")),
              QStringLiteral("averyveryverylongfil"));
    EXPECT_EQ(GetFileNameFromPathClipped(QStringLiteral("/a/b.c/short.s2p")), QStringLiteral("short"));
    EXPECT_EQ(GetFileNameFromPathClipped(QStringLiteral("exactlytwentychars12.x")), QStringLiteral("exactlytwentychars12"));
    EXPECT_EQ(GetFileNameFromPathClipped(QString()), QString());
}

TEST(TimeSpan, Boundaries)
{
    // Values are cut down, not rounded: 59999 ms is still 0 minutes. From one day on the minutes
    // are dropped, so 90061000 ms, which is 1 day, 1 hour, 1 minute and 1 second, reads 1d 1h.
    const struct {
        long ms;
        const char* text;
    } cases[] = {
        {0, "0h 0m"},
        {59999, "0h 0m"},
        {60000, "0h 1m"},
        {3599999, "0h 59m"},
        {3660000, "1h 1m"},
        {86399999, "23h 59m"},
        {86400000, "1d 0h"},
        {90061000, "1d 1h"},
        {10L * 86400000L + 5 * 3600000L + 59 * 60000L, "10d 5h"},
        {-1, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetTimeSpanString(c.ms), QLatin1String(c.text)) << c.ms;
    EXPECT_TRUE(GetTimeSpanString(-1).isEmpty());
}

TEST(SystemHelpers, SleepAndClock)
{
    const qint64 t0 = GetMsSinceEpoch();
    EXPECT_NEAR(double(t0), double(QDateTime::currentMSecsSinceEpoch()), 1000.0);
    SystemSleep(-100); // returns at once
    SystemSleep(20);
    EXPECT_GE(GetMsSinceEpoch() - t0, 19);
}

// Deletes the preferences file before and after each test, so a key starts out unset and the
// Documents fallback can be tested.
class RememberedFolders : public ::testing::Test {
protected:
    void SetUp() override { QFile::remove(GetPreferencesIniPath()); }
    void TearDown() override { QFile::remove(GetPreferencesIniPath()); }
};

TEST_F(RememberedFolders, DefaultSetAndGetAtTopLevel)
{
    const QString key = QStringLiteral("DefaultSNPSaveDirectory");
    EXPECT_EQ(GetDefaultUserDirectory(key), GetMyDocumentsPath());
    EXPECT_EQ(GetDefaultUserDirectory(QString()), GetMyDocumentsPath());

    SetDefaultUserDirectory(key, QStringLiteral("/some/where"));
    EXPECT_EQ(GetDefaultUserDirectory(key), QStringLiteral("/some/where"));
    EXPECT_EQ(GetDefaultUserDirectory(QStringLiteral("DefaultPresetSaveDirectory")), GetMyDocumentsPath());

    QSettings ini(GetPreferencesIniPath(), QSettings::IniFormat);
    EXPECT_TRUE(ini.childKeys().contains(key));
    // QSettings keeps keys without a group under General in the ini file and reports them as
    // top-level keys, so no group is listed.
    EXPECT_TRUE(ini.childGroups().isEmpty());
    EXPECT_EQ(ini.value(key).toString(), QStringLiteral("/some/where"));
}

TEST_F(RememberedFolders, SetUserDirectoryOnlyForExistingFolders)
{
    const QString key = QStringLiteral("DefaultUserCalKitDirectory");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SetUserDirectory(dir.path() + "/missing", key);
    EXPECT_EQ(GetDefaultUserDirectory(key), GetMyDocumentsPath());
    // QDir reads an empty path as the current folder, so an existence check through it would
    // accept this one.
    SetUserDirectory(QString(), key);
    EXPECT_EQ(GetDefaultUserDirectory(key), GetMyDocumentsPath());
    QFile file(dir.path() + "/file.txt");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    SetUserDirectory(file.fileName(), key);
    EXPECT_EQ(GetDefaultUserDirectory(key), GetMyDocumentsPath());
    SetUserDirectory(dir.path(), key);
    EXPECT_EQ(GetDefaultUserDirectory(key), dir.path());
}

TEST_F(RememberedFolders, KeysLiveBesideTheGroupsOfOtherStores)
{
    {
        ApplicationSettings s(GetPreferencesIniPath());
        s.BeginGroup(QStringLiteral("Preferences"));
        s.Save(QStringLiteral("FontSize"), 14);
        s.EndGroup();
    }
    SetDefaultUserDirectory(QStringLiteral("DefaultImageSaveDirectory"), QStringLiteral("/img"));
    QSettings ini(GetPreferencesIniPath(), QSettings::IniFormat);
    EXPECT_EQ(ini.value(QStringLiteral("Preferences/FontSize")).toInt(), 14);
    EXPECT_EQ(ini.value(QStringLiteral("DefaultImageSaveDirectory")).toString(), QStringLiteral("/img"));
}

TEST(SaveComplexArray, WritesOneLinePerValue)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("values.txt"));
    // Numbers carry six significant digits, so 0.1234567 is rounded to 0.123457 and 1234567 turns
    // to exponent form.
    SaveComplexArray(path, {{1.0, -2.5}, {0.1234567, 1e-9}, {1234567.0, 0.0}});
    EXPECT_EQ(ReadAll(path), QStringLiteral("1, -2.5\n0.123457, 1e-09\n1.23457e+06, 0\n"));
    SaveComplexArray(path, {});
    EXPECT_EQ(ReadAll(path), QString());
}

TEST(SaveComplexArray, FailedWriteLeavesTheFileIntact)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("values.txt"));
    SaveComplexArray(path, {{1.0, 2.0}});
    // A file-size limit makes the write fail part way, also for root.
    QVector<std::complex<double>> many(10000, {3.0, 4.0});
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    // Just the soft limit is lowered, so the old value can be restored without privileges. The
    // 10000 lines of 5 bytes need 50000 bytes, far over 64.
    small.rlim_cur = 64;
    // Passing the limit raises SIGXFSZ, which ends the process by default; ignored, it lets the
    // write fail with an error. So it is ignored before the limit drops and restored after the
    // limit is lifted.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    SaveComplexArray(path, many);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(ReadAll(path), QStringLiteral("1, 2\n"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("values.txt")});

    // A missing folder: nothing is written and nothing crashes.
    SaveComplexArray(dir.filePath(QStringLiteral("no/such/folder/x.txt")), {{1.0, 1.0}});
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("no"))));
}

} // namespace
