/*
 * Checks the dialog that picks a new standard's type and ID, and the editor for a single standard.
 * The editor tests hand in a standard with distinct values, act on the editor through its peer,
 * and read the result back with GetStandard. File tests go through the real file dialog: a driver
 * is set up first, the peer's Load or Save then blocks in the dialog, and the driver answers it
 * from inside. Saved files are read back with the Touchstone reader and compared with the fixture,
 * or with a file written directly by StoreSNPFile.
 */
#include "kit_dialogs_support.h"
#include "modal_answerer.h"
#include "dialog_driver.h"
#include "screenshot.h"

#include <QFileInfo>
#include <QTest>

#include "test_env.h"
#include "touchstone.h"

namespace {

using kittest::KitFileDialogTest;
using kittest::KitFolderTest;

QString Fixture(const char* name)
{
    return testenv::DataDir() + "/touchstone/" + QString::fromLatin1(name);
}

// A standard of that type with a value of its own in every field.
CalKitStandardInfo Distinctive(VNAStandard type)
{
    CalKitStandardInfo s = kittest::Standard(17, type, "distinct std");
    s.Gender = VNAGenderFemale;
    s.UCalPort = 1;
    s.FMin = 12.345678e6;
    s.FMax = 33.5e9;
    s.Delay = 31.415926;
    s.Loss = 2.718281;
    s.Z0 = 49.875;
    s.C0 = 11.111111;
    s.C1 = -22.222222;
    s.C2 = 33.333333;
    s.C3 = -44.444444;
    s.L0 = 1.5;
    s.L1 = -2.25;
    s.L2 = 3.125;
    s.L3 = -4.0625;
    return s;
}

TEST(StandardSelector, ProposesTheIdAndClampsIntoOneToThousand)
{
    const struct {
        int proposed;
        const char* typed;  // null: left as proposed
        int id;
    } cases[] = {
        {1, nullptr, 1},  // an empty kit's next ID
        {37, nullptr, 37},
        {-1, nullptr, 1},  // no free ID
        {5, "0", 1},
        {5, "2000", 1000},
        {5, "999", 999},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.proposed);
        StandardSelector selector(c.proposed, nullptr);
        StandardSelectorTestPeer p{selector};
        // Without typed text the field is left alone, so those rows test what the constructor
        // makes of the proposed number, such as -1 becoming 1.
        if (c.typed)
            p.TypeId(c.typed);
        EXPECT_EQ(selector.GetSelectedID(), c.id);
        // The field must show the same number the getter returns: after "2000" both have to say
        // 1000.
        EXPECT_EQ(p.Id()->text(), QString::number(c.id));
    }
}

TEST(StandardSelector, ButtonsGiveTheirTypes)
{
    StandardSelector selector(1, nullptr);
    StandardSelectorTestPeer p{selector};
    EXPECT_EQ(selector.windowTitle(), "Add New Standard");
    EXPECT_EQ(selector.GetSelectedStandard(), VNAStandardShort);
    QStringList texts;
    for (QAbstractButton* b : p.Types()->buttons())
        texts << b->text();
    EXPECT_EQ(texts, (QStringList{"Short", "Open", "Load", "Sliding Load", "Thru", "Data Based"}));
    // Short is missing because it was checked above as the initial choice. Every row differs from
    // the one before, so each click has to change the selection.
    const struct {
        const char* text;
        VNAStandard type;
    } cases[] = {{"Sliding Load", VNAStandardSlidingLoad},
                 {"Thru", VNAStandardThru},
                 {"Data Based", VNAStandardData},
                 {"Load", VNAStandardLoad},
                 {"Open", VNAStandardOpen}};
    for (const auto& c : cases) {
        for (QAbstractButton* b : p.Types()->buttons())
            if (b->text() == c.text)
                b->click();
        EXPECT_EQ(selector.GetSelectedStandard(), c.type) << c.text;
    }
    // Typed before the picture is taken, so the image shows the field after clamping, with ID 1.
    p.TypeId("0");
    screenshot::SaveAndCheck(&selector, "standard_selector");
}

