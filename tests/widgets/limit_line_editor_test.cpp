/*
 * Exercises the editors for limit and ripple ranges through a peer that reaches their widgets and
 * table operations. Each editor works on its own copy of the ranges: selecting a row shows it in
 * the fields, and an operator's edit in a field goes into the current row. Saving and loading pass
 * through a file dialog and then perhaps a message box, so the objects that answer these are
 * created before the operation is called. The fixtures point the default save directories at a
 * temporary folder, and the saved tables must be the same under every number locale and language.
 */
#include "limit_line_editor.h"

#include "dialog_driver.h"
#include "entry_widgets.h"
#include "error_queue.h"
#include "hidden.h"
#include "limit_table.h"
#include "modal_answerer.h"
#include "number_locale.h"
#include "screenshot.h"
#include "vna_lib.h"

#include <gtest/gtest.h>

#include <functional>

#include <QCoreApplication>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

// Reaches into an editor for the tests. It stands outside the unnamed namespace because a type of
// the same name inside it would be a different type, which a friend declaration naming this one
// would not cover.
struct RangeTableEditorTestPeer {
    explicit RangeTableEditorTestPeer(RangeTableEditor& e) : ed(e) {}

    QListWidget* List() const { return ed.m_rangeList; }
    KVLabel* Number() const { return ed.m_rangeNumber; }
    KVComboBox* Type() const { return ed.m_typeBox; }
    KVFrequencyLineEdit* Start() const { return ed.m_startEdit; }
    KVFrequencyLineEdit* Stop() const { return ed.m_stopEdit; }
    // These fields belong to the derived editors, while the peer holds only the common base, so
    // the derived editor is passed in.
    static KVDoubleUnitLineEdit* StartOffset(LimitLineRangeEditor& e) { return e.m_startOffsetEdit; }
    static KVDoubleUnitLineEdit* StopOffset(LimitLineRangeEditor& e) { return e.m_stopOffsetEdit; }
    static KVDoubleUnitLineEdit* MaxRipple(RippleLimitLineRangeEditor& e) { return e.m_maxRippleEdit; }

    // The operations are called directly, so no button has to be found or clicked.
    void Add() { ed.addRange(); }
    void Delete() { ed.deleteRange(); }
    void Clear() { ed.clearRangeTable(); }
    void Save() { ed.saveRangeTable(); }
    void Load() { ed.loadRangeTable(); }

    QStringList RowTexts() const
    {
        // Reads the labels from the list widget and not from the ranges, so a list that fell
        // behind its table is noticed.
        QStringList texts;
        for (int i = 0; i < ed.m_rangeList->count(); ++i)
            texts << ed.m_rangeList->item(i)->text();
        return texts;
    }
    QStringList TypeTexts() const
    {
        QStringList texts;
        for (int i = 0; i < ed.m_typeBox->count(); ++i)
            texts << ed.m_typeBox->itemText(i);
        return texts;
    }

    // Not owned: the editor must outlive the peer.
    RangeTableEditor& ed;
};

