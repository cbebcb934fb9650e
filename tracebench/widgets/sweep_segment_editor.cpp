/*
 * Edits a list of frequency sweep segments in a dialog, keeping a vector of segments and the rows
 * of a list widget in step by index. Entry edits, button clicks and row changes go through slots
 * that alter the vector or the list and then call updateEntries, which redraws rows, overlap flags
 * and entry fields from the vector. The vector is the master copy, so it has to be changed before
 * that refresh runs. Signals are blocked where list and vector would briefly disagree. Accepting
 * or saving first sorts the segments by start frequency.
 */
#include "sweep_segment_editor.h"

#include <algorithm>

#include <QFormLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QListWidget>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "entry_widgets.h"
#include "message_boxes.h"
#include "preferences.h"
#include "segment_table.h"
#include "vna_lib_gui.h"

// The resource lives in this static library, so it must be registered by name.
static void InitWidgetIcons() { Q_INIT_RESOURCE(widget_icons); }

namespace {

const char* const SWEEP_SEGMENT_FILE_DLG_TITLE = "Sweep Segment Table";
const char* const SWEEP_SEGMENT_FILE_FILTER = "CSV (*.csv)";
const char* const SWEEP_SEGMENT_SAVE_KEY = "DefaultSweepSegmentSaveDirectory";
const char* const ERROR_ICON = ":/resources/error.png";

// Limits in Hz, 40 MHz to 40 GHz, applied when a start or stop entry is edited. The lower one
// guards the start and the upper one the stop; the other side of each is bounded by the segment's
// own opposite end.
constexpr double kMinFreq = 40e6;
constexpr double kMaxFreq = 40e9;

QString SegmentText(int number) { return QString::asprintf("Segment %d", number); }

// Every comparison strict: segments that only touch do not overlap.
bool Overlap(const VNASweepSegment& k, const VNASweepSegment& j)
{
    // Segments 1-3 GHz and 2-4 GHz overlap because 1 < 2 < 3, while 1-2 and 2-3 GHz pass no test.
    // The last clause is needed for identical segments, whose equal ends fail every strict
    // comparison. The result is the same with the arguments swapped, so both rows of a pair get
    // flagged.
    const double a = k.StartFreq, b = k.StopFreq, c = j.StartFreq, d = j.StopFreq;
    return (c < a && a < d) || (c < b && b < d) || (a < c && c < b) || (a < d && d < b) || (a == c && b == d);
}

} // namespace

SweepSegmentEditor::SweepSegmentEditor(QVector<VNASweepSegment>& segmentsIn, QWidget* parent)
    : KVDialog(parent), segments(segmentsIn)
{
    // Has to come before the warning label and row icons are used, since both load their picture
    // from this resource.
    InitWidgetIcons();
    setWindowTitle(tr("Sweep Segment Editor"));

    m_segmentList = new QListWidget;
    m_segmentNumber = new KVLabel;
    m_startEdit = new KVFrequencyLineEdit;
    m_stopEdit = new KVFrequencyLineEdit;
    m_pointsEdit = new KVIntLineEdit;
    m_stepLabel = new KVLabel;
    m_overlapWarning = new KVLabel(
        tr("<html><img src=':/resources/error.png';> Warning: Overlapping segments detected.</html>"));
    m_overlapWarning->setStyleSheet(QStringLiteral("color: red;"));
    m_overlapWarning->hide();

    auto* form = new QFormLayout;
    form->addRow(tr("Segment"), m_segmentNumber);
    form->addRow(tr("Start Freq"), m_startEdit);
    form->addRow(tr("Stop Freq"), m_stopEdit);
    form->addRow(tr("Sweep Points"), m_pointsEdit);
    form->addRow(tr("Step Size"), m_stepLabel);

    auto* entries = new QVBoxLayout;
    entries->addLayout(form);
    entries->addStretch();
    entries->addWidget(m_overlapWarning);
    entries->addStretch();

    auto* addButton = new KVPushButton(tr("Add Segment"));
    auto* deleteButton = new KVPushButton(tr("Delete Segment"));
    auto* saveButton = new KVPushButton(tr("Save Table"));
    auto* loadButton = new KVPushButton(tr("Load Table"));
    auto* clearButton = new KVPushButton(tr("Clear Table"));
    m_okButton = new KVPushButton(tr("OK"));
    auto* cancelButton = new KVPushButton(tr("Cancel"));

    auto* buttons = new QVBoxLayout;
    buttons->addWidget(addButton);
    buttons->addWidget(deleteButton);
    buttons->addWidget(new KVLabel);
    buttons->addWidget(saveButton);
    buttons->addWidget(loadButton);
    buttons->addWidget(new KVLabel);
    buttons->addWidget(clearButton);
    buttons->addWidget(new KVLabel);
    buttons->addWidget(m_okButton);
    buttons->addWidget(cancelButton);

    // Installing this layout on the dialog gives the widgets in it and in its nested layouts their
    // parent, which then deletes them.
    auto* outer = new QHBoxLayout(this);
    outer->addWidget(m_segmentList);
    outer->addLayout(entries);
    outer->addLayout(buttons);

    // Rows are added before the signals are connected, so filling the list triggers no refresh.
    for (int i = 0; i < segments.size(); ++i)
        m_segmentList->addItem(SegmentText(i + 1));

    connect(m_segmentList, &QListWidget::currentRowChanged, this, &SweepSegmentEditor::updateEntries);
    connect(m_startEdit, &KVFrequencyLineEdit::editUpdated, this, &SweepSegmentEditor::startFreqChanged);
    connect(m_stopEdit, &KVFrequencyLineEdit::editUpdated, this, &SweepSegmentEditor::stopFreqChanged);
    connect(m_pointsEdit, &KVIntLineEdit::valueChanged, this, &SweepSegmentEditor::pointsChanged);
    connect(addButton, &QPushButton::clicked, this, &SweepSegmentEditor::addSegment);
    connect(deleteButton, &QPushButton::clicked, this, &SweepSegmentEditor::deleteSegment);
    connect(saveButton, &QPushButton::clicked, this, &SweepSegmentEditor::saveSegmentTable);
    connect(loadButton, &QPushButton::clicked, this, &SweepSegmentEditor::loadSegmentTable);
    connect(clearButton, &QPushButton::clicked, this, &SweepSegmentEditor::clearSegmentTable);
    connect(m_okButton, &QPushButton::clicked, this, &SweepSegmentEditor::finish);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    // With no segments there is no row to select, so the entries are disabled and the list is
    // still given a width that fits a row.
    if (segments.isEmpty()) {
        SetEntriesEnabled(false);
        FitListToEntries();
    } else {
        m_segmentList->setCurrentRow(0);
        updateEntries();
    }
}

