/*
 * Drives CalKitManager directly, with no wizard around it, against a user kit folder inside a
 * temporary directory. The fixture redirects the user kit setting there first. A test then plants
 * any .kvk files it needs and builds the manager, which merges them with the 19 system kits. Name
 * questions and message boxes are answered and recorded by a ModalAnswerer that must be alive
 * during the call, and the kit editor is replaced by a callback. Results are checked both through
 * the manager's list and in the files on disk.
 */
#include "calkit_manager.h"
#include "kit_dialogs_support.h"
#include "modal_answerer.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "application_settings.h"
#include "hidden.h"
#include "vna_lib.h"

namespace {

const char* const kInvalidName = "Invalid file name.\nPlease use letters, numbers, spaces, and underscores only.";
const char* const kNameExists = "Cal kit with this name already exists, aborting.";

// Yields an empty array when the file cannot be opened, so a missing and an empty file look alike.
// Compare the result with non-empty content.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every file below the folder, relative to it.
QStringList FilesBelow(const QString& folder)
{
    QStringList files;
    // Hidden and system files are included so that a stray file of any such kind makes the exact
    // comparisons in the tests fail.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(folder).relativeFilePath(it.next()));
    // The iterator gives no fixed order, so the list is sorted to compare it with a literal one.
    files.sort();
    return files;
}

// Searches a fresh copy of the list, case-sensitively, and gives -1 for an unlisted name. The
// position holds until the list is rebuilt: adding, deleting or editing a kit can shift it, so
// look it up again afterwards.
int IndexOf(const CalKitManager& m, const QString& name)
{
    const QList<VNACalKitListInfo> list = m.GetCalKitInfo();
    for (int i = 0; i < list.size(); ++i) {
        if (list[i].name == name)
            return i;
    }
    return -1;
}

using kittest::ExpectSameKit;

class CalKitManagerTest : public ::testing::Test {
protected:
    // The user folder is named but not created, which lets a test observe who creates it. Tests
    // that need it call MakeUserFolder or WriteUserFile.
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        user = root.filePath("user");
        SetDefaultUserDirectory(userCalKitDirectoryKey, user);
        Hidden::Set(false);
    }

    // Hidden mode is shared state outside the fixture. Resetting it here covers a test that a
    // failed ASSERT ends while the mode is still on.
    void TearDown() override { Hidden::Set(false); }

    // Harmless to repeat, since mkpath succeeds on an existing folder. A failed ASSERT in this
    // helper returns from the helper alone; the calling test runs on, marked as failed.
    void MakeUserFolder() { ASSERT_TRUE(QDir().mkpath(user)); }

    QString UserFile(const QString& name) const { return QDir(user).filePath(name); }

