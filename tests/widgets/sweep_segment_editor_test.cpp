/*
 * Drives the sweep segment dialog through its slots and compares its rows, entries, warning and OK
 * button with the segment list it holds. A peer struct reaches the dialog's members, so tests call
 * the edit, add, delete, save and load slots directly instead of typing or clicking. The fixture
 * supplies a temporary folder and resets the preferences before and after a test; tests that open
 * a file dialog use a derived fixture that can skip itself. File dialogs and message boxes are
 * answered while the slot is still running, so the object that answers has to be created before
 * the call.
 */
#include "sweep_segment_editor.h"

#include "dialog_driver.h"
#include "entry_widgets.h"
#include "hidden.h"
#include "preferences.h"
#include "screenshot.h"
#include "segment_table.h"
#include "vna_lib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

#include <sys/resource.h>

#include <QFile>
#include <QFileDialog>
#include <QListWidget>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>

// Stands outside the anonymous namespace, where a friend declaration in the dialog's header can
// name it; moved inside, it would be a different type. It keeps a reference, so the dialog has to
// outlive it.
struct SweepSegmentEditorTestPeer {
    explicit SweepSegmentEditorTestPeer(SweepSegmentEditor& e) : ed(e) {}

    QListWidget* List() const { return ed.m_segmentList; }
    KVLabel* Number() const { return ed.m_segmentNumber; }
    KVFrequencyLineEdit* Start() const { return ed.m_startEdit; }
    KVFrequencyLineEdit* Stop() const { return ed.m_stopEdit; }
    KVIntLineEdit* Points() const { return ed.m_pointsEdit; }
    KVLabel* Step() const { return ed.m_stepLabel; }
    KVLabel* Warning() const { return ed.m_overlapWarning; }
    KVPushButton* Ok() const { return ed.m_okButton; }

    void Refresh() { ed.updateEntries(); }
    // The three setters call the slots with finished values, past the entries' own text parsing
    // and ranges, so a clamp seen in a test is the slot's. They act on the current row: select a
    // row first.
    void SetStart(double hz) { ed.startFreqChanged(Frequency(hz)); }
    void SetStop(double hz) { ed.stopFreqChanged(Frequency(hz)); }
    void SetPoints(int n) { ed.pointsChanged(n); }
    void Add() { ed.addSegment(); }
    void Delete() { ed.deleteSegment(); }
    void Clear() { ed.clearSegmentTable(); }
    void Save() { ed.saveSegmentTable(); }
    void Load() { ed.loadSegmentTable(); }
    void Finish() { ed.finish(); }

    // Uses isHidden because most tests leave the dialog unshown. isVisible would be false for a
    // child of an unshown window whatever the dialog decided, while isHidden reports an explicit
    // hide.
    bool WarningShown() const { return !ed.m_overlapWarning->isHidden(); }
    QStringList RowTexts() const
    {
        QStringList texts;
        for (int i = 0; i < ed.m_segmentList->count(); ++i)
            texts << ed.m_segmentList->item(i)->text();
        return texts;
    }

    SweepSegmentEditor& ed;
};

