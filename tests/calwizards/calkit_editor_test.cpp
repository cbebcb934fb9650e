/*
 * Runs the kit editor and the dialogs it opens with scripted input, then compares the kit file on
 * disk with what the editor showed and with an expected kit. The dialogs are modal, so a driver or
 * answerer has to exist before the call that opens one: that call returns once the dialog has been
 * closed. The fixture writes a user kit, opens it through the manager, runs the edit sequence and
 * then saves or cancels. Message boxes are answered from a list and recorded, so that their texts
 * can be checked too.
 */
#include "kit_dialogs_support.h"
#include "dialog_driver.h"
#include "modal_answerer.h"
#include "screenshot.h"

#include <functional>

#include "calkit_manager.h"
#include "test_env.h"

namespace {

using kittest::KitFolderTest;
using kittest::Standard;

// These texts have the form "title: text" in which Boxes() joins a recorded message box.
const char* const kAssignQuestion = "Assign Class: Would you like to assign the corresponding class to this standard?";
const char* const kIdTaken = "Invalid ID: A standard with that ID is already taken, cancelling.";
const char* const kNoStandard = "Information: No standard selected";

// The kit the edit sequences start from: ID 6, a data standard, serves all
// four classes; ID 7 serves none.
VNACalKit BaseKit()
{
    VNACalKit kit;
    kit.Description = "Base kit";
    kit.Connector = VNAConnector3_5mm;
    // ID 5 is left out on purpose: it is the lowest free number, so added and copied standards are
    // expected to receive it. The gap also makes list index and ID differ, with ID 6 at index 4.
    kit.standards = {Standard(1, VNAStandardShort, "S1"), Standard(2, VNAStandardOpen, "O1"),
                     Standard(3, VNAStandardLoad, "L1"), Standard(4, VNAStandardThru, "T1"),
                     Standard(6, VNAStandardData, "D1"), Standard(7, VNAStandardShort, "S2")};
    kit.standards[0].Gender = VNAGenderFemale;
    kit.standards[0].L1 = 4.5;
    CalKitStandardInfo& data = kit.standards[4];
    data.DataFileName = "d1";
    data.DataFreqs = {1e9, 3e9};
    data.DataReflectOnly = false;
    // Each parameter gets two values, matching the two frequencies above.
    for (auto* v : {&data.data.S11, &data.data.S21, &data.data.S12, &data.data.S22})
        *v = {std::complex<double>(0.5, -0.25), std::complex<double>(-0.125, 0.75)};
    kit.classes[CalClassShort] = {1, 6};
    kit.classes[CalClassOpen] = {2, 6};
    kit.classes[CalClassLoad] = {3, 6};
    kit.classes[CalClassThru] = {4, 6};
    return kit;
}

// Turns the recorded message boxes into strings in the order they appeared, so that a test can
// compare the whole sequence at once; an unexpected box fails the comparison as well.
QStringList Boxes(const ModalAnswerer& answerer)
{
    QStringList boxes;
    for (const ModalAnswerer::Seen& s : answerer.seen)
        boxes << s.title + ": " + s.text;
    return boxes;
}

// Adds a standard through the selector and the standard editor; typedId
// overrides the proposed ID. Returns whether the standard editor opened.
bool AddStandard(CalKitEditor& e, VNAStandard type, const QString& description, const char* typedId = nullptr)
{
    // Both drivers are set up before Add() is called, because that call blocks while the selector
    // and then the standard editor are open.
    DialogDriver<StandardSelector> selector([&](StandardSelector* s) {
        StandardSelectorTestPeer p{*s};
        p.Choose(type);
        // Without a typed ID, the number proposed by the selector is accepted as it stands.
        if (typedId)
            p.TypeId(typedId);
        s->accept();
    });
    DialogDriver<StandardEditor> editor([&](StandardEditor* s) {
        StandardEditorTestPeer{*s}.Description()->setText(description);
        s->accept();
    });
    CalKitEditorTestPeer{e}.Add();
    EXPECT_TRUE(selector.Found());
    // When the typed ID is taken, the editor does not open, its driver finds nothing, and the
    // result is false.
    return editor.Found();
}

// Runs sequence inside the class editor, then ends it with OK or Cancel.
void InClassEditor(CalKitEditor& e, bool ok, const std::function<void(ClassEditorTestPeer&)>& sequence)
{
    // The sequence runs while the class editor is open. Closing the dialog at the end is what lets
    // AssignClasses() below return.
    DialogDriver<ClassEditor> driver([&](ClassEditor* c) {
        ClassEditorTestPeer p{*c};
        sequence(p);
        if (ok)
            c->accept();
        else
            c->reject();
    });
    CalKitEditorTestPeer{e}.AssignClasses();
    EXPECT_TRUE(driver.Found());
}

// Load: [3,6] -> [7,3]; Short: [1,6] -> [1,6,7].
void ClassMoves(ClassEditorTestPeer& p)
{
    EXPECT_EQ(p.Selected(), (QList<int>{2, 6}));  // Open first
    p.ShowClass(CalClassLoad);
    EXPECT_EQ(p.Selected(), (QList<int>{3, 6}));
    // The left-over side lists the kit's standards that are not in the shown class: of 1, 2, 3, 4,
    // 6 and 7, the class holds 3 and 6.
    EXPECT_EQ(p.Available(), (QList<int>{1, 2, 4, 7}));
    // A standard joins at the end of the class, whatever its ID.
    p.ToSelected(7);
    EXPECT_EQ(p.Selected(), (QList<int>{3, 6, 7}));
    EXPECT_FALSE(p.AnythingSelected());
    p.Up(7);
    EXPECT_EQ(p.Selected(), (QList<int>{3, 7, 6}));
    // 3 is already first and 6 already last, so neither call may change the order.
    p.Up(3);
    p.Down(6);
    EXPECT_EQ(p.Selected(), (QList<int>{3, 7, 6}));
    p.Down(3);
    EXPECT_EQ(p.Selected(), (QList<int>{7, 3, 6}));
    // 6 returns to its place in kit order, after 4, and not to the end of the available list.
    p.ToAvailable(6);
    EXPECT_EQ(p.Selected(), (QList<int>{7, 3}));
    EXPECT_EQ(p.Available(), (QList<int>{1, 2, 4, 6}));
    // Moving to another class must keep the changes made to Load: the saved kit is later expected
    // to hold both lists.
    p.ShowClass(CalClassShort);
    EXPECT_EQ(p.Selected(), (QList<int>{1, 6}));
    p.ToSelected(7);
    EXPECT_EQ(p.Selected(), (QList<int>{1, 6, 7}));
}

// Adds the cycle used by the tests below: write the kit "mine", edit it through the manager, read
// it again from its file.
class KitEditorTest : public KitFolderTest {
protected:
    // Edits the user kit "mine" (kit) through the manager: sequence runs in the
    // editor, which then saves or cancels. Returns the editor's kit at that moment.
    VNACalKit Edit(const VNACalKit& kit, const std::function<void(CalKitEditor&)>& sequence, bool save = true)
    {
        // The file has to exist before the manager is created, so that its list contains the kit.
        WriteKit("mine", kit);
        CalKitManager m;
        // The index is looked up by name, because the list can hold other kits besides this one.
        int index = -1;
        for (int i = 0; i < m.Count(); ++i)
            if (m.GetCalKitInfo()[i].name == "mine")
                index = i;
        EXPECT_GE(index, 0);
        VNACalKit shown;
        DialogDriver<CalKitEditor> driver([&](CalKitEditor* e) {
            sequence(*e);
            // The kit is copied while the dialog is still open; after accept() or reject() the
            // editor may no longer be used.
            shown = e->GetCalKit();
            if (save)
                e->accept();
            else
                e->reject();
        });
        // Blocks until the driver has closed the editor, so shown is filled by the time this
        // returns.
        m.EditCalKit(index, nullptr);
        EXPECT_TRUE(driver.Found());
        return shown;
    }

