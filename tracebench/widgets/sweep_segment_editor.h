#pragma once
// The modal editor of a segment list: add, delete and clear segments, edit
// one segment's start, stop and points, see overlapping segments flagged, and
// save the list to or load it from a segment table file. It edits its own
// copy; the caller takes `segments` back after an accepted run.

#include <QVector>

#include "frequency.h"
#include "kv_widgets.h"
#include "vna_stimulus.h"

class KVFrequencyLineEdit;
class KVIntLineEdit;
class QListWidget;

class SweepSegmentEditor : public KVDialog {
    Q_OBJECT
public:
    SweepSegmentEditor(QVector<VNASweepSegment>& segments, QWidget* parent = nullptr);

    // The working list; after acceptance, sorted by start frequency.
    QVector<VNASweepSegment> segments;

private slots:
    void updateEntries();
    void startFreqChanged(Frequency f);
    void stopFreqChanged(Frequency f);
    void pointsChanged(int n);
    void addSegment();
    void deleteSegment();
    void saveSegmentTable();
    void loadSegmentTable();
    void clearSegmentTable();
    void finish();

private:
    friend struct SweepSegmentEditorTestPeer;

    void SetEntriesEnabled(bool on);
    void SortSegments();
    // The current list row when it names a segment, otherwise -1.
    int CurrentSegment() const;
    void FillList();
    // Widens the list to its widest row; it never narrows again.
    void FitListToEntries();

    QListWidget* m_segmentList;
    KVLabel* m_segmentNumber;
    KVFrequencyLineEdit* m_startEdit;
    KVFrequencyLineEdit* m_stopEdit;
    KVIntLineEdit* m_pointsEdit;
    KVLabel* m_stepLabel;
    KVLabel* m_overlapWarning;
    KVPushButton* m_okButton;
};