    // The QFile closes on return, so the content is complete on disk before a manager built
    // afterwards reads it. Call this ahead of the constructor if the kit should be listed from the
    // start.
    void WriteUserFile(const QString& name, const QByteArray& content)
    {
        MakeUserFolder();
        QFile f(UserFile(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }

    // Deletes the directory when destroyed. Google Test builds a new fixture for each test, so no
    // kit leaks from one test to the next.
    QTemporaryDir root;
    QString user;
};

TEST_F(CalKitManagerTest, ListsTheCatalogue)
{
    CalKitManager m;
    // No user folder exists here, so all 19 are system kits at indices 0 to 18. The other tests
    // rely on this: a user kit has to sit at index 19 or above.
    EXPECT_EQ(m.Count(), 19);
    EXPECT_TRUE(m.CalKitNameExists("uCal"));
    EXPECT_FALSE(m.CalKitNameExists("ucal"));
    EXPECT_FALSE(m.CalKitNameExists(""));
    const VNACalKit kit = m.GetCalKit("85056D");
    EXPECT_EQ(kit.name, "85056D");
    EXPECT_EQ(kit.standards.size(), 7);
    // An unknown name gives an empty kit, not an error. Its connector is still 2.4mm, a valid
    // value, so test the name to tell whether a kit was found.
    const VNACalKit none = m.GetCalKit("85056d");
    EXPECT_TRUE(none.name.isEmpty());
    EXPECT_TRUE(none.standards.isEmpty());
    EXPECT_EQ(none.Connector, VNAConnector2_4mm);
}

TEST_F(CalKitManagerTest, AddRefusesListedAndEmptyNames)
{
    CalKitManager m;
    for (const char* name : {"uCal", ""}) {
        // A new answerer for each name starts with an empty record, so exactly one box must belong
        // to this call.
        ModalAnswerer answerer;
        m.AddCalKit(name);
        ASSERT_EQ(answerer.seen.size(), 1) << name;
        const bool empty = QString(name).isEmpty();
        EXPECT_EQ(answerer.seen[0].title, empty ? "Error" : "Warning");
        EXPECT_EQ(answerer.seen[0].text, empty ? kInvalidName : kNameExists);
    }
    // The name is checked before anything touches the disk: a refused add does not even leave an
    // empty folder behind.
    EXPECT_FALSE(QDir(user).exists());
    EXPECT_EQ(m.Count(), 19);
}

TEST_F(CalKitManagerTest, AddCreatesTheFolderAndAKitWithOnlyADescription)
{
    CalKitManager m;
    {
        ModalAnswerer answerer;
        m.AddCalKit("ucal");  // names compare case-sensitively
        m.AddCalKit("My Kit");
        EXPECT_TRUE(answerer.seen.isEmpty());
    }
    // The sort is case-sensitive, so capital M comes before lower-case u.
    EXPECT_EQ(FilesBelow(user), (QStringList{"My Kit.kvk", "ucal.kvk"}));
    QSettings raw(UserFile("My Kit.kvk"), QSettings::IniFormat);
    // With the description as the sole key, the 2.4mm connector expected below comes from the
    // default and not from the file.
    EXPECT_EQ(raw.allKeys(), QStringList{"CalKit/Description"});
    EXPECT_EQ(raw.value("CalKit/Description").toString(), "No description");

    ASSERT_EQ(m.Count(), 21);
    const int i = IndexOf(m, "My Kit");
    ASSERT_GE(i, 19);
    const VNACalKitListInfo entry = m.GetCalKitInfo()[i];
    EXPECT_EQ(entry.description, "No description");
    EXPECT_EQ(entry.connector, VNAConnector2_4mm);
    EXPECT_FALSE(entry.system);
    EXPECT_FALSE(entry.IsUCal);
    EXPECT_TRUE(m.GetCalKit("My Kit").standards.isEmpty());
}

TEST_F(CalKitManagerTest, CopyWritesTheWholeKitUnderTheNewName)
{
    MakeUserFolder();
    CalKitManager m;
    const int source = IndexOf(m, "85052D");
    ASSERT_GE(source, 0);
    ModalAnswerer answerer;
    answerer.inputs = {"85052D-Copy"};
    m.CopyCalKit(source);

    // One recorded dialog means that a successful copy asks for the name and reports nothing more.
    ASSERT_EQ(answerer.seen.size(), 1);
    EXPECT_EQ(answerer.seen[0].kind, "input");
    EXPECT_EQ(answerer.seen[0].title, "Enter Name");
    EXPECT_EQ(answerer.seen[0].text, "Enter calibration kit name");
    EXPECT_EQ(answerer.seen[0].initial, "85052D-Copy");

    EXPECT_EQ(FilesBelow(user), QStringList{"85052D-Copy.kvk"});
    const int copy = IndexOf(m, "85052D-Copy");
    ASSERT_GE(copy, 19);
    EXPECT_FALSE(m.GetCalKitInfo()[copy].system);
    EXPECT_EQ(m.GetCalKitInfo()[copy].connector, VNAConnector3_5mm);
    const VNACalKit copied = m.GetCalKit("85052D-Copy");
    // The name is compared on its own because it is the part in which copy and source must differ.
    EXPECT_EQ(copied.name, "85052D-Copy");
    ExpectSameKit(copied, m.GetCalKit("85052D"));
}

TEST_F(CalKitManagerTest, CopyRefusesNamesThatAreNoFileNameOrTaken)
{
    MakeUserFolder();
    CalKitManager m;
    // The first four break the file name rule; two of them contain a path separator and could
    // point outside the user folder. The last is a valid file name but belongs to a system kit,
    // hence a warning instead of an error.
    const struct {
        const char* name;
        const char* title;
        const char* text;
    } cases[] = {
        {"../x", "Error", kInvalidName},
        {"a.b", "Error", kInvalidName},
        {"", "Error", kInvalidName},
        {"sub/x", "Error", kInvalidName},
        {"85052B", "Warning", kNameExists},
    };
    for (const auto& c : cases) {
        ModalAnswerer answerer;
        answerer.inputs = {c.name};
        m.CopyCalKit(IndexOf(m, "85052D"));
        // The first dialog is the name question, so the refusal is the second.
        ASSERT_EQ(answerer.seen.size(), 2) << c.name;
        EXPECT_EQ(answerer.seen[1].title, c.title) << c.name;
        EXPECT_EQ(answerer.seen[1].text, c.text) << c.name;
    }
    {
        ModalAnswerer answerer;  // cancelled
        m.CopyCalKit(IndexOf(m, "85052D"));
        EXPECT_EQ(answerer.seen.size(), 1);
    }
    // Searches from the root and not from the user folder: a file written for "../x" would land
    // beside that folder and be missed otherwise.
    EXPECT_EQ(FilesBelow(root.path()), QStringList());
    EXPECT_EQ(m.Count(), 19);
}

TEST_F(CalKitManagerTest, CopyOntoAnUnlistedFileReplacesIt)
{
    // Connector 8 keeps the file out of the list.
    WriteUserFile("dest.kvk", "[CalKit]\nConnector=8\nPlanted=1\nStandards\\size=9\n[Other]\nKey=2\n");
    CalKitManager m;
    ASSERT_EQ(IndexOf(m, "dest"), -1);
    ModalAnswerer answerer;
    answerer.inputs = {"dest"};
    m.CopyCalKit(IndexOf(m, "85520A"));
    EXPECT_EQ(answerer.seen.size(), 1);

    QSettings raw(UserFile("dest.kvk"), QSettings::IniFormat);
    EXPECT_FALSE(raw.contains("CalKit/Planted"));
    EXPECT_FALSE(raw.contains("Other/Key"));
    EXPECT_EQ(raw.value("CalKit/Standards/size").toInt(), 4);
    ASSERT_GE(IndexOf(m, "dest"), 19);
    ExpectSameKit(m.GetCalKit("dest"), m.GetCalKit("85520A"));
}

TEST_F(CalKitManagerTest, DeleteAsksFirstAndKeepsSystemKits)
{
    WriteUserFile("gone.kvk", "[CalKit]\nConnector=3\n");
    CalKitManager m;
    const int i = IndexOf(m, "gone");
    ASSERT_GE(i, 19);
    {
        // The question is asked even in hidden mode.
        Hidden::Set(true);
        ModalAnswerer answerer;
        answerer.answers = {QMessageBox::No};
        // Answering No leaves the list as it was, so the index i is still good for the confirmed
        // deletion further down.
        m.DeleteCalKit(i);
        ASSERT_EQ(answerer.seen.size(), 1);
        EXPECT_EQ(answerer.seen[0].title, "Question");
        EXPECT_EQ(answerer.seen[0].text, "Are you sure you want to delete cal kit with name gone?");
        EXPECT_TRUE(QFile::exists(UserFile("gone.kvk")));
        Hidden::Set(false);
    }
    {
        ModalAnswerer answerer;
        m.DeleteCalKit(IndexOf(m, "85052B"));
        // The single box is the refusal itself; a system kit is turned down without asking for
        // confirmation.
        ASSERT_EQ(answerer.seen.size(), 1);
        EXPECT_EQ(answerer.seen[0].title, "Warning");
        EXPECT_EQ(answerer.seen[0].text, "Cannot delete system calibration kit.");
    }
    {
        ModalAnswerer answerer;
        answerer.answers = {QMessageBox::Yes};
        m.DeleteCalKit(i);
        EXPECT_EQ(answerer.seen.size(), 1);
    }
    EXPECT_FALSE(QFile::exists(UserFile("gone.kvk")));
    EXPECT_EQ(IndexOf(m, "gone"), -1);
    EXPECT_EQ(m.Count(), 19);
}

TEST_F(CalKitManagerTest, WarningsStayAwayInHiddenMode)
{
    CalKitManager m;
    // Hidden mode silences the messages but not the checks: each of the three calls is still
    // refused, and the count stays at 19.
    Hidden::Set(true);
    ModalAnswerer answerer;
    m.DeleteCalKit(IndexOf(m, "85052B"));
    m.EditCalKit(IndexOf(m, "85052B"), nullptr);
    m.AddCalKit("uCal");
    EXPECT_TRUE(answerer.seen.isEmpty());
    EXPECT_EQ(m.Count(), 19);
}

// Records what the editor callback is given. The call count shows whether an edit got as far as
// the editor; the parent pointer is kept for comparison and not owned.
struct EditorSpy {
    int calls = 0;
    VNACalKit received;
    QWidget* parent = nullptr;
};

TEST_F(CalKitManagerTest, EditRefusesSystemKitsAndMissingFiles)
{
    WriteUserFile("vanishing.kvk", "[CalKit]\nConnector=3\n");
    CalKitManager m;
    EditorSpy spy;
    // Returns true on purpose: if the manager did call it, the edit would count as accepted and
    // could recreate the removed file, which the last check would notice.
    m.SetEditor([&](const VNACalKit&, QWidget*, VNACalKit&) {
        ++spy.calls;
        return true;
    });
    // Removed after the manager has read the folder, so the list still has an entry whose file is
    // gone.
    ASSERT_TRUE(QFile::remove(UserFile("vanishing.kvk")));

    ModalAnswerer answerer;
    m.EditCalKit(IndexOf(m, "8770CK40"), nullptr);
    m.EditCalKit(IndexOf(m, "vanishing"), nullptr);
    ASSERT_EQ(answerer.seen.size(), 2);
    EXPECT_EQ(answerer.seen[0].title, "Error");
    EXPECT_EQ(answerer.seen[0].text, "Cannot edit system cal kit.\nCreate a copy of the cal kit prior to editing.");
    EXPECT_EQ(answerer.seen[1].title, "Error");
    EXPECT_EQ(answerer.seen[1].text, "Cal kit file not present, unable to edit.");
    EXPECT_EQ(spy.calls, 0);
    EXPECT_FALSE(QFile::exists(UserFile("vanishing.kvk")));
}

TEST_F(CalKitManagerTest, AcceptedEditRewritesTheClearedFile)
{
    WriteUserFile("mine.kvk", "[CalKit]\nDescription=Before\nConnector=5\nPlanted=1\n[Other]\nKey=2\n");
    CalKitManager m;
    EditorSpy spy;
    QWidget parent;
    // The manager passes the stored kit, takes the result from the last argument and saves it
    // because the callback returns true.
    m.SetEditor([&](const VNACalKit& kit, QWidget* p, VNACalKit& edited) {
        ++spy.calls;
        spy.received = kit;
        spy.parent = p;
        edited = kit;
        // A name set by the editor must not take effect: the kit is read back below as "mine", the
        // name of its file.
        edited.name = "renamed by the editor";
        edited.Description = "After";
        edited.Connector = VNAConnector3_5mm;
        CalKitStandardInfo s;
        s.ID = 3;
        s.Type = VNAStandardLoad;
        s.Description = "Load";
        edited.standards.append(s);
        // Classes refer to a standard by its ID, here 3, and not by its position in the list,
        // which is 0.
        edited.PutStandardInClass(3, CalClassLoad);
        return true;
    });
    m.EditCalKit(IndexOf(m, "mine"), &parent);

    EXPECT_EQ(spy.calls, 1);
    EXPECT_EQ(spy.parent, &parent);
    EXPECT_EQ(spy.received.name, "mine");
    EXPECT_EQ(spy.received.Description, "Before");

    QSettings raw(UserFile("mine.kvk"), QSettings::IniFormat);
    EXPECT_FALSE(raw.contains("CalKit/Planted"));
    EXPECT_FALSE(raw.contains("Other/Key"));
    const VNACalKit kit = m.GetCalKit("mine");
    EXPECT_EQ(kit.name, "mine");
    EXPECT_EQ(kit.Description, "After");
    ASSERT_EQ(kit.standards.size(), 1);
    EXPECT_EQ(kit.classes[CalClassLoad], QList<int>{3});
    // The list was rebuilt: the kit moved to its new connector's place.
    const int i = IndexOf(m, "mine");
    ASSERT_GE(i, 19);
    EXPECT_EQ(m.GetCalKitInfo()[i].connector, VNAConnector3_5mm);
    EXPECT_EQ(m.GetCalKitInfo()[i].description, "After");
}

// A Qt message handler is a plain function and cannot capture a local variable, so the texts are
// gathered in a global. Clear it before installing the handler.
QStringList gWarnings;
void CollectWarnings(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtWarningMsg)
        gWarnings.append(text);
}

TEST_F(CalKitManagerTest, CancelledOrMissingEditorLeavesTheFile)
{
    const QByteArray content = "[CalKit]\nDescription=Keep\nConnector=3\nPlanted=1\n";
    WriteUserFile("keep.kvk", content);
    CalKitManager m;
    const int i = IndexOf(m, "keep");
    ASSERT_GE(i, 19);

    gWarnings.clear();
    // The old handler is put back right after the one call under test. No ASSERT stands in
    // between, as an early return would leave the collector installed for later tests.
    const QtMessageHandler previous = qInstallMessageHandler(CollectWarnings);
    m.SetEditor({});
    m.EditCalKit(i, nullptr);  // no editor installed
    qInstallMessageHandler(previous);
    EXPECT_EQ(ReadAll(UserFile("keep.kvk")), content);
    ASSERT_EQ(gWarnings.size(), 1);
    EXPECT_TRUE(gWarnings[0].contains("editor")) << gWarnings[0].toStdString();

    int calls = 0;
    // Fills in a changed kit yet returns false. The return value decides, so the change must be
    // dropped.
    m.SetEditor([&](const VNACalKit& kit, QWidget*, VNACalKit& edited) {
        ++calls;
        edited = kit;
        edited.Description = "Changed";
        return false;
    });
    m.EditCalKit(i, nullptr);
    EXPECT_EQ(calls, 1);
    // Comparing bytes is stricter than comparing kits: the unknown key Planted would be lost if
    // the same kit were merely saved again.
    EXPECT_EQ(ReadAll(UserFile("keep.kvk")), content);
}

TEST_F(CalKitManagerTest, IndicesOutsideTheListDoNothing)
{
    WriteUserFile("some.kvk", "[CalKit]\nConnector=3\n");
    CalKitManager m;
    int calls = 0;
    m.SetEditor([&](const VNACalKit&, QWidget*, VNACalKit&) {
        ++calls;
        return true;
    });
    ModalAnswerer answerer;
    // Answers are prepared so that a wrongly opened dialog would go through and alter the folder
    // instead of being cancelled.
    answerer.inputs = {"copied"};
    answerer.answers = {QMessageBox::Yes};
    // Covers the -1 of a failed IndexOf, the first index past the end (19 system kits plus one
    // gives 20) and one far beyond.
    for (int i : {-1, m.Count(), 1000}) {
        m.CopyCalKit(i);
        m.DeleteCalKit(i);
        m.EditCalKit(i, nullptr);
    }
    EXPECT_TRUE(answerer.seen.isEmpty());
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(FilesBelow(user), QStringList{"some.kvk"});
    EXPECT_EQ(m.Count(), 20);
}

} // namespace