    // Loads the kit by name from disk, independent of the editor and the manager used for the
    // edit.
    VNACalKit Reread() const
    {
        bool ok = false;
        VNACalKit kit = GetCalKitFromName("mine", ok);
        EXPECT_TRUE(ok);
        return kit;
    }
};

TEST_F(KitEditorTest, EditSequencesAreSavedAsShown)
{
    // Each case starts from BaseKit(): answers are the buttons pressed in message boxes, in order,
    // expect makes the same change directly on the kit, and boxes lists the texts that must have
    // appeared.
    const struct {
        const char* name;
        QList<QMessageBox::StandardButton> answers;
        std::function<void(CalKitEditor&)> sequence;
        std::function<void(VNACalKit&)> expect;  // applied to the base kit
        QStringList boxes;
    } cases[] = {
        {"add a short, class yes",
         {QMessageBox::Yes},
         [](CalKitEditor& e) { EXPECT_TRUE(AddStandard(e, VNAStandardShort, "new")); },
         [](VNACalKit& k) {
             // The numbers 1 to 4, 6 and 7 are taken, so the new standard gets 5. Answering Yes
             // also appends that ID to the Short class.
             k.standards << Standard(5, VNAStandardShort, "new");
             k.classes[CalClassShort] << 5;
         },
         {kAssignQuestion}},
        {"add a load, class no",
         {QMessageBox::No},
         [](CalKitEditor& e) { EXPECT_TRUE(AddStandard(e, VNAStandardSlidingLoad, "slide")); },
         [](VNACalKit& k) { k.standards << Standard(5, VNAStandardSlidingLoad, "slide"); },
         {kAssignQuestion}},
        {"add a data standard: no question",
         {},
         [](CalKitEditor& e) { EXPECT_TRUE(AddStandard(e, VNAStandardData, "data")); },
         [](VNACalKit& k) { k.standards << Standard(5, VNAStandardData, "data"); },
         {}},
        {"add with a taken ID",
         {},
         [](CalKitEditor& e) { EXPECT_FALSE(AddStandard(e, VNAStandardOpen, "never", "3")); },
         [](VNACalKit&) {},
         {kIdTaken}},
        {"copy a load-class standard",
         {},
         [](CalKitEditor& e) {
             CalKitEditorTestPeer p{e};
             p.Select(3);
             p.Copy();
             // The base kit fills rows 0 to 5; the copy is appended as row 6 and becomes the
             // current one.
             EXPECT_EQ(p.List()->currentRow(), 6);
         },
         [](VNACalKit& k) {
             // A copy goes into the class of its source without a question, which is why this case
             // expects no message box.
             k.standards << Standard(5, VNAStandardLoad, "L1-Copy");
             k.classes[CalClassLoad] << 5;
         },
         {}},
        {"copy a standard in no class",
         {},
         [](CalKitEditor& e) {
             CalKitEditorTestPeer p{e};
             p.Select(7);
             p.Copy();
         },
         [](VNACalKit& k) { k.standards << Standard(5, VNAStandardShort, "S2-Copy"); },
         {}},
        {"copy joins only the first class holding the source",
         {},
         [](CalKitEditor& e) {
             CalKitEditorTestPeer p{e};
             p.Select(6);
             p.Copy();
         },
         [](VNACalKit& k) {
             // The copy takes over everything from the source, measured data included, except the
             // ID and the description. ID 6 is in each of the four classes, yet the copy joins
             // just the Open list.
             CalKitStandardInfo copy = k.standards[4];
             copy.ID = 5;
             copy.Description = "D1-Copy";
             k.standards << copy;
             k.classes[CalClassOpen] << 5;
         },
         {}},
        {"delete a standard of four classes",
         {},
         [](CalKitEditor& e) {
             CalKitEditorTestPeer p{e};
             p.Select(6);
             p.Delete();
         },
         [](VNACalKit& k) {
             // Index 4 is ID 6. Its ID has to leave every class list too, or a class would refer
             // to a standard that no longer exists.
             k.standards.removeAt(4);
             for (QList<int>& c : k.classes)
                 c.removeAll(6);
         },
         {}},
        {"edit, copy and delete need a row",
         {},
         [](CalKitEditor& e) {
             CalKitEditorTestPeer p{e};
             // With no row chosen, each of the three calls shows its own message and changes
             // nothing.
             p.SelectNone();
             p.Edit();
             p.Copy();
             p.Delete();
         },
         [](VNACalKit&) {},
         {kNoStandard, kNoStandard, kNoStandard}},
        {"edit a standard",
         {},
         [](CalKitEditor& e) {
             DialogDriver<StandardEditor> editor([](StandardEditor* s) {
                 StandardEditorTestPeer{*s}.Description()->setText("O1 edited");
                 s->accept();
             });
             CalKitEditorTestPeer p{e};
             p.Select(2);
             p.Edit();
             // The row text is refreshed as soon as the standard editor closes, before the kit is
             // saved. ID 2 is at row 1.
             EXPECT_TRUE(p.List()->item(1)->text().endsWith("O1 edited"));
         },
         [](VNACalKit& k) { k.standards[1].Description = "O1 edited"; },
         {}},
        {"class moves",
         {},
         [](CalKitEditor& e) { InClassEditor(e, true, ClassMoves); },
         [](VNACalKit& k) {
             k.classes[CalClassLoad] = {7, 3};
             k.classes[CalClassShort] = {1, 6, 7};
         },
         {}},
        {"class moves cancelled",
         {},
         [](CalKitEditor& e) { InClassEditor(e, false, ClassMoves); },
         [](VNACalKit&) {},
         {}},
        {"description and connector",
         {},
         [](CalKitEditor& e) {
             CalKitEditorTestPeer p{e};
             EXPECT_EQ(p.Name(), "mine");
             EXPECT_EQ(p.Connector()->currentText(), "3.5mm");
             p.Description()->setText("Changed");
             p.Connector()->SetIndexByData(int(VNAConnector1_0mm));
         },
         [](VNACalKit& k) {
             k.Description = "Changed";
             k.Connector = VNAConnector1_0mm;
         },
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh answerer for each case, so that boxes recorded by an earlier case do not count
        // here.
        ModalAnswerer answerer;
        answerer.answers = c.answers;
        const VNACalKit shown = Edit(BaseKit(), c.sequence);
        EXPECT_EQ(Boxes(answerer), c.boxes);
        const VNACalKit reread = Reread();
        EXPECT_EQ(reread.name, "mine");
        // The file is compared twice: with the kit the editor held, which shows that saving loses
        // nothing, and below with the base kit changed by expect, which shows that the edit itself
        // was right.
        kittest::ExpectSameKit(reread, shown);
        VNACalKit expected = BaseKit();
        c.expect(expected);
        kittest::ExpectSameKit(reread, expected);
    }
}

TEST_F(KitEditorTest, CancelLeavesTheFileAsItWas)
{
    WriteKit("mine", BaseKit());
    // Edit() writes the same kit once more before it opens the editor, so these bytes describe the
    // starting state of both writes.
    const QByteArray before = kittest::ReadAll(UserFile("mine.kvk"));
    ModalAnswerer answerer;
    // Answers the class question that follows the added standard. Without an answer in the list,
    // the sequence would not be defined at that point.
    answerer.answers = {QMessageBox::Yes};
    Edit(
        BaseKit(),
        [](CalKitEditor& e) {
            AddStandard(e, VNAStandardOpen, "added");
            CalKitEditorTestPeer p{e};
            p.Select(1);
            p.Delete();
            // The class editor is confirmed with OK and the kit editor is cancelled afterwards:
            // changes accepted in an inner dialog must still not reach the file.
            InClassEditor(e, true, [](ClassEditorTestPeer& c) {
                c.ShowClass(CalClassLoad);
                c.ToSelected(7);
            });
            p.Description()->setText("changed");
        },
        false);
    EXPECT_EQ(kittest::ReadAll(UserFile("mine.kvk")), before);
}

TEST_F(KitEditorTest, NoFreeIdIsRefusedForAddAndCopy)
{
    VNACalKit full;
    // Uses up the IDs 1 to 999, so that no free one remains to be proposed.
    for (int id = 1; id <= 999; ++id)
        full.standards << Standard(id, VNAStandardLoad, "l");
    full.classes[CalClassLoad] = {5};
    ModalAnswerer answerer;
    Edit(full, [](CalKitEditor& e) {
        CalKitEditorTestPeer p{e};
        p.Select(5);
        p.Copy();
        // Starts at 0, so the check for 1 below also shows that the selector was opened.
        int proposed = 0;
        DialogDriver<StandardSelector> selector([&](StandardSelector* s) {
            proposed = s->GetSelectedID();
            s->accept();
        });
        p.Add();
        EXPECT_EQ(proposed, 1);
    });
    // One refusal comes from Copy() and one from Add(), both with the message for a taken ID.
    EXPECT_EQ(Boxes(answerer), (QStringList{kIdTaken, kIdTaken}));
    kittest::ExpectSameKit(Reread(), full);
}

TEST_F(KitEditorTest, AFailedSaveIsToldAndQueued)
{
    ModalAnswerer answerer;
    const QString path = UserFile("mine.kvk");
    Edit(BaseKit(), [&](CalKitEditor& e) {
        // Changes the kit first, so the failed save concerns a real edit.
        CalKitEditorTestPeer{e}.Description()->setText("lost?");
        // A folder where the file was: no write can replace it, even as root.
        ASSERT_TRUE(QFile::remove(path));
        ASSERT_TRUE(QDir().mkdir(path));
    });
    EXPECT_EQ(Boxes(answerer), QStringList{"Error: Unable to save file."});
    EXPECT_TRUE(QFileInfo(path).isDir());
    // The failure is reported twice, as a message box and as one entry in the global error queue,
    // and the queued entry names the path.
    ASSERT_EQ(ErrorQueue::Global()->ErrorCount(), 1);
    const SystemError queued = ErrorQueue::Global()->GetNextError();
    EXPECT_EQ(queued.code, ERR_UNABLE_TO_SAVE_FILE);
    EXPECT_EQ(queued.message, path);
}

TEST_F(KitEditorTest, EditorsShowTheirWholeTexts)
{
    VNACalKit kit = BaseKit();
    kit.name = "mine";
    CalKitEditor editor(kit, nullptr);
    screenshot::SaveAndCheck(&editor, "calkit_editor");
    ClassEditor classes(BaseKit(), nullptr);
    // Shows the Load class instead of the one that is displayed first.
    ClassEditorTestPeer{classes}.ShowClass(CalClassLoad);
    screenshot::SaveAndCheck(&classes, "class_editor");
}

class KitEditorFileTest : public KitEditorTest {
protected:
    // GTEST_SKIP returns from this function, so under ThreadSanitizer the base setup is left out
    // and the test body does not run.
    void SetUp() override
    {
#if defined(TB_TSAN)
        GTEST_SKIP() << "file dialogs are not checked under ThreadSanitizer";
#endif
        KitEditorTest::SetUp();
    }
};

TEST_F(KitEditorFileTest, CancelledStandardEditorDropsALoadedFile)
{
    Edit(BaseKit(), [](CalKitEditor& e) {
        DialogDriver<StandardEditor> editor([](StandardEditor* s) {
            // Has to exist before Load() opens the file dialog, which it then answers with this
            // path.
            FileAnswer answer(testenv::DataDir() + "/touchstone/uneven_distinct.s2p");
            StandardEditorTestPeer{*s}.Load();
            // The base kit's standard has two data points; a size of 5 proves that the file was
            // really read before the dialog is cancelled.
            EXPECT_EQ(StandardEditorTestPeer{*s}.DataSize(), "5");
            s->reject();
        });
        CalKitEditorTestPeer p{e};
        p.Select(6);
        p.Edit();
        EXPECT_TRUE(editor.Found());
    });
    // The kit editor itself is saved, so the file is written again. It must hold the old data,
    // because the cancelled standard editor hands nothing back.
    kittest::ExpectSameKit(Reread(), BaseKit());
}

} // namespace