TEST_F(KitFolderTest, StandardEditorShowsTheGroupsOfItsTypeAndKeepsEveryField)
{
    const QStringList common = {"General", "Frequency"};
    const struct {
        VNAStandard type;
        const char* name;
        QStringList groups;
    } cases[] = {
        {VNAStandardShort, "short", common + QStringList{"Delay", "Short Characteristics"}},
        {VNAStandardOpen, "open", common + QStringList{"Delay", "Open Characteristics"}},
        {VNAStandardLoad, "load", common},
        {VNAStandardSlidingLoad, "sliding_load", common},
        {VNAStandardThru, "thru", common + QStringList{"Delay"}},
        {VNAStandardData, "data", common + QStringList{"Data"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CalKitStandardInfo in = Distinctive(c.type);
        StandardEditor editor(in, nullptr);
        StandardEditorTestPeer p{editor};
        QStringList groups = p.Groups();
        // Compared as sets because Groups lists the boxes in the order Qt finds them, which need
        // not be the order on screen.
        EXPECT_EQ(QSet<QString>(groups.begin(), groups.end()),
                  QSet<QString>(c.groups.begin(), c.groups.end()));
        EXPECT_EQ(p.Gender()->isVisibleTo(&editor), c.type != VNAStandardThru);
        screenshot::SaveAndCheck(&editor, QStringLiteral("standard_editor_%1").arg(c.name));

        // Untouched, hidden groups included, every field comes back as it was.
        VNACalKit kit;
        // ExpectSameKit takes whole kits, so each standard is wrapped in a default kit. The
        // kit-level fields are then equal on both sides and only the standard can differ.
        kit.standards = {editor.GetStandard()};
        VNACalKit expected;
        expected.standards = {in};
        kittest::ExpectSameKit(kit, expected);
        // Checked separately because ExpectSameKit skips the file name for standards that are not
        // data-based.
        EXPECT_EQ(editor.GetStandard().DataFileName, in.DataFileName);
    }
}

TEST_F(KitFolderTest, StandardEditorTakesTypedValuesWithoutRanges)
{
    CalKitStandardInfo in = Distinctive(VNAStandardShort);
    StandardEditor editor(in, nullptr);
    StandardEditorTestPeer p{editor};
    p.Description()->setText("typed");
    // FMax stays at 33.5 GHz, so the editor has to return a minimum of 50e9 above its own maximum,
    // neither clamped nor swapped.
    p.FMin()->setText("50 GHz");  // above the maximum: accepted
    emit p.FMin()->editingFinished();
    // The number is exact in binary, so the result can be compared without tolerance.
    p.Delay()->setText("-7.25");
    emit p.Delay()->editingFinished();
    // The standard came in as female, so index 0, male, is a real change.
    p.Gender()->setCurrentIndex(0);
    const CalKitStandardInfo out = editor.GetStandard();
    EXPECT_EQ(out.Description, "typed");
    EXPECT_EQ(out.FMin, 50e9);
    EXPECT_EQ(out.FMax, in.FMax);
    EXPECT_EQ(out.Delay, -7.25);
    EXPECT_EQ(out.Gender, VNAGenderMale);
    EXPECT_EQ(out.ID, in.ID);
    EXPECT_EQ(out.Type, in.Type);

    // A gender that is neither shows, and so gives, male; a thru keeps its own.
    in.Gender = static_cast<VNAGender>(7);
    EXPECT_EQ(StandardEditor(in, nullptr).GetStandard().Gender, VNAGenderMale);
    // The editor hides the gender of a thru, so both values are tried: a fixed default could match
    // one of them but not both.
    for (VNAGender g : {VNAGenderMale, VNAGenderFemale}) {
        CalKitStandardInfo thru = Distinctive(VNAStandardThru);
        thru.Gender = g;
        EXPECT_EQ(StandardEditor(thru, nullptr).GetStandard().Gender, g);
    }
}

TEST_F(KitFolderTest, SaveDataWithoutDataWarns)
{
    for (VNAStandard type : {VNAStandardData, VNAStandardOpen}) {
        // The two types reach the warning in different ways: the data-based standard has its data
        // cleared, while the open holds one S11 point but is not data-based.
        CalKitStandardInfo s = Distinctive(type);
        s.data.S11 = {1.0};  // not data-based, or no data: nothing to save
        if (type == VNAStandardData)
            s.data = SParameters();
        StandardEditor editor(s, nullptr);
        // Must exist before Save is called, since the message box blocks until it is answered.
        // Exactly one entry in seen also shows that no second message followed.
        ModalAnswerer answerer;
        StandardEditorTestPeer{editor}.Save();
        ASSERT_EQ(answerer.seen.size(), 1) << type;
        EXPECT_EQ(answerer.seen[0].title, "Warning");
        EXPECT_EQ(answerer.seen[0].text, "Data not loaded, cannot save data.");
    }
}

// Loads path into the editor through its file dialog.
void LoadThroughDialog(StandardEditor& editor, const QString& path)
{
    // Set up before Load, which does not return until the file dialog closes. Found then confirms
    // that a dialog really came up, so a Load that did nothing cannot pass.
    FileAnswer answer(path);
    StandardEditorTestPeer{editor}.Load();
    EXPECT_TRUE(answer.driver.Found());
}

struct SaveDialogSeen {
    QString caption;
    QStringList filters;
};

// Saves the editor's data through its file dialog, answered with path
// (relative to folder, which need not hold a folder of that path).
SaveDialogSeen SaveThroughDialog(StandardEditor& editor, const QString& folder, const QString& path)
{
    SaveDialogSeen seen;
    DialogDriver<QFileDialog> driver([&](QFileDialog* d) {
        // Caption and filters are copied before the dialog is answered, as they can no longer be
        // read once Save has returned. An empty path stands for the operator cancelling.
        seen = {d->windowTitle(), d->nameFilters()};
        if (path.isEmpty()) {
            d->reject();
            return;
        }
        // Without this, choosing an existing file would bring up a second question that nothing
        // here answers.
        d->setOption(QFileDialog::DontConfirmOverwrite);
        d->setDirectory(folder);
        d->selectFile(path);
        // accept is protected in QFileDialog but public in QDialog. The call is virtual, so the
        // file dialog's own version still runs.
        static_cast<QDialog*>(d)->accept();
    });
    StandardEditorTestPeer{editor}.Save();
    EXPECT_TRUE(driver.Found());
    return seen;
}

struct Read {
    QVector<double> freqs;
    SParameters data;
    bool onePort = false;
};

Read ReadTouchstone(const QString& path)
{
    Read r;
    QString error;
    // Does not stop on failure: the caller gets whatever was read, and the reader's message
    // appears in the test output.
    EXPECT_TRUE(LoadS2PFile(path, true, r.freqs, r.data, r.onePort, error)) << error.toStdString();
    return r;
}

void ExpectNear(const QVector<std::complex<double>>& a, const QVector<std::complex<double>>& b)
{
    // The loop indexes both vectors, so different lengths end the comparison here.
    ASSERT_EQ(a.size(), b.size());
    for (int i = 0; i < a.size(); ++i) {
        // Six decimals of magnitude and degrees.
        EXPECT_NEAR(std::abs(a[i]), std::abs(b[i]), 1e-6) << i;
        // The angle is in radians. Rounding to six decimals of a degree shifts it by at most
        // 0.0000005 degrees, about 9e-9 radians, well inside the limit.
        EXPECT_NEAR(std::arg(a[i]), std::arg(b[i]), 1e-7) << i;
    }
}

TEST_F(KitFileDialogTest, OnePortLoadIsReflectOnlyClippedAndSavedAsS1p)
{
    // 25 characters before the extension.
    const QString source = root.filePath("a_name_of_25_characters_x.s1p");
    ASSERT_EQ(QFileInfo(source).completeBaseName().size(), 25);
    ASSERT_TRUE(QFile::copy(Fixture("even_distinct.s1p"), source));

    CalKitStandardInfo in = Distinctive(VNAStandardData);
    // Starts as false, so the true found later can only come from loading a one-port file.
    in.DataReflectOnly = false;
    StandardEditor editor(in, nullptr);
    StandardEditorTestPeer p{editor};
    EXPECT_EQ(p.DataLoaded(), "No Data");
    LoadThroughDialog(editor, source);
    EXPECT_EQ(p.DataLoaded(), "Loaded");
    EXPECT_EQ(p.DataFileName(), "a_name_of_25_charact");
    EXPECT_EQ(p.DataSize(), "4");
    screenshot::SaveAndCheck(&editor, "standard_editor_data_loaded");

    const CalKitStandardInfo out = editor.GetStandard();
    const Read fixture = ReadTouchstone(Fixture("even_distinct.s1p"));
    EXPECT_TRUE(out.DataReflectOnly);
    EXPECT_EQ(out.DataFileName, "a_name_of_25_charact");
    // Editor and test read the same file, so the values must match exactly. After saving, S11 has
    // been through rounded text and is compared with a tolerance.
    EXPECT_EQ(out.DataFreqs, fixture.freqs);
    EXPECT_EQ(out.data.S11, fixture.data.S11);
    EXPECT_EQ(out.Delay, in.Delay);  // the rest of the standard stays

    // Saved before the editor is accepted: the working copy's data.
    const QString saved = root.filePath("saved.s1p");
    const SaveDialogSeen seen = SaveThroughDialog(editor, root.path(), "saved.s1p");
    EXPECT_EQ(seen.caption, "Select File Name");
    EXPECT_EQ(seen.filters, QStringList{"S1P File (*.s1p)"});
    const Read back = ReadTouchstone(saved);
    EXPECT_TRUE(back.onePort);
    EXPECT_EQ(back.freqs, fixture.freqs);
    ExpectNear(back.data.S11, fixture.data.S11);
}

TEST_F(KitFileDialogTest, UnevenTwoPortDataKeepTheirFrequencies)
{
    CalKitStandardInfo in = Distinctive(VNAStandardData);
    StandardEditor editor(in, nullptr);
    LoadThroughDialog(editor, Fixture("uneven_distinct.s2p"));
    EXPECT_FALSE(editor.GetStandard().DataReflectOnly);
    EXPECT_EQ(StandardEditorTestPeer{editor}.DataSize(), "5");

    const QString saved = root.filePath("saved.s2p");
    EXPECT_EQ(SaveThroughDialog(editor, root.path(), "saved.s2p").filters, QStringList{"S2P File (*.s2p)"});
    const Read fixture = ReadTouchstone(Fixture("uneven_distinct.s2p"));
    const Read back = ReadTouchstone(saved);
    EXPECT_FALSE(back.onePort);
    // Exact equality on uneven steps shows that each frequency was written as loaded. A grid
    // rebuilt from start, stop and point count would give different values in between.
    EXPECT_EQ(back.freqs, fixture.freqs);
    ExpectNear(back.data.S11, fixture.data.S11);
    ExpectNear(back.data.S21, fixture.data.S21);
    ExpectNear(back.data.S12, fixture.data.S12);
    ExpectNear(back.data.S22, fixture.data.S22);
}

// The file's text after its date line.
QString Body(const QString& path)
{
    const QString text = QString::fromUtf8(kittest::ReadAll(path));
    // Cuts at the line starting with #, so the date above it cannot make two files differ. The
    // newline before it is kept, which is why the expected start below begins with one.
    return text.mid(text.indexOf("\n#"));
}

TEST_F(KitFileDialogTest, EvenDataGiveTheFileOfTheStimulusWriter)
{
    StandardEditor editor(Distinctive(VNAStandardData), nullptr);
    LoadThroughDialog(editor, Fixture("even_distinct.s1p"));
    const QString saved = root.filePath("saved.s1p");
    SaveThroughDialog(editor, root.path(), "saved.s1p");

    const Read fixture = ReadTouchstone(Fixture("even_distinct.s1p"));
    // Describes the sweep only by first frequency, last frequency and number of points, leaving
    // the writer to work out the rest. For evenly spaced data that must give the same text as the
    // editor's save.
    VNAStimulus stimulus;
    stimulus.StartFreq = fixture.freqs.first();
    stimulus.StopFreq = fixture.freqs.last();
    stimulus.SweepPoints = fixture.freqs.size();
    const QString reference = root.filePath("reference.s1p");
    QString error;
    ASSERT_TRUE(StoreSNPFile(reference, stimulus, fixture.data, true, 0, error));
    EXPECT_EQ(Body(saved), Body(reference));
    // The first point is 100 MHz, written in GHz with eight decimals, so the last digit stands for
    // 10 Hz.
    EXPECT_TRUE(Body(saved).startsWith("\n# GHz S MA R 50\n0.10000000 "));
}

TEST_F(KitFileDialogTest, UnreadableFilesAreToldEvenWhenHidden)
{
    const QString vanishing = root.filePath("vanishing.s2p");
    const struct {
        QString path;
        bool hidden;
        bool vanish;  // removed between the choice and the read
    } cases[] = {
        {Fixture("bad_value.s2p"), false, false},
        {Fixture("bad_value.s2p"), true, false},
        {vanishing, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        if (c.vanish) {
            // A readable file is copied, so its removal is the only thing that can make this load
            // fail.
            ASSERT_TRUE(QFile::copy(Fixture("ma_ghz.s2p"), c.path));
        }
        StandardEditor editor(Distinctive(VNAStandardData), nullptr);
        Hidden::Set(c.hidden);
        ModalAnswerer answerer;
        DialogDriver<QFileDialog> driver([&](QFileDialog* d) {
            d->selectFile(c.path);
            static_cast<QDialog*>(d)->accept();
            // Removed after accept, because the dialog wants an existing file, and before control
            // returns to Load, which reads the file once the dialog has closed.
            if (c.vanish)
                QFile::remove(c.path);
        });
        StandardEditorTestPeer{editor}.Load();
        // Switched off ahead of the checks, so an ASSERT that ends the test early does not leave
        // it on.
        Hidden::Set(false);
        EXPECT_TRUE(driver.Found());

        Read unused;
        QString readerText;
        // The expected text comes from the reader itself on the same path. For the vanished file
        // this works because it is still gone at this point.
        ASSERT_FALSE(LoadS2PFile(c.path, true, unused.freqs, unused.data, readerText));
        ASSERT_EQ(answerer.seen.size(), 1);
        EXPECT_EQ(answerer.seen[0].title, "Error Parsing SNP File");
        EXPECT_EQ(answerer.seen[0].text, readerText);
        EXPECT_EQ(StandardEditorTestPeer{editor}.DataLoaded(), "No Data");
        // A failed load must leave the standard without data or frequencies, not with the part
        // read before the error.
        EXPECT_FALSE(editor.GetStandard().IsDataLoaded());
        EXPECT_TRUE(editor.GetStandard().DataFreqs.isEmpty());
    }
}

TEST_F(KitFileDialogTest, FailedOrCancelledSavesAreTold)
{
    StandardEditor editor(Distinctive(VNAStandardData), nullptr);
    LoadThroughDialog(editor, Fixture("uneven_distinct.s2p"));

    // An ordinary file stands where the path needs a folder, so writing below it fails whatever
    // rights the test runs with.
    QFile regular(root.filePath("regular"));
    ASSERT_TRUE(regular.open(QIODevice::WriteOnly));
    regular.close();
    const QString below = root.filePath("regular/saved.s2p");
    QString writerText;
    SParameters point;
    point.S11 = point.S21 = point.S12 = point.S22 = {1.0};
    // Gets the writer's own message for this path to compare with the editor's. One made-up point
    // is enough, since only the message is wanted.
    ASSERT_FALSE(StoreSNPFile(below, QVector<double>{1.0}, point, false, 0, writerText));
    {
        ModalAnswerer answerer;
        SaveThroughDialog(editor, root.path(), "regular/saved.s2p");
        ASSERT_EQ(answerer.seen.size(), 1);
        EXPECT_EQ(answerer.seen[0].title, "Error parsing SNP file");
        EXPECT_EQ(answerer.seen[0].text, writerText);
    }
    EXPECT_FALSE(QFileInfo::exists(below));
    // The editor's failed save has to queue exactly one error, carrying the full path. Taking it
    // out of the queue here lets the last check show that cancelling adds none.
    ASSERT_EQ(ErrorQueue::Global()->ErrorCount(), 1);
    const SystemError queued = ErrorQueue::Global()->GetNextError();
    EXPECT_EQ(queued.code, ERR_UNABLE_TO_SAVE_FILE);
    EXPECT_EQ(queued.message, below);
    {
        ModalAnswerer answerer;
        // The empty path makes the driver reject the dialog. Cancelling brings a warning of its
        // own and, unlike a failed write, leaves the error queue empty.
        SaveThroughDialog(editor, root.path(), QString());
        ASSERT_EQ(answerer.seen.size(), 1);
        EXPECT_EQ(answerer.seen[0].title, "Warning");
        EXPECT_EQ(answerer.seen[0].text, "Invalid file name or cancelled operation, aborting.");
    }
    EXPECT_EQ(ErrorQueue::Global()->ErrorCount(), 0);
}

} // namespace