namespace {

// Frequencies are in hertz. The default of 101 points equals what the dialog gives a newly added
// segment.
VNASweepSegment Seg(double start, double stop, int points = 101)
{
    VNASweepSegment s;
    s.StartFreq = start;
    s.StopFreq = stop;
    s.Points = points;
    return s;
}

// Reduces the list to one number per segment, so a single comparison checks count, order and which
// segments are left.
QVector<double> Starts(const QVector<VNASweepSegment>& list)
{
    QVector<double> starts;
    for (const VNASweepSegment& s : list)
        starts << s.StartFreq;
    return starts;
}

class SegmentEditor : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test works on a folder
        // that does not exist.
        ASSERT_TRUE(dir.isValid());
        Hidden::Set(false);
        Preferences::Get()->SetProgramStyle(KV_STYLE_LIGHT, true);
        // A file dialog that starts from this key opens in the temporary folder, not in one
        // remembered from earlier use.
        SetDefaultUserDirectory(QStringLiteral("DefaultSweepSegmentSaveDirectory"), dir.path());
    }
    // The preferences object is shared by the whole process, so a style set in one test would
    // otherwise colour the rows of the next. TearDown also runs after a failed body.
    void TearDown() override
    {
        Hidden::Set(false);
        Preferences::Get()->SetProgramStyle(KV_STYLE_LIGHT, true);
    }

    QString Path(const QString& name) const { return dir.filePath(name); }
    // A file that cannot be opened gives the same empty array as an empty file; a comparison with
    // expected content then fails normally.
    QByteArray FileBytes(const QString& name) const
    {
        QFile f(Path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir dir;
};

// The tests that open a file dialog.
class SegmentEditorFiles : public SegmentEditor {
protected:
    // GTEST_SKIP returns from this function, so neither the base set-up nor the test body runs.
    // TearDown still does, and must not depend on anything done here.
    void SetUp() override
    {
#if defined(TB_TSAN)
        // The file dialog's model runs worker threads inside Qt, which the
        // sanitizer cannot see into; nothing of ours is threaded here.
        GTEST_SKIP() << "file dialogs are not checked under ThreadSanitizer";
#endif
        SegmentEditor::SetUp();
    }
};

// Answers the next warning box with its OK button and keeps what it said.
struct BoxReader {
    BoxReader()
        : driver([this](QMessageBox* box) {
              // The strings are copied before accept, since the box may be destroyed once it
              // closes. The callback holds this object's address, so the object must stay where it
              // was built.
              title = box->windowTitle();
              text = box->text();
              box->accept();
          })
    {
    }
    QString title;
    QString text;
    // Declared last so that the strings its callback writes to are constructed before it and
    // destroyed after it.
    DialogDriver<QMessageBox> driver;
};

// With nothing to edit, the frequency entries are disabled, yet OK stays enabled: an empty list
// has no overlap and is a valid answer.
TEST_F(SegmentEditor, EmptyListHasNoSelectionAndAllowsOk)
{
    QVector<VNASweepSegment> none;
    SweepSegmentEditor ed(none, nullptr);
    SweepSegmentEditorTestPeer p(ed);
    EXPECT_EQ(ed.windowTitle(), QStringLiteral("Sweep Segment Editor"));
    EXPECT_EQ(p.List()->count(), 0);
    EXPECT_EQ(p.List()->currentRow(), -1);
    EXPECT_FALSE(p.Start()->isEnabled());
    EXPECT_FALSE(p.Stop()->isEnabled());
    EXPECT_TRUE(p.Points()->isEnabled()) << "the points entry is left alone";
    EXPECT_TRUE(p.Number()->text().isEmpty());
    EXPECT_TRUE(p.Ok()->isEnabled());
    EXPECT_FALSE(p.WarningShown());
}

TEST_F(SegmentEditor, OpensOnTheFirstSegment)
{
    QVector<VNASweepSegment> list = {Seg(1e9, 2e9, 11), Seg(3e9, 4e9, 5)};
    SweepSegmentEditor ed(list, nullptr);
    SweepSegmentEditorTestPeer p(ed);
    EXPECT_EQ(p.RowTexts(), (QStringList{"Segment 1", "Segment 2"}));
    EXPECT_EQ(p.List()->currentRow(), 0);
    EXPECT_TRUE(p.Start()->isEnabled());
    EXPECT_EQ(p.Number()->text(), QStringLiteral("1"));
    EXPECT_EQ(p.Start()->GetFrequency().GetHz(), 1e9);
    EXPECT_EQ(p.Stop()->GetFrequency().GetHz(), 2e9);
    EXPECT_EQ(p.Points()->GetInt(), 11);
    // The step is the span over the gaps between points: (2 GHz - 1 GHz) / (11 - 1) = 100 MHz.
    EXPECT_EQ(p.Step()->text(), QStringLiteral("100.000000 MHz"));

    // The caller's list is a copy until it takes the dialog's back.
    p.SetPoints(7);
    EXPECT_EQ(list[0].Points, 11);
    EXPECT_EQ(ed.segments[0].Points, 7);
}

// Rows are never elided: at the opening size the list is as wide as its
// widest row needs (flagged rows carry an icon), and longer row texts widen
// the dialog.
TEST_F(SegmentEditor, ListShowsWholeRowsAndGrowsTheDialog)
{
    // The second start, 1.5 GHz, lies inside the first range, so the rows carry the warning icon
    // and need their full width.
    QVector<VNASweepSegment> list = {Seg(1e9, 2e9), Seg(1.5e9, 3e9)};
    SweepSegmentEditor ed(list, nullptr);
    SweepSegmentEditorTestPeer p(ed);
    ASSERT_TRUE(p.WarningShown());
    const auto rowsFit = [&p] {
        QListWidget* l = p.List();
        for (int i = 0; i < l->count(); ++i) {
            QListWidgetItem* item = l->item(i);
            // A lower bound for the row: text plus icon, without the margins the style adds.
            const int need = l->fontMetrics().horizontalAdvance(item->text())
                             + (item->icon().isNull() ? 0 : l->iconSize().width());
            // Across, a row shows what the viewport does not cut off.
            const QRect r = l->visualItemRect(item);
            // QRect::right() is the last pixel inside, hence the + 1. Both ends are clipped to the
            // viewport: a row from -4 to 95 in a viewport 80 wide shows min(96, 80) - max(-4, 0) =
            // 80 pixels.
            const int shown = std::min(r.right() + 1, l->viewport()->width()) - std::max(r.left(), 0);
            EXPECT_GE(shown, need) << item->text().toStdString();
            // The column hint is the width the widest row asks for, margins included, so this is
            // stricter than the check on text and icon.
            EXPECT_GE(l->viewport()->width(), l->sizeHintForColumn(0)) << item->text().toStdString();
        }
    };
    screenshot::SaveAndCheck(&ed, QStringLiteral("sweep_segment_editor"));
    rowsFit();

    const int openingWidth = ed.width();
    // Two rows plus ten make twelve, and the two-digit numbers give the longest row texts. The
    // added segments span the full range and overlap the others, so they need room for an icon
    // too.
    for (int i = 0; i < 10; ++i)
        p.Add();
    // Lets pending layout requests run, or the widths read below could still be the old ones.
    QApplication::processEvents();
    EXPECT_EQ(p.List()->item(11)->text(), QStringLiteral("Segment 12"));
    // Equality is allowed, because the opening width may already be enough for the longer texts.
    EXPECT_GE(ed.width(), openingWidth);
    rowsFit();
}

TEST_F(SegmentEditor, OverlapsFlagRowsWarnAndBlockOk)
{
    // Each second segment is set against 1 to 2 GHz. A shared end point is no overlap: 2 to 3 GHz
    // and 0.5 to 1 GHz both pass, so adjoining segments can be used together.
    const struct {
        const char* what;
        VNASweepSegment second;
        bool overlap;
    } cases[] = {
        {"touching", Seg(2e9, 3e9), false},
        {"touching below", Seg(0.5e9, 1e9), false},
        {"apart", Seg(3e9, 4e9), false},
        {"overlapping above", Seg(1.5e9, 3e9), true},
        {"overlapping below", Seg(0.5e9, 1.5e9), true},
        {"inside", Seg(1.2e9, 1.8e9), true},
        {"around", Seg(0.5e9, 3e9), true},
        {"identical", Seg(1e9, 2e9), true},
        // Same start, shorter stop: only the second row sees it (b lies in
        // the first), yet the pair overlaps.
        {"same start", Seg(1e9, 1.5e9), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QVector<VNASweepSegment> list = {Seg(1e9, 2e9), c.second};
        SweepSegmentEditor ed(list, nullptr);
        SweepSegmentEditorTestPeer p(ed);
        // Asks for at least one red row per overlapping pair, not two, since one kind of overlap
        // marks a single row.
        bool anyRed = false;
        for (int i = 0; i < 2; ++i) {
            const QListWidgetItem* item = p.List()->item(i);
            const bool red = item->foreground().color() == QColor(Qt::red);
            anyRed = anyRed || red;
            // Icon and red text must go together: a row has both or neither.
            EXPECT_EQ(!item->icon().isNull(), red) << "row " << i;
            if (!red) {
                EXPECT_EQ(item->foreground().color(), QColor(Qt::black)) << "row " << i;
            }
        }
        EXPECT_EQ(anyRed, c.overlap);
        EXPECT_EQ(p.WarningShown(), c.overlap);
        // OK follows the warning exactly, so a list with an overlap cannot be confirmed.
        EXPECT_EQ(p.Ok()->isEnabled(), !c.overlap);
    }
}

TEST_F(SegmentEditor, BothRowsOfAnOverlapTurnRedUntilItIsRemoved)
{
    // The third segment, 5 to 6 GHz, is clear of the other two and shows that marking stays with
    // the rows concerned.
    QVector<VNASweepSegment> list = {Seg(1e9, 2e9), Seg(1.5e9, 3e9), Seg(5e9, 6e9)};
    SweepSegmentEditor ed(list, nullptr);
    SweepSegmentEditorTestPeer p(ed);
    EXPECT_EQ(p.List()->item(0)->foreground().color(), QColor(Qt::red));
    EXPECT_EQ(p.List()->item(1)->foreground().color(), QColor(Qt::red));
    EXPECT_EQ(p.List()->item(2)->foreground().color(), QColor(Qt::black));
    EXPECT_TRUE(p.List()->item(2)->icon().isNull());
    EXPECT_FALSE(p.Ok()->isEnabled());

    // Moving the first stop down to where the second starts clears it.
    p.SetStop(1.5e9);
    // Checks every row, because an edit to the first segment also has to remove the mark from the
    // second.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(p.List()->item(i)->foreground().color(), QColor(Qt::black)) << i;
        EXPECT_TRUE(p.List()->item(i)->icon().isNull()) << i;
    }
    EXPECT_TRUE(p.Ok()->isEnabled());
    EXPECT_FALSE(p.WarningShown());

    // Overlapping again, then clearing the table.
    p.SetStop(2e9);
    EXPECT_TRUE(p.WarningShown());
    // Clears while the overlap still stands, so the warning and the blocked OK must be worked out
    // again from the empty list instead of staying as they were.
    p.Clear();
    EXPECT_TRUE(ed.segments.isEmpty());
    EXPECT_EQ(p.List()->count(), 0);
    EXPECT_TRUE(p.Ok()->isEnabled());
    EXPECT_FALSE(p.WarningShown());
    EXPECT_FALSE(p.Start()->isEnabled());
}

TEST_F(SegmentEditor, RowTextsFollowTheProgramStyle)
{
    // Set before the dialog is built, so its first fill of the list already uses the dark style.
    Preferences::Get()->SetProgramStyle(KV_STYLE_DARK, true);
    // The last two segments are identical, which gives a flagged row to compare: unflagged text
    // turns white in the dark style, flagged text stays red.
    QVector<VNASweepSegment> list = {Seg(1e9, 2e9), Seg(3e9, 4e9), Seg(3e9, 4e9)};
    SweepSegmentEditor ed(list, nullptr);
    SweepSegmentEditorTestPeer p(ed);
    EXPECT_EQ(p.List()->item(0)->foreground().color(), QColor(Qt::white));
    EXPECT_EQ(p.List()->item(1)->foreground().color(), QColor(Qt::red));
}

TEST_F(SegmentEditor, EditSlotsClampTheSegment)
{
    QVector<VNASweepSegment> list = {Seg(1e9, 2e9)};
    SweepSegmentEditor ed(list, nullptr);
    SweepSegmentEditorTestPeer p(ed);
    // Refers to the element inside the dialog's own vector, so each edit shows through it. It
    // holds as long as the steps change values in place; adding or deleting a segment could leave
    // it dangling.
    const VNASweepSegment& s = ed.segments[0];

    // The steps run in order on one dialog and each starts from what the last one left, so moving
    // or inserting a step changes the expectations after it. A start or stop is held within 40 MHz
    // to 40 GHz and also by the other end: a start of 3 GHz with the stop at 2 GHz is stored as 2
    // GHz. Points have a floor of 1, and 500000 passes unchanged.
    const struct {
        const char* what;
        std::function<void()> edit;
        double start, stop;
        int points;
    } steps[] = {
        {"start below 40 MHz", [&] { p.SetStart(10e6); }, 40e6, 2e9, 101},
        {"start above the stop", [&] { p.SetStart(3e9); }, 2e9, 2e9, 101},
        {"start in range", [&] { p.SetStart(1.5e9); }, 1.5e9, 2e9, 101},
        {"stop above 40 GHz", [&] { p.SetStop(50e9); }, 1.5e9, 40e9, 101},
        {"stop below the start", [&] { p.SetStop(1e9); }, 1.5e9, 1.5e9, 101},
        {"stop in range", [&] { p.SetStop(2.5e9); }, 1.5e9, 2.5e9, 101},
        {"zero points", [&] { p.SetPoints(0); }, 1.5e9, 2.5e9, 1},
        {"negative points", [&] { p.SetPoints(-5); }, 1.5e9, 2.5e9, 1},
        {"many points", [&] { p.SetPoints(500000); }, 1.5e9, 2.5e9, 500000},
    };
    for (const auto& st : steps) {
        SCOPED_TRACE(st.what);
        st.edit();
        EXPECT_EQ(s.StartFreq, st.start);
        EXPECT_EQ(s.StopFreq, st.stop);
        EXPECT_EQ(s.Points, st.points);
        // The refresh shows what was stored.
        EXPECT_EQ(p.Start()->GetFrequency().GetHz(), st.start);
        // Compares the entry with the clamped value, so an entry still showing what was asked for,
        // such as 50 GHz, would fail.
        EXPECT_EQ(p.Stop()->GetFrequency().GetHz(), st.stop);
        EXPECT_EQ(p.Points()->GetInt(), st.points);
    }
}

TEST_F(SegmentEditor, StepLabel)
{
    // The label divides the span by points - 1 and picks a unit to suit: 39.96 GHz / 100 = 399.6
    // MHz, and 10 kHz / 10 = 1 kHz. A single point has no gaps and must give zero, not a division
    // by zero; a zero span gives zero as well.
    const struct {
        VNASweepSegment seg;
        const char* text;
    } cases[] = {
        {Seg(40e6, 40e9, 101), "399.600000 MHz"},
        {Seg(1e9, 2e9, 1), "0.000000 Hz"},
        {Seg(1e9, 1e9, 11), "0.000000 Hz"},
        {Seg(1e9, 3e9, 2), "2.000000 GHz"},
        {Seg(1e9, 1.00001e9, 11), "1.000000 kHz"},
    };
    for (const auto& c : cases) {
        QVector<VNASweepSegment> list = {c.seg};
        SweepSegmentEditor ed(list, nullptr);
        EXPECT_EQ(SweepSegmentEditorTestPeer(ed).Step()->text(), QString::fromLatin1(c.text));
    }
}

TEST_F(SegmentEditor, RefreshEmitsNothingFromTheEntries)
{
    QVector<VNASweepSegment> list = {Seg(1e9, 2e9), Seg(3e9, 4e9, 7)};
    SweepSegmentEditor ed(list, nullptr);
    SweepSegmentEditorTestPeer p(ed);
    // The spies are attached after construction, so signals from the first fill are not counted.
    // An entry that emitted while being refreshed could feed the shown value back as if the user
    // had typed it.
    QSignalSpy start(p.Start(), &KVFrequencyLineEdit::editUpdated);
    QSignalSpy stop(p.Stop(), &KVFrequencyLineEdit::editUpdated);
    QSignalSpy points(p.Points(), &KVIntLineEdit::valueChanged);
    // The row change takes the points from 101 to 7, a real change of value that would emit if
    // signals were not held back.
    p.List()->setCurrentRow(1);
    EXPECT_EQ(p.Points()->GetInt(), 7);
    p.SetStart(3.5e9);
    p.Refresh();
    // Counts cannot be negative, so a sum of zero means that none of the three signals fired.
    EXPECT_EQ(start.count() + stop.count() + points.count(), 0);
}

TEST_F(SegmentEditor, AddDeleteAndRenumber)
{
    QVector<VNASweepSegment> none;
    SweepSegmentEditor ed(none, nullptr);
    SweepSegmentEditorTestPeer p(ed);
    for (int i = 0; i < 3; ++i)
        p.Add();
    EXPECT_EQ(p.RowTexts(), (QStringList{"Segment 1", "Segment 2", "Segment 3"}));
    // Adding a segment makes it current, so edits that follow an add reach the new segment.
    EXPECT_EQ(p.List()->currentRow(), 2);
    EXPECT_EQ(p.Number()->text(), QStringLiteral("3"));
    ASSERT_EQ(ed.segments.size(), 3);
    // A new segment covers the same 40 MHz to 40 GHz that the edit slots clamp to.
    EXPECT_EQ(ed.segments[2].StartFreq, 40e6);
    EXPECT_EQ(ed.segments[2].StopFreq, 40e9);
    EXPECT_EQ(ed.segments[2].Points, 101);
    // Three default segments are identical.
    EXPECT_FALSE(p.Ok()->isEnabled());

    // Turns the three identical segments into 1 to 1.5, 2 to 2.5 and 3 to 3.5 GHz. The overlap is
    // gone only after the last one has been moved, since until then it still spans the rest.
    for (int i = 0; i < 3; ++i) {
        p.List()->setCurrentRow(i);
        p.SetStart(1e9 * (i + 1));
        p.SetStop(1e9 * (i + 1) + 0.5e9);
    }
    EXPECT_TRUE(p.Ok()->isEnabled());

    // Deleting the first renumbers the rest and keeps their data.
    p.List()->setCurrentRow(0);
    p.Delete();
    EXPECT_EQ(p.RowTexts(), (QStringList{"Segment 1", "Segment 2"}));
    EXPECT_EQ(Starts(ed.segments), (QVector<double>{2e9, 3e9}));
    // Which row becomes current after a delete is left open. There must be one, and the entries
    // must show that row's segment, or the next edit would go to a different segment from the one
    // displayed.
    const int r = p.List()->currentRow();
    ASSERT_GE(r, 0);
    EXPECT_EQ(p.Start()->GetFrequency().GetHz(), ed.segments[r].StartFreq);

    // Without a current row, delete only disables the entries.
    p.List()->setCurrentRow(-1);
    p.Delete();
    EXPECT_EQ(ed.segments.size(), 2);
    EXPECT_FALSE(p.Start()->isEnabled());
    EXPECT_TRUE(p.Number()->text().isEmpty());

    // The last one.
    p.List()->setCurrentRow(1);
    p.Delete();
    // Delete works on the current row, so the test selects a row before each call.
    p.List()->setCurrentRow(0);
    p.Delete();
    EXPECT_TRUE(ed.segments.isEmpty());
    EXPECT_EQ(p.List()->count(), 0);
    EXPECT_FALSE(p.Start()->isEnabled());
}

TEST_F(SegmentEditor, OkReturnsTheListSortedByStart)
{
    // Starts out of order, and the segment that belongs in the middle is added at the end, so the
    // result is right only if the whole list is sorted.
    QVector<VNASweepSegment> list = {Seg(5e9, 6e9), Seg(1e9, 2e9)};
    SweepSegmentEditor ed(list, nullptr);
    SweepSegmentEditorTestPeer p(ed);
    p.Add();
    p.SetStart(3e9);
    p.SetStop(4e9);
    // The dialog is never executed here; finishing it sets the result code directly, and the
    // sorted list can be read from it afterwards.
    p.Finish();
    EXPECT_EQ(ed.result(), QDialog::Accepted);
    EXPECT_EQ(Starts(ed.segments), (QVector<double>{1e9, 3e9, 5e9}));
}

TEST_F(SegmentEditor, SavingAnEmptyListWarnsAndAsksForNoFile)
{
    QVector<VNASweepSegment> none;
    SweepSegmentEditor ed(none, nullptr);
    // Stands ready to reject a file dialog, so one that opened by mistake would be recorded and
    // closed and could not stall the test.
    DialogDriver<QFileDialog> fileDialog([](QFileDialog* d) { d->reject(); }, 300);
    BoxReader box;
    SweepSegmentEditorTestPeer(ed).Save();
    ASSERT_TRUE(box.driver.Found());
    EXPECT_EQ(box.title, QStringLiteral("Warning"));
    EXPECT_EQ(box.text, QStringLiteral("No segments configured, cancelling."));
    // Waits until the driver has given up, at 300 against a limit of 1000 here. Asking Found()
    // straight away would prove nothing, as a dialog could still appear.
    WaitUntil([&] { return fileDialog.TimedOut(); }, 1000);
    EXPECT_FALSE(fileDialog.Found());
}

TEST_F(SegmentEditorFiles, SaveSortsFirstAndLoadReadsTheTableBack)
{
    QVector<VNASweepSegment> list = {Seg(5e9, 6e9, 3), Seg(1e9, 2e9, 11), Seg(1.5e9, 2.5e9, 7)};
    SweepSegmentEditor ed(list, nullptr);
    SweepSegmentEditorTestPeer p(ed);

    QStringList rowsWhenAsked;
    QVector<double> startsWhenAsked;
    // The callback runs while the file dialog is open, so it records the list as it stands before
    // anything is written. It shows that sorting comes before the question.
    FileAnswer answer(Path("table.csv"), [&] {
        rowsWhenAsked = p.RowTexts();
        startsWhenAsked = Starts(ed.segments);
    });
    p.Save();
    ASSERT_TRUE(answer.driver.Found());
    EXPECT_EQ(startsWhenAsked, (QVector<double>{1e9, 1.5e9, 5e9}));
    EXPECT_EQ(rowsWhenAsked.size(), 3);
    // The exact bytes matter: type, version and column lines, then one line per segment in start
    // order, with frequencies in hertz.
    EXPECT_EQ(QString::fromLatin1(FileBytes("table.csv")),
              QStringLiteral("FileType,SweepSegmentTable\nVersion,1\nStartFreq,StopFreq,Points\n"
                             "1e+09,2e+09,11\n1.5e+09,2.5e+09,7\n5e+09,6e+09,3\n"));
    // Sorting moved the overlapping pair together; the refresh still flags it.
    EXPECT_EQ(p.List()->item(0)->foreground().color(), QColor(Qt::red));
    // The segment from 5 to 6 GHz now sits last and touches neither of the others, so it stays
    // unflagged.
    EXPECT_EQ(p.List()->item(2)->foreground().color(), QColor(Qt::black));

    // Loading into another dialog that held other segments.
    QVector<VNASweepSegment> other = {Seg(7e9, 8e9)};
    SweepSegmentEditor ed2(other, nullptr);
    SweepSegmentEditorTestPeer p2(ed2);
    // With no row current beforehand, the load has to select the first row itself to fill the
    // entries.
    p2.List()->setCurrentRow(-1);
    FileAnswer open(Path("table.csv"));
    p2.Load();
    ASSERT_TRUE(open.driver.Found());
    EXPECT_EQ(Starts(ed2.segments), (QVector<double>{1e9, 1.5e9, 5e9}));
    EXPECT_EQ(p2.RowTexts(), (QStringList{"Segment 1", "Segment 2", "Segment 3"}));
    EXPECT_EQ(p2.List()->currentRow(), 0);
    EXPECT_EQ(p2.Points()->GetInt(), 11);
    // A table with an overlap loads without an error; the dialog shows it and blocks OK, as it
    // does for an overlap made by editing.
    EXPECT_FALSE(p2.Ok()->isEnabled());
    EXPECT_TRUE(p2.WarningShown());
}

TEST_F(SegmentEditorFiles, CancelledFileDialogsChangeNothing)
{
    QVector<VNASweepSegment> list = {Seg(1e9, 2e9, 11)};
    SweepSegmentEditor ed(list, nullptr);
    SweepSegmentEditorTestPeer p(ed);
    for (bool load : {false, true}) {
        FileAnswer cancel{QString()};
        load ? p.Load() : p.Save();
        ASSERT_TRUE(cancel.driver.Found());
        EXPECT_EQ(Starts(ed.segments), QVector<double>{1e9});
    }
    // No file at all may be left, so a cancelled save must not create even an empty one.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

// The reader's own failures are tested with paths (segment_table_test); here
// the dialog shows what it reports and keeps its list and selection.
TEST_F(SegmentEditorFiles, LoadErrorsWarnAndKeepTheList)
{
    // One file carries version 2 where a saved table has 1, the other has its header lines but no
    // segment. Both end in the same message.
    const struct {
        const char* file;
        QByteArray text;
    } cases[] = {
        {"v2.csv", "FileType,SweepSegmentTable\nVersion,2\nStartFreq,StopFreq,Points\n1,2,3\n"},
        {"header.csv", "FileType,SweepSegmentTable\nVersion,1\nStartFreq,StopFreq,Points\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        {
            // The inner scope closes the file, which flushes it to disk before the dialog reads
            // it.
            QFile f(Path(c.file));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.text);
        }
        QVector<VNASweepSegment> list = {Seg(1e9, 2e9, 11), Seg(3e9, 4e9)};
        SweepSegmentEditor ed(list, nullptr);
        SweepSegmentEditorTestPeer p(ed);
        // A successful load selects the first row, so starting from the second shows whether a
        // failed one touched the selection.
        p.List()->setCurrentRow(1);

        FileAnswer open(Path(c.file));
        // One load raises two dialogs, the file dialog and then the error box, so both answers
        // have to be waiting before it starts.
        BoxReader box;
        p.Load();
        ASSERT_TRUE(open.driver.Found());
        ASSERT_TRUE(box.driver.Found());
        EXPECT_EQ(box.title, QStringLiteral("Error"));
        EXPECT_EQ(box.text, QStringLiteral("Invalid file type."));
        EXPECT_EQ(Starts(ed.segments), (QVector<double>{1e9, 3e9}));
        EXPECT_EQ(p.RowTexts(), (QStringList{"Segment 1", "Segment 2"}));
        EXPECT_EQ(p.List()->currentRow(), 1);
    }
}

TEST_F(SegmentEditorFiles, FailedSaveWarnsAndKeepsTheOldFile)
{
    QVector<VNASweepSegment> old = {Seg(1e9, 2e9, 11)};
    ASSERT_TRUE(WriteSegmentTable(Path("table.csv"), old));
    const QByteArray before = FileBytes("table.csv");

    // Enough segments that the table outgrows a file-size limit the
    // remembered-folder entry stays within: the disk fills during the write.
    QVector<VNASweepSegment> list;
    // A row takes at least 20 characters, so 300 rows pass 6000 bytes, well over the limit of
    // 4096. Each range is 0.5 MHz wide on a 1 MHz spacing, so none overlap.
    for (int i = 0; i < 300; ++i)
        list << Seg(1e9 + i * 1e6, 1e9 + i * 1e6 + 0.5e6, 11);
    SweepSegmentEditor ed(list, nullptr);

    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process when a write passes the size limit. Ignored, it lets the
    // write fail with an error the program can report.
    auto* handler = std::signal(SIGXFSZ, SIG_IGN);
    FileAnswer answer(Path("table.csv"), [&] {
        // The limit drops only once the file dialog is open, so the earlier set-up is not
        // affected. The soft limit alone is changed, which lets the process raise it again without
        // privileges.
        struct rlimit small = saved;
        small.rlim_cur = 4096;
        ::setrlimit(RLIMIT_FSIZE, &small);
    });
    BoxReader box;
    SweepSegmentEditorTestPeer(ed).Save();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // Limit and handler are restored before the assertions, because a failed ASSERT returns at
    // once and would leave them set for later tests. The limit goes first, so the default action
    // is not back while the small limit holds.
    std::signal(SIGXFSZ, handler);

    ASSERT_TRUE(answer.driver.Found());
    ASSERT_TRUE(box.driver.Found());
    EXPECT_EQ(box.title, QStringLiteral("Error"));
    EXPECT_EQ(box.text, QStringLiteral("Unable to save file."));
    // The old table must survive byte for byte: a failed save may neither truncate nor partly
    // overwrite it.
    EXPECT_EQ(FileBytes("table.csv"), before);
}

} // namespace
