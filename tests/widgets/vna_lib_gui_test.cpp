/*
 * Runs the file and folder choosers against real QFileDialogs and checks the desktop size and
 * screen count. A driver created before the call records what the dialog offers, then accepts or
 * rejects it; the test compares that record, the returned path and the folder stored under the
 * key. The stored folders live in one ini file, which the fixture deletes before and after each
 * test so that no remembered folder reaches the next.
 */
#include "vna_lib_gui.h"

#include "dialog_driver.h"
#include "vna_lib.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>

namespace {

class Choosers : public ::testing::Test {
protected:
    void SetUp() override
    {
#if defined(TB_TSAN)
        // The file dialog's model runs worker threads inside Qt, which the
        // sanitizer cannot see into; nothing of ours is threaded here.
        GTEST_SKIP() << "file dialogs are not checked under ThreadSanitizer";
#endif
        // The result is ignored, since the file may not exist yet.
        QFile::remove(GetPreferencesIniPath());
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override { QFile::remove(GetPreferencesIniPath()); }
    // Reads the ini file through its own QSettings instead of trusting the chooser's result. A
    // missing key gives an invalid QVariant, which tells "nothing stored" from an empty folder
    // name.
    QVariant Stored(const QString& key) { return QSettings(GetPreferencesIniPath(), QSettings::IniFormat).value(key); }

    QTemporaryDir dir;
};

// Holds copies of the dialog's state, because the dialog itself may be gone by the time the
// chooser returns.
struct SeenDialog {
    QString folder;
    QStringList selected;
    QString nameFilter;
    QString caption;
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    QFileDialog::AcceptMode accept = QFileDialog::AcceptOpen;
};

// Call it before selecting anything, as a selection changes what the dialog reports. The values
// are matched to the fields by position, and swapping the two neighbouring strings would still
// compile.
SeenDialog Describe(QFileDialog* d)
{
    return {d->directory().absolutePath(), d->selectedFiles(), d->selectedNameFilter(), d->windowTitle(),
            d->fileMode(), d->acceptMode()};
}

TEST_F(Choosers, SaveStartsAtTheKeysFolderAndRemembersTheChoice)
{
    const QString key = QStringLiteral("DefaultSNPSaveDirectory");
    SetDefaultUserDirectory(key, dir.path());
    // The chosen file lies in a different folder from the starting one, so an updated key can be
    // told from an untouched one.
    QDir(dir.path()).mkdir(QStringLiteral("out"));
    const QString chosen = dir.path() + "/out/result.s2p";

    SeenDialog seen;
    DialogDriver<QFileDialog> driver([&](QFileDialog* d) {
        seen = Describe(d);
        d->selectFile(chosen);
        // QFileDialog's own accept is protected; the call through QDialog is allowed and, being
        // virtual, still reaches it.
        static_cast<QDialog*>(d)->accept();
    });
    const QString result = GetFileNameSave(nullptr, QStringLiteral("Save Touchstone"),
                                           QStringLiteral("S1P (*.s1p);;S2P (*.s2p)"), key, QStringLiteral("trace.s2p"),
                                           QStringLiteral("S2P (*.s2p)"));
    ASSERT_TRUE(driver.Found());
    EXPECT_EQ(seen.caption, QStringLiteral("Save Touchstone"));
    EXPECT_EQ(seen.accept, QFileDialog::AcceptSave);
    EXPECT_EQ(seen.folder, dir.path());
    ASSERT_EQ(seen.selected.size(), 1);
    EXPECT_EQ(seen.selected.first(), dir.path() + "/trace.s2p");
    // The wanted filter is second in the list, so a dialog that fell back to the first would fail
    // here.
    EXPECT_EQ(seen.nameFilter, QStringLiteral("S2P (*.s2p)"));
    EXPECT_EQ(result, chosen);
    // What is remembered is the folder of the chosen file, not the file's path.
    EXPECT_EQ(Stored(key).toString(), dir.path() + "/out");
}

TEST_F(Choosers, SaveWithoutStoredFolderOrFilter)
{
    const QString key = QStringLiteral("DefaultImageSaveDirectory");
    SeenDialog seen;
    DialogDriver<QFileDialog> driver([&](QFileDialog* d) {
        seen = Describe(d);
        d->reject();
    });
    const QString result = GetFileNameSave(nullptr, QStringLiteral("Save Image"),
                                           QStringLiteral("PNG (*.png);;JPG (*.jpg)"), key, QStringLiteral("shot.png"),
                                           QString());
    ASSERT_TRUE(driver.Found());
    // Compared as QDir objects, so two spellings of the same folder count as equal.
    EXPECT_EQ(QDir(seen.folder), QDir(GetMyDocumentsPath()));
    EXPECT_EQ(seen.nameFilter, QStringLiteral("PNG (*.png)")); // the toolkit's first
    EXPECT_TRUE(result.isNull());
    EXPECT_FALSE(Stored(key).isValid()) << "a cancel stores nothing";
}

TEST_F(Choosers, CancelLeavesTheRememberedFolder)
{
    const QString key = QStringLiteral("DefaultPresetSaveDirectory");
    SetDefaultUserDirectory(key, dir.path());
    // The first pass cancels a save, the second an open; the stored folder has to survive both.
    for (int open = 0; open < 2; ++open) {
        DialogDriver<QFileDialog> driver([&](QFileDialog* d) { d->reject(); });
        const QString result =
            open ? GetFileNameOpen(nullptr, QStringLiteral("Load"), QStringLiteral("*.vnastate"), key, QString())
                 : GetFileNameSave(nullptr, QStringLiteral("Save"), QStringLiteral("*.vnastate"), key, QString(),
                                   QString());
        ASSERT_TRUE(driver.Found());
        EXPECT_TRUE(result.isNull());
        EXPECT_EQ(Stored(key).toString(), dir.path());
    }
}

TEST_F(Choosers, OpenStartsAtTheKeysFolderAndRemembersTheFilesFolder)
{
    const QString key = QStringLiteral("DefaultCalSetSaveDirectory");
    SetDefaultUserDirectory(key, dir.path());
    QDir(dir.path()).mkdir(QStringLiteral("cals"));
    const QString file = dir.path() + "/cals/a.vnacal";
    // An open dialog accepts only a file that exists, so an empty one is created first.
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();

    SeenDialog seen;
    DialogDriver<QFileDialog> driver([&](QFileDialog* d) {
        seen = Describe(d);
        d->selectFile(file);
        static_cast<QDialog*>(d)->accept();
    });
    const QString result = GetFileNameOpen(nullptr, QStringLiteral("Load Calibration"),
                                           QStringLiteral("Calibration (*.vnacal)"), key, QStringLiteral("a.vnacal"));
    ASSERT_TRUE(driver.Found());
    EXPECT_EQ(seen.accept, QFileDialog::AcceptOpen);
    EXPECT_EQ(seen.folder, dir.path());
    EXPECT_EQ(result, file);
    EXPECT_EQ(Stored(key).toString(), dir.path() + "/cals");
}

TEST_F(Choosers, FolderChooser)
{
    const QString key = QStringLiteral("DefaultUserCalKitDirectory");
    SetDefaultUserDirectory(key, dir.path());
    QDir(dir.path()).mkdir(QStringLiteral("kits"));
    SeenDialog seen;
    bool dirsOnly = false;
    DialogDriver<QFileDialog> driver([&](QFileDialog* d) {
        seen = Describe(d);
        dirsOnly = d->testOption(QFileDialog::ShowDirsOnly);
        d->selectFile(dir.path() + "/kits");
        static_cast<QDialog*>(d)->accept();
    });
    EXPECT_EQ(GetUserDirectory(nullptr, QStringLiteral("Set User Cal Kit Directory"), key), dir.path() + "/kits");
    ASSERT_TRUE(driver.Found());
    EXPECT_EQ(seen.folder, dir.path());
    // Rules out the modes that pick files instead of demanding one particular folder mode.
    EXPECT_NE(seen.mode, QFileDialog::AnyFile);
    EXPECT_NE(seen.mode, QFileDialog::ExistingFile);
    EXPECT_NE(seen.mode, QFileDialog::ExistingFiles);
    EXPECT_TRUE(dirsOnly);
    EXPECT_EQ(Stored(key).toString(), dir.path() + "/kits");

    // Cancels with a folder already remembered from the first call: the result is null, and the
    // key must keep that folder.
    DialogDriver<QFileDialog> cancel([&](QFileDialog* d) { d->reject(); });
    EXPECT_TRUE(GetUserDirectory(nullptr, QStringLiteral("Set"), key).isNull());
    EXPECT_EQ(Stored(key).toString(), dir.path() + "/kits");
}

TEST(Desktop, SizeAndScreenCount)
{
    EXPECT_EQ(GetDesktopMonitorCount(), QGuiApplication::screens().size());
    EXPECT_GE(GetDesktopMonitorCount(), 1);
    // The virtual size spans all screens of the desktop together, so with several monitors it is
    // larger than the primary screen alone.
    EXPECT_EQ(GetDesktopRealEstate(), QGuiApplication::primaryScreen()->virtualSize());
    EXPECT_GT(GetDesktopRealEstate().width(), 0);
}

} // namespace
