// The command line and the choice of the translation file.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTranslator>

#include "application_settings.h"
#include "error_queue.h"
#include "hidden.h"
#include "program_entry.h"
#include "test_env.h"
#include "vna_lib.h"

namespace {

// The hidden flag and the error queue are shared by the whole process. They are reset on both
// sides of a test, so that neither earlier nor later tests affect each other through them.
class ProgramEntryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Hidden::Set(false);
        SysErr::ClearErrors();
    }
    void TearDown() override
    {
        Hidden::Set(false);
        SysErr::ClearErrors();
    }
};

TEST_F(ProgramEntryTest, ArgumentsTable)
{
    // Arguments are matched exactly and with their case, and each unknown one queues an error
    // without ending the parsing. {"a", "--hidden", "-hidden"} therefore gives two errors and
    // still sets the flag.
    struct Case {
        QStringList args;
        bool hidden;
        int errors;
    };
    const std::vector<Case> cases{
        {{}, false, 0},
        {{"--hidden"}, true, 0},
        {{"--hidden", "--hidden"}, true, 0},
        {{"--HIDDEN"}, false, 1},
        {{"a", "b"}, false, 2},
        {{"a", "--hidden", "-hidden"}, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        // Cleared again for each row, since the flag set by one row would hide a failure in the
        // next.
        Hidden::Set(false);
        SysErr::ClearErrors();
        ProgramEntry::ApplyArguments(c.args);
        EXPECT_EQ(Hidden::Get(), c.hidden);
        ASSERT_EQ(SysErr::GetErrorCount(), c.errors);
        for (int i = 0; i < c.errors; ++i)
            EXPECT_EQ(SysErr::GetNextErrorAsString(), "-8,Command line error;Unknown command line parameter");
    }
}

TEST_F(ProgramEntryTest, LanguageTable)
{
    struct Case {
        QString stored;
        QString locale;
        QString file; // empty: nothing is loaded
    };
    // "Default" takes just the language part of the locale, so fr_CA gives vna_fr.qm, while a
    // stored fr_CA is used whole. A malformed name yields no file rather than falling back to the
    // locale, which would have given vna_de.qm. The row with a trailing newline guards against a
    // pattern whose end anchor lets one through.
    const std::vector<Case> cases{
        {"Default", "fr_CA", "./translations/vna_fr.qm"},
        {"Default", "de_DE", "./translations/vna_de.qm"},
        {"fr_CA", "de_DE", "./translations/vna_fr_CA.qm"},
        {"fil", "de_DE", "./translations/vna_fil.qm"},
        {"zh_Hant", "de_DE", "./translations/vna_zh_Hant.qm"},
        {"../../etc/x", "de_DE", ""},
        {"fr/../de", "de_DE", ""},
        {"f", "de_DE", ""},
        {"fr_", "de_DE", ""},
        {"fr_CA_x", "de_DE", ""},
        {"fr\n", "de_DE", ""},
        {"", "de_DE", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        EXPECT_EQ(ProgramEntry::TranslationFilePath(ProgramEntry::ChooseLanguage(c.stored, c.locale)), c.file);
    }
}

TEST_F(ProgramEntryTest, StoredLanguageIsReadFromThePreferencesFile)
{
    const QString path = GetPreferencesIniPath();
    // Starts without a file, so the first check covers the case where nothing was ever stored.
    QFile::remove(path);
    EXPECT_EQ(ProgramEntry::StoredLanguage(), "Default");
    {
        // The block ends the settings object before StoredLanguage() reads the file, so the value
        // has to come from the file itself.
        ApplicationSettings settings(path);
        settings.Save(QStringLiteral("Preferences/Language"), QStringLiteral("fr_CA"));
    }
    EXPECT_EQ(ProgramEntry::StoredLanguage(), "fr_CA");
    QFile::remove(path);
}

// A one-string translation made with lrelease from the working folder's
// "translations" folder; the folder of another working folder is not looked at.
TEST_F(ProgramEntryTest, LoadsTheTranslationRelativeToTheWorkingFolder)
{
    // Given a list of folders, findExecutable() searches these and not the PATH.
    const QString lrelease = QStandardPaths::findExecutable(QStringLiteral("lrelease"), {"/usr/lib/qt5/bin"});
    ASSERT_FALSE(lrelease.isEmpty()) << "lrelease (qttools5-dev-tools) is missing";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkpath("work/translations"));
    const QString ts = dir.filePath("vna_xx.ts");
    QFile f(ts);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE TS>\n<TS version=\"2.1\" language=\"xx\">\n"
            "<context><name>MainWindow</name><message><source>Exit</source>"
            "<translation>Quitter</translation></message></context>\n</TS>\n");
    // Closed before lrelease starts, because buffered text would be missing for the other process.
    f.close();
    const QString qm = dir.filePath("work/translations/vna_xx.qm");
    ASSERT_EQ(QProcess::execute(lrelease, {"-silent", ts, "-qm", qm}), 0);

    const QString before = QDir::currentPath();
    QTranslator elsewhere;
    // Must run before the working folder changes: the .qm file already exists, but not below the
    // current folder.
    EXPECT_FALSE(ProgramEntry::LoadTranslation(elsewhere, "xx"));
    ASSERT_TRUE(QDir::setCurrent(dir.filePath("work")));
    QTranslator translator;
    const bool loaded = ProgramEntry::LoadTranslation(translator, "xx");
    QTranslator missing;
    const bool loadedMissing = ProgramEntry::LoadTranslation(missing, "yy");
    // Restored before the assertions. A failed ASSERT returns at once and would leave the process
    // in a temporary folder that is about to be deleted.
    QDir::setCurrent(before);
    ASSERT_TRUE(loaded);
    EXPECT_FALSE(loadedMissing);
    // The translator is asked directly and never installed in the application, so other tests keep
    // their texts.
    EXPECT_EQ(translator.translate("MainWindow", "Exit"), "Quitter");
}

} // namespace