namespace {

using Peer = RangeTableEditorTestPeer;

QVector<double> Starts(const QVector<VNALimitRange>& list)
{
    // The start frequencies serve as row identities, which works because the rows of each test
    // table start at different values.
    QVector<double> starts;
    for (const VNALimitRange& r : list)
        starts << r.startFreq;
    return starts;
}

// Replaces a field's text by typing, then Return, as the operator does.
void Type(QLineEdit* edit, const QString& text)
{
    // With everything selected, the first key typed replaces the old text instead of adding to it.
    edit->selectAll();
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
}

// One row for each type, in the order type, start, stop, start offset, stop offset. The fractions,
// such as -12.5 and 0.25, are exact in binary, so values can be compared with == after a trip
// through text.
const QVector<VNALimitRange> kThreeLimits = {{VNALimitTypeOff, 1e9, 2e9, 1, 2},
                                             {VNALimitTypeMin, 2e9, 3e9, -10, -12.5},
                                             {VNALimitTypeMax, 3e9, 40e9, -0.5, 0.25}};
// The ripple counterpart, with one value after the frequencies in place of two offsets; these
// fractions are exact in binary too.
const QVector<VNARippleLimitRange> kThreeRipples = {{VNARippleLimitTypeOff, 1e9, 2e9, 0.5},
                                                    {VNARippleLimitTypeAbsolute, 2e9, 3e9, 1.25},
                                                    {VNARippleLimitTypeMargin, 3e9, 40e9, 0.125}};

// Gives each test a fresh folder, removed with the fixture, and makes it the default save
// directory of both editors. The process-wide error queue is emptied because entries would
// otherwise carry over from one test to the next.
class RangeEditor : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        Hidden::Set(false);
        SetDefaultUserDirectory(QStringLiteral("DefaultLimitLineSaveDirectory"), dir.path());
        SetDefaultUserDirectory(QStringLiteral("DefaultRippleLimitLineSaveDirectory"), dir.path());
        SysErr::ClearErrors();
    }

    QString Path(const QString& name) const { return dir.filePath(name); }
    QByteArray FileBytes(const QString& name) const
    {
        QFile f(Path(name));
        // A file that cannot be opened gives the same empty result as an empty file, so callers
        // need to know that it exists.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void PutFile(const QString& name, const QByteArray& bytes) const
    {
        QFile f(Path(name));
        // A failed ASSERT leaves only this helper; the calling test carries on and is still marked
        // as failed.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }

    QTemporaryDir dir;
};

// The tests that open a file dialog.
class RangeEditorFiles : public RangeEditor {
protected:
    void SetUp() override
    {
#if defined(TB_TSAN)
        // The file dialog's model runs worker threads inside Qt, which the
        // sanitizer cannot see into; nothing of ours is threaded here.
        GTEST_SKIP() << "file dialogs are not checked under ThreadSanitizer";
#endif
        // The override replaces the base version, so it has to be called by name. When the test is
        // skipped, control returns before this point and neither the body nor this preparation
        // runs.
        RangeEditor::SetUp();
    }
};

// The boxes an operation showed, as "title: text".
QStringList Boxes(const ModalAnswerer& answerer)
{
    // Comparing the joined list checks the number and order of the boxes as well as their wording.
    QStringList boxes;
    for (const ModalAnswerer::Seen& s : answerer.seen)
        boxes << s.title + QStringLiteral(": ") + s.text;
    return boxes;
}

TEST_F(RangeEditor, EmptyEditorsStartDisabledAndAddTheirDefaultRow)
{
    {
        LimitLineRangeEditor ed({}, QStringLiteral("dB"), nullptr);
        Peer p(ed);
        EXPECT_EQ(ed.windowTitle(), QStringLiteral("Edit Limit Line Ranges"));
        EXPECT_EQ(p.TypeTexts(), (QStringList{"Off", "Min", "Max"}));
        EXPECT_EQ(p.List()->count(), 0);
        EXPECT_TRUE(p.Number()->text().isEmpty());
        // The list type is spelled out because the pointers have different classes, from which a
        // braced list cannot deduce one element type.
        for (QWidget* w : std::initializer_list<QWidget*>{p.Type(), p.Start(), p.Stop(), Peer::StartOffset(ed),
                                                          Peer::StopOffset(ed)})
            EXPECT_FALSE(w->isEnabled()) << w->metaObject()->className();
        // Trimmed, so spaces around the unit in the label do not matter.
        EXPECT_EQ(Peer::StartOffset(ed)->UnitsLabel()->text().trimmed(), QStringLiteral("dB"));

        // Adding to an empty table must give a Max row from 0 to 40 GHz with zero offsets, select
        // it and enable the fields.
        p.Add();
        ASSERT_EQ(ed.ranges.size(), 1);
        // A reference into the vector, valid only while no further row is added or removed.
        const VNALimitRange& r = ed.ranges[0];
        EXPECT_EQ(r.type, VNALimitTypeMax);
        EXPECT_EQ(r.startFreq, 0.0);
        EXPECT_EQ(r.stopFreq, 40e9);
        EXPECT_EQ(r.startOffset, 0.0);
        EXPECT_EQ(r.stopOffset, 0.0);
        EXPECT_EQ(p.RowTexts(), QStringList{"Range 1"});
        EXPECT_EQ(p.Number()->text(), QStringLiteral("1"));
        EXPECT_EQ(p.Type()->currentText(), QStringLiteral("Max"));
        EXPECT_EQ(p.Stop()->GetFrequency().GetHz(), 40e9);
        for (QWidget* w : std::initializer_list<QWidget*>{p.Type(), p.Start(), p.Stop(), Peer::StartOffset(ed),
                                                          Peer::StopOffset(ed)})
            EXPECT_TRUE(w->isEnabled()) << w->metaObject()->className();
    }
    {
        RippleLimitLineRangeEditor ed({}, QStringLiteral("°"), nullptr);
        Peer p(ed);
        EXPECT_EQ(ed.windowTitle(), QStringLiteral("Edit Ripple Limit Line Ranges"));
        EXPECT_EQ(p.TypeTexts(), (QStringList{"Off", "Absolute", "Margin"}));
        EXPECT_FALSE(Peer::MaxRipple(ed)->isEnabled());
        EXPECT_FALSE(p.Type()->isEnabled());
        EXPECT_EQ(Peer::MaxRipple(ed)->UnitsLabel()->text().trimmed(), QStringLiteral("°"));
        // The ripple default differs in its type, Absolute, and has a single zero limit; the span
        // is again 0 to 40 GHz.
        p.Add();
        ASSERT_EQ(ed.ranges.size(), 1);
        EXPECT_EQ(ed.ranges[0].type, VNARippleLimitTypeAbsolute);
        EXPECT_EQ(ed.ranges[0].startFreq, 0.0);
        EXPECT_EQ(ed.ranges[0].stopFreq, 40e9);
        EXPECT_EQ(ed.ranges[0].maxRipple, 0.0);
        EXPECT_EQ(p.Type()->currentText(), QStringLiteral("Absolute"));
        EXPECT_TRUE(Peer::MaxRipple(ed)->isEnabled());
    }
}

TEST_F(RangeEditor, DeleteRelabelsFromOneAndClearEmptiesTheTable)
{
    LimitLineRangeEditor ed(kThreeLimits, QStringLiteral("dB"), nullptr);
    Peer p(ed);
    EXPECT_EQ(p.List()->currentRow(), 0);
    EXPECT_EQ(p.Number()->text(), QStringLiteral("1"));
    EXPECT_EQ(p.Type()->currentText(), QStringLiteral("Off"));

    // Deleting the middle row leaves the rows starting at 1e9 and 3e9. The old third row must then
    // read "Range 2", since labels follow the position and not the original number.
    p.List()->setCurrentRow(1);
    p.Delete();
    EXPECT_EQ(p.RowTexts(), (QStringList{"Range 1", "Range 2"}));
    EXPECT_EQ(Starts(ed.ranges), (QVector<double>{1e9, 3e9}));
    // The row now current is shown with its own values.
    const int r = p.List()->currentRow();
    // The test does not fix which row becomes current, only that there is one and that the fields
    // show that same row.
    ASSERT_GE(r, 0);
    EXPECT_EQ(p.Number()->text(), QString::number(r + 1));
    EXPECT_EQ(p.Start()->GetFrequency().GetHz(), ed.ranges[r].startFreq);
    EXPECT_EQ(Peer::StopOffset(ed)->GetDouble(), ed.ranges[r].stopOffset);

    // Without a current row delete only disables the fields.
    p.List()->setCurrentRow(-1);
    p.Delete();
    EXPECT_EQ(ed.ranges.size(), 2);
    EXPECT_FALSE(p.Start()->isEnabled());
    EXPECT_TRUE(p.Number()->text().isEmpty());

    // At this point two rows remain with none current, so clearing has to work without a
    // selection.
    p.Clear();
    EXPECT_TRUE(ed.ranges.isEmpty());
    EXPECT_EQ(p.List()->count(), 0);
    EXPECT_FALSE(p.Type()->isEnabled());
    EXPECT_FALSE(Peer::StartOffset(ed)->isEnabled());
    EXPECT_TRUE(p.Number()->text().isEmpty());
}

// The fields store into the current row only when the operator acts; showing
// a row stores nothing, and a choice of type counts only when activated.
TEST_F(RangeEditor, FieldEditsReachTheCurrentRowOnly)
{
    const QVector<VNALimitRange> callers = kThreeLimits;
    LimitLineRangeEditor ed(callers, QStringLiteral("dB"), nullptr);
    Peer p(ed);
    // The window is shown so that the fields can take focus and key presses.
    ed.show();
    // The last row is used, so a write that went to the first row by mistake would show in
    // ranges[0].
    p.List()->setCurrentRow(2);

    Type(p.Start(), QStringLiteral("1.5 GHz"));
    Type(p.Stop(), QStringLiteral("2.5 GHz"));
    // The offset fields wrap a line edit together with a unit label, so the keys go to the inner
    // edit.
    Type(Peer::StartOffset(ed)->LineEdit(), QStringLiteral("-3.5"));
    Type(Peer::StopOffset(ed)->LineEdit(), QStringLiteral("4"));
    p.Type()->setFocus();
    QTest::keyClick(p.Type(), Qt::Key_Up); // Max -> Min
    const VNALimitRange& r = ed.ranges[2];
    EXPECT_EQ(r.type, VNALimitTypeMin);
    EXPECT_EQ(r.startFreq, 1.5e9);
    EXPECT_EQ(r.stopFreq, 2.5e9);
    EXPECT_EQ(r.startOffset, -3.5);
    EXPECT_EQ(r.stopOffset, 4.0);

    // Moving between rows shows them without writing anything back.
    p.List()->setCurrentRow(0);
    EXPECT_EQ(p.Type()->currentText(), QStringLiteral("Off"));
    // Going to row 0 and back loads the fields twice. Row 0 must keep 1e9 and Off although the
    // fields held row 2's values just before, and -3.5 must come back from the table.
    p.List()->setCurrentRow(2);
    EXPECT_EQ(ed.ranges[0].startFreq, 1e9);
    EXPECT_EQ(ed.ranges[0].type, VNALimitTypeOff);
    EXPECT_EQ(ed.ranges[2].type, VNALimitTypeMin);
    EXPECT_EQ(Peer::StartOffset(ed)->GetDouble(), -3.5);
    // The caller's table is untouched until it takes the copy.
    EXPECT_EQ(callers[2].type, VNALimitTypeMax);

    // No current row: the field signals store nowhere.
    p.List()->setCurrentRow(-1);
    // Without a current row the fields are disabled and could not be typed into, so their signals
    // are emitted by hand. The values 7e9 and 9.0 are not in the table, and type 0 is Off where
    // row 2 has Min, so a stray write to that row would show.
    emit p.Start()->editUpdated(Frequency(7e9));
    emit Peer::StartOffset(ed)->editUpdated(9.0);
    emit p.Type()->activated(0);
    EXPECT_EQ(Starts(ed.ranges), (QVector<double>{1e9, 2e9, 1.5e9}));
    EXPECT_EQ(ed.ranges[2].startOffset, -3.5);
    EXPECT_EQ(ed.ranges[2].type, VNALimitTypeMin);

    RippleLimitLineRangeEditor ripple(kThreeRipples, QStringLiteral("dB"), nullptr);
    Peer rp(ripple);
    ripple.show();
    rp.List()->setCurrentRow(1);
    Type(Peer::MaxRipple(ripple)->LineEdit(), QStringLiteral("0.75"));
    rp.Type()->setFocus();
    QTest::keyClick(rp.Type(), Qt::Key_Down); // Absolute -> Margin
    EXPECT_EQ(ripple.ranges[1].maxRipple, 0.75);
    EXPECT_EQ(ripple.ranges[1].type, VNARippleLimitTypeMargin);
    // The row above the edited one keeps its 0.5, so the edit went to the current row alone.
    EXPECT_EQ(ripple.ranges[0].maxRipple, 0.5);
}

TEST_F(RangeEditor, SavingNoRangesWarnsAndAsksForNoFile)
{
    RippleLimitLineRangeEditor ed({}, QString(), nullptr);
    // Normally no dialog appears. If one did, the driver would reject it, so the test would fail
    // and not hang.
    DialogDriver<QFileDialog> fileDialog([](QFileDialog* d) { d->reject(); }, 300);
    ModalAnswerer boxes;
    Peer(ed).Save();
    EXPECT_EQ(Boxes(boxes), QStringList{"Warning: No ranges configured, cancelling."});
    // The absence of a dialog is proved only once the driver has given up looking, so the test
    // waits for that. The limit of 1000 leaves room for the driver's own 300.
    WaitUntil([&] { return fileDialog.TimedOut(); }, 1000);
    EXPECT_FALSE(fileDialog.Found());
}

// Translates every text, so a word that went through translation shows.
class EverythingTranslator : public QTranslator {
public:
    // Wraps the source text and ignores the context, so "Off" reads "<Off>". Any such word in a
    // saved file would mean that the displayed text was written.
    QString translate(const char*, const char* source, const char*, int) const override
    {
        return QStringLiteral("<") + QString::fromUtf8(source) + QStringLiteral(">");
    }
    // The base class has no file loaded and would report itself empty, and Qt sends no language
    // change event for an empty translator.
    bool isEmpty() const override { return false; }
};

// Repeats its tests for each number locale instantiated below. It derives from NumberLocaleTest
// and not from RangeEditor, so it sets up its own folder and save directories.
class RangeEditorLocales : public NumberLocaleTest {
protected:
    void SetUp() override
    {
#if defined(TB_TSAN)
        GTEST_SKIP() << "file dialogs are not checked under ThreadSanitizer";
#endif
        // Called by name because this override replaces it; a skipped run returns before reaching
        // it.
        NumberLocaleTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        SetDefaultUserDirectory(QStringLiteral("DefaultLimitLineSaveDirectory"), dir.path());
        SetDefaultUserDirectory(QStringLiteral("DefaultRippleLimitLineSaveDirectory"), dir.path());
    }
    QTemporaryDir dir;
};

// Under another language the items read translated while the file holds the
// words every reader knows, so the table comes back as it was saved.
TEST_P(RangeEditorLocales, TablesRoundTripThroughTheDialogsUnderAnyLanguage)
{
    EverythingTranslator translator;
    // Installed before the editors are built, so that their type items are created from translated
    // text.
    QCoreApplication::installTranslator(&translator);
    const QString limitPath = dir.filePath(QStringLiteral("limits.csv"));
    const QString ripplePath = dir.filePath(QStringLiteral("ripples.csv"));
    {
        // The inner scope destroys both saving editors before the translator is removed.
        LimitLineRangeEditor ed(kThreeLimits, QStringLiteral("dB"), nullptr);
        EXPECT_EQ(Peer(ed).TypeTexts(), (QStringList{"<Off>", "<Min>", "<Max>"}));
        // Must exist before Save, which opens the file dialog that this object answers with the
        // path.
        FileAnswer answer(limitPath);
        Peer(ed).Save();
        ASSERT_TRUE(answer.driver.Found());
        RippleLimitLineRangeEditor red(kThreeRipples, QStringLiteral("dB"), nullptr);
        FileAnswer rippleAnswer(ripplePath);
        Peer(red).Save();
        ASSERT_TRUE(rippleAnswer.driver.Found());
    }
    // Loading happens without the translator, so the words in the file have to be understood in
    // another language than the one they were saved under.
    QCoreApplication::removeTranslator(&translator);

    QFile limitFile(limitPath);
    ASSERT_TRUE(limitFile.open(QIODevice::ReadOnly));
    // Compared byte for byte, so neither the locale nor the language may leave a trace. A decimal
    // comma would even change the columns: -12,5 would read as two fields. 40e9 is written as
    // 4e+10.
    EXPECT_EQ(limitFile.readAll(), QByteArray("FileType,LimitLineRangeTable\nVersion,1\n"
                                              "Type,StartFreq,StopFreq,StartOffset,StopOffset\n"
                                              "Off,1e+09,2e+09,1,2\nMin,2e+09,3e+09,-10,-12.5\n"
                                              "Max,3e+09,4e+10,-0.5,0.25\n"));

    // Starts with one range of its own, so a load that appended would end with four rows instead
    // of three.
    LimitLineRangeEditor loaded({VNALimitRange{VNALimitTypeMax, 5e9, 6e9}}, QStringLiteral("dB"), nullptr);
    Peer lp(loaded);
    FileAnswer open(limitPath);
    lp.Load();
    ASSERT_TRUE(open.driver.Found());
    ASSERT_EQ(loaded.ranges.size(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(loaded.ranges[i].type, kThreeLimits[i].type);
        EXPECT_EQ(loaded.ranges[i].startFreq, kThreeLimits[i].startFreq);
        EXPECT_EQ(loaded.ranges[i].stopFreq, kThreeLimits[i].stopFreq);
        EXPECT_EQ(loaded.ranges[i].startOffset, kThreeLimits[i].startOffset);
        EXPECT_EQ(loaded.ranges[i].stopOffset, kThreeLimits[i].stopOffset);
    }
    EXPECT_EQ(lp.RowTexts(), (QStringList{"Range 1", "Range 2", "Range 3"}));
    // Loading selects the first row, so the type box must show Off and no longer the Max of the
    // replaced row.
    EXPECT_EQ(lp.List()->currentRow(), 0);
    EXPECT_EQ(lp.Type()->currentText(), QStringLiteral("Off"));

    // Starts empty and therefore disabled; the last check shows that loading also enables the
    // fields.
    RippleLimitLineRangeEditor rippleLoaded({}, QStringLiteral("dB"), nullptr);
    FileAnswer openRipple(ripplePath);
    Peer(rippleLoaded).Load();
    ASSERT_TRUE(openRipple.driver.Found());
    ASSERT_EQ(rippleLoaded.ranges.size(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rippleLoaded.ranges[i].type, kThreeRipples[i].type);
        EXPECT_EQ(rippleLoaded.ranges[i].stopFreq, kThreeRipples[i].stopFreq);
        EXPECT_EQ(rippleLoaded.ranges[i].maxRipple, kThreeRipples[i].maxRipple);
    }
    EXPECT_TRUE(Peer::MaxRipple(rippleLoaded)->isEnabled());
}

// Supplies the locales; without an instantiation the TEST_P above would have no runs.
TB_INSTANTIATE_NUMBER_LOCALES(RangeEditorLocales);

TEST_F(RangeEditorFiles, RefusedFilesLeaveTheRangesAndSayWhy)
{
    // Both files come from the real writers, so each is a valid table and can be refused only for
    // being of the other kind.
    ASSERT_TRUE(WriteRippleLimitTable(Path("ripple.csv"), kThreeRipples));
    ASSERT_TRUE(WriteLimitTable(Path("limit.csv"), kThreeLimits));
    // The file type matches, but the column line stops after three of the five names and no rows
    // follow. The message expected for it is the same as for the wrong kind.
    PutFile("header_only.csv", "FileType,LimitLineRangeTable\nVersion,1\nType,StartFreq,StopFreq\n");
    // These start frequencies occur in none of the files, so a partly applied load would show.
    const QVector<VNALimitRange> two = {{VNALimitTypeMin, 5e9, 6e9}, {VNALimitTypeMax, 7e9, 8e9}};

    // (An unreadable file cannot be chosen in the dialog; the table-file
    // tests cover its message.)
    const struct {
        const char* file;
        const char* message;
    } cases[] = {
        {"ripple.csv", "Invalid file type."},
        {"header_only.csv", "Invalid file type."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        LimitLineRangeEditor ed(two, QStringLiteral("dB"), nullptr);
        Peer p(ed);
        // A successful load moves the selection to row 0. Starting on row 1 shows that a refused
        // one leaves the selection alone as well.
        p.List()->setCurrentRow(1);
        FileAnswer open(Path(QString::fromLatin1(c.file)));
        // The file dialog comes first and the error box after it, both inside Load, so both
        // answering objects must be alive during the call.
        ModalAnswerer boxes;
        p.Load();
        ASSERT_TRUE(open.driver.Found());
        EXPECT_EQ(Boxes(boxes), QStringList{QStringLiteral("Error: ") + QString::fromLatin1(c.message)});
        EXPECT_EQ(Starts(ed.ranges), (QVector<double>{5e9, 7e9}));
        EXPECT_EQ(p.List()->currentRow(), 1);
    }

    // The opposite case: a valid limit table offered to the ripple editor, whose three rows must
    // stay.
    RippleLimitLineRangeEditor ripple(kThreeRipples, QString(), nullptr);
    {
        FileAnswer open(Path("limit.csv"));
        ModalAnswerer boxes;
        Peer(ripple).Load();
        EXPECT_EQ(Boxes(boxes), QStringList{"Error: Invalid file type."});
        EXPECT_EQ(ripple.ranges.size(), 3);
    }

    // A cancelled file dialog does nothing.
    ModalAnswerer boxes;
    // Braces are needed: with parentheses this line would declare a function instead of creating
    // an object. The empty path stands for cancelling the dialog.
    FileAnswer cancel{QString()};
    Peer(ripple).Load();
    ASSERT_TRUE(cancel.driver.Found());
    EXPECT_TRUE(boxes.seen.isEmpty());
    EXPECT_EQ(ripple.ranges.size(), 3);
}

TEST_F(RangeEditorFiles, FailedWriteIsQueuedAndShownAndKeepsTheFile)
{
    // This regular file later serves as the parent folder of the target, which makes the write
    // fail, and its bytes show whether the attempt touched it.
    ASSERT_TRUE(WriteLimitTable(Path("limits.csv"), kThreeLimits));
    const QByteArray before = FileBytes("limits.csv");
    for (bool ripple : {false, true}) {
        SCOPED_TRACE(ripple ? "ripple" : "limit");
        // Emptied on each pass, so the count of 1 below belongs to this pass alone.
        SysErr::ClearErrors();
        // Each editor needs at least one range, or Save would stop at the "No ranges configured"
        // warning before asking for a file.
        LimitLineRangeEditor limitEditor({{VNALimitTypeMin, 1, 2}}, QString(), nullptr);
        RippleLimitLineRangeEditor rippleEditor({{VNARippleLimitTypeMargin, 1, 2}}, QString(), nullptr);
        // The two editor types have no conversion to each other, so the conditional would not
        // compile. Casting one operand to the base lets the other convert to it, and ed refers to
        // the chosen editor without a copy.
        RangeTableEditor& ed = ripple ? static_cast<RangeTableEditor&>(rippleEditor) : limitEditor;
        // A path below a regular file cannot be written, not even by root.
        const QString target = Path("limits.csv/inner.csv");
        FileAnswer answer(target);
        ModalAnswerer boxes;
        Peer(ed).Save();
        ASSERT_TRUE(answer.driver.Found());
        EXPECT_EQ(Boxes(boxes), QStringList{"Error: Unable to save file."});
        ASSERT_EQ(SysErr::GetErrorCount(), 1);
        const QString queued = SysErr::GetNextErrorAsString();
        // The comma belongs to the prefix, so a longer code beginning with the same digits would
        // not match.
        EXPECT_TRUE(queued.startsWith(QStringLiteral("-101,"))) << queued.toStdString();
        EXPECT_EQ(FileBytes("limits.csv"), before);
    }
}

TEST_F(RangeEditor, ScreenshotsWithThreeRows)
{
    LimitLineRangeEditor limits(kThreeLimits, QStringLiteral("dB"), nullptr);
    screenshot::SaveAndCheck(&limits, QStringLiteral("limit_line_range_editor"));
    RippleLimitLineRangeEditor ripples(kThreeRipples, QStringLiteral("dB"), nullptr);
    // The last row is selected, so this picture shows a selection other than the first row, which
    // is current in the limit editor.
    Peer(ripples).List()->setCurrentRow(2);
    screenshot::SaveAndCheck(&ripples, QStringLiteral("ripple_limit_line_range_editor"));
    // Both editors go through the base type, so the same width checks cover every line edit found
    // at any depth below each window.
    for (RangeTableEditor* ed : std::initializer_list<RangeTableEditor*>{&limits, &ripples}) {
        // Entry fields show their whole text; rows are not elided.
        for (QLineEdit* edit : ed->findChildren<QLineEdit*>())
            EXPECT_GE(edit->contentsRect().width(), edit->fontMetrics().horizontalAdvance(edit->text()) + 4)
                << edit->text().toStdString();
        QListWidget* list = Peer(*ed).List();
        // The size hint is the width the row texts ask for, so a viewport at least that wide has
        // no need to shorten them.
        EXPECT_GE(list->viewport()->width(), list->sizeHintForColumn(0));
    }
}

} // namespace