// Guards against both no selection and a row past the end of the vector, so callers may index
// segments with any result that is not -1.
int SweepSegmentEditor::CurrentSegment() const
{
    const int r = m_segmentList->currentRow();
    return (r >= 0 && r < segments.size()) ? r : -1;
}

void SweepSegmentEditor::updateEntries()
{
    // Rebuilds the rows only when the counts differ, which keeps the selection during ordinary
    // edits. After a rebuild no row is current, so the entries end up disabled until one is
    // selected.
    if (m_segmentList->count() != segments.size()) {
        // Clearing moves the current row; that must not start another refresh.
        const QSignalBlocker blocker(m_segmentList);
        m_segmentList->clear();
        for (int k = 0; k < segments.size(); ++k)
            m_segmentList->addItem(QString());
    }

    const QColor plain = Preferences::Get()->GetProgramStyle() == KV_STYLE_LIGHT ? Qt::black : Qt::white;
    bool anyOverlap = false;
    // Compares every segment with the others, and resets text, colour and icon first so that a
    // flag disappears once its overlap has been edited away.
    for (int k = 0; k < segments.size(); ++k) {
        QListWidgetItem* item = m_segmentList->item(k);
        item->setText(SegmentText(k + 1));
        item->setForeground(plain);
        item->setIcon(QIcon());
        for (int j = 0; j < segments.size(); ++j) {
            if (j != k && Overlap(segments.at(k), segments.at(j))) {
                item->setForeground(Qt::red);
                item->setIcon(QIcon(QString::fromLatin1(ERROR_ICON)));
                anyOverlap = true;
                break;
            }
        }
    }
    // Blocking OK here is what keeps finish from having to check for overlaps itself.
    m_okButton->setEnabled(!anyOverlap);
    m_overlapWarning->setVisible(anyOverlap);
    FitListToEntries();

    const int r = CurrentSegment();
    if (r < 0) {
        SetEntriesEnabled(false);
        return;
    }
    SetEntriesEnabled(true);
    const VNASweepSegment& seg = segments.at(r);
    m_segmentNumber->setText(QString::asprintf("%d", r + 1));
    m_startEdit->SetFrequency(seg.StartFreq);
    m_stopEdit->SetFrequency(seg.StopFreq);
    m_pointsEdit->SetInt(seg.Points);
    // The points include both ends, so there is one step fewer than points: 1 to 2 GHz with 11
    // points gives 1 GHz / 10 = 100 MHz. A single point shows 0 and avoids dividing by zero.
    const double step = seg.Points >= 2 ? (seg.StopFreq - seg.StartFreq) / (seg.Points - 1) : 0.0;
    m_stepLabel->setText(Frequency(step).GetFreqString());
}

void SweepSegmentEditor::FitListToEntries()
{
    // The widest row with its icon, or the first row's text while the list is
    // empty; room for a scroll bar so that a long list does not cut it either.
    const int rows = std::max(m_segmentList->sizeHintForColumn(0),
                              m_segmentList->fontMetrics().horizontalAdvance(SegmentText(1)));
    // For example, a 90 pixel row, a 1 pixel frame on both sides and a 15 pixel scroll bar give
    // 107.
    const int width = rows + 2 * m_segmentList->frameWidth() + m_segmentList->verticalScrollBar()->sizeHint().width();
    // A wider minimum grows the dialog instead of eliding the rows.
    if (width > m_segmentList->minimumWidth())
        m_segmentList->setMinimumWidth(width);
}

void SweepSegmentEditor::SetEntriesEnabled(bool on)
{
    if (!on)
        m_segmentNumber->clear();
    m_startEdit->setEnabled(on);
    m_stopEdit->setEnabled(on);
}

void SweepSegmentEditor::startFreqChanged(Frequency f)
{
    const int r = CurrentSegment();
    if (r < 0)
        return;
    VNASweepSegment& seg = segments[r];
    // Keeps the start between the lower limit and the stop: with a stop of 3 GHz, 10 MHz becomes
    // 40 MHz and 5 GHz becomes 3 GHz. The refresh then writes the clamped value back to the field.
    seg.StartFreq = f.GetHz() < kMinFreq ? kMinFreq : std::min(f.GetHz(), seg.StopFreq);
    updateEntries();
}

void SweepSegmentEditor::stopFreqChanged(Frequency f)
{
    const int r = CurrentSegment();
    if (r < 0)
        return;
    VNASweepSegment& seg = segments[r];
    // Mirrors the start rule: with a start of 2 GHz, 1 GHz becomes 2 GHz and 50 GHz becomes 40
    // GHz.
    seg.StopFreq = f.GetHz() < seg.StartFreq ? seg.StartFreq : std::min(f.GetHz(), kMaxFreq);
    updateEntries();
}

void SweepSegmentEditor::pointsChanged(int n)
{
    const int r = CurrentSegment();
    if (r < 0)
        return;
    // Zero and negative counts become 1, so a point count edited here is at least 1.
    segments[r].Points = n <= 0 ? 1 : n;
    updateEntries();
}

void SweepSegmentEditor::addSegment()
{
    // The vector grows before the list does, so that the counts match when selecting the new row
    // triggers updateEntries. In the other order that refresh would rebuild the list and lose the
    // selection.
    segments.append(VNASweepSegment());
    m_segmentList->addItem(SegmentText(m_segmentList->count() + 1));
    m_segmentList->setCurrentRow(m_segmentList->count() - 1);
    updateEntries();
}

void SweepSegmentEditor::deleteSegment()
{
    const int r = CurrentSegment();
    if (r < 0) {
        SetEntriesEnabled(false);
        return;
    }
    {
        // Taking the row out moves the current row while the vector still holds the segment, so
        // the signal is held back until both have shrunk. takeItem hands over ownership, hence the
        // delete.
        const QSignalBlocker blocker(m_segmentList);
        delete m_segmentList->takeItem(r);
    }
    segments.remove(r);
    updateEntries();
}

void SweepSegmentEditor::clearSegmentTable()
{
    segments.clear();
    m_segmentList->clear();
    updateEntries();
}

void SweepSegmentEditor::finish()
{
    SortSegments();
    accept();
}

void SweepSegmentEditor::SortSegments()
{
    // The sort is not stable, so segments with equal start frequencies may change places.
    std::sort(segments.begin(), segments.end(), [](const VNASweepSegment& a, const VNASweepSegment& b) {
        return a.StartFreq < b.StartFreq;
    });
}

void SweepSegmentEditor::saveSegmentTable()
{
    if (segments.isEmpty()) {
        ShowMessageBoxWarning(this, tr("Warning"), tr("No segments configured, cancelling."));
        return;
    }
    // Sorting happens before the file dialog opens, so the new order stays even if the user
    // cancels. The selected row number is kept and may now show a different segment.
    SortSegments();
    updateEntries();

    const QString path =
        GetFileNameSave(this, QString::fromLatin1(SWEEP_SEGMENT_FILE_DLG_TITLE),
                        QString::fromLatin1(SWEEP_SEGMENT_FILE_FILTER), QString::fromLatin1(SWEEP_SEGMENT_SAVE_KEY),
                        QString(), QString());
    if (path.isNull())
        return;
    if (!WriteSegmentTable(path, segments))
        ShowMessageBoxWarning(this, tr("Error"), tr("Unable to save file."));
}

void SweepSegmentEditor::loadSegmentTable()
{
    // Uses the same key as saving, so both dialogs start in the folder last used by either.
    const QString path =
        GetFileNameOpen(this, QString::fromLatin1(SWEEP_SEGMENT_FILE_DLG_TITLE),
                        QString::fromLatin1(SWEEP_SEGMENT_FILE_FILTER), QString::fromLatin1(SWEEP_SEGMENT_SAVE_KEY),
                        QString());
    if (path.isNull())
        return;
    QString error;
    if (!ReadSegmentTable(path, segments, error)) {
        ShowMessageBoxWarning(this, tr("Error"), error);
        return;
    }
    // The rows are refilled first, so that selecting row 0 refreshes against matching counts. An
    // empty table leaves no current row and the entries are disabled.
    FillList();
    m_segmentList->setCurrentRow(0);
    updateEntries();
}

void SweepSegmentEditor::FillList()
{
    // Clearing would otherwise report a row change while the list is only partly rebuilt.
    const QSignalBlocker blocker(m_segmentList);
    m_segmentList->clear();
    for (int i = 0; i < segments.size(); ++i)
        m_segmentList->addItem(SegmentText(i + 1));
}
