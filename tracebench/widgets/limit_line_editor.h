#pragma once
// The modal editors of a trace's limit-line and ripple-limit tables. Each
// edits its own copy of the rows (`ranges`, read by the caller after an
// accepted exec()) and saves it to or loads it from a table file. One base
// holds the list, the type and frequency fields, the buttons and the row
// handling; each editor adds its value fields and its file. GUI thread only.
#include <QVector>

#include "frequency.h"
#include "kv_widgets.h"
#include "vna_meas.h"

class KVComboBox;
class KVDoubleUnitLineEdit;
class KVFrequencyLineEdit;
class QFormLayout;
class QListWidget;

extern const char* const LIMIT_LINE_FILE_DLG_TITLE;        // "Limit Line Table"
extern const char* const LIMIT_LINE_FILE_FILTER;           // "CSV (*.csv)"
extern const char* const RIPPLE_LIMIT_LINE_FILE_DLG_TITLE; // "Ripple Limit Line Table"
extern const char* const RIPPLE_LIMIT_LINE_FILE_FILTER;    // "CSV (*.csv)"

class RangeTableEditor : public KVDialog {
    Q_OBJECT
protected:
    struct TypeItem {
        QString text;
        int data;
    };
    struct FileTexts {
        const char* caption;
        const char* filter;
        const char* folderKey;
    };

    RangeTableEditor(const QList<TypeItem>& types, const FileTexts& files, QWidget* parent);

    // The editor's rows, as the base sees them.
    virtual int RangeCount() const = 0;
    virtual void AppendDefaultRange() = 0;
    virtual void RemoveRange(int row) = 0;
    virtual void ClearRanges() = 0;
    virtual int RangeType(int row) const = 0;
    virtual void SetRangeType(int row, int type) = 0;
    virtual double& StartFreq(int row) = 0;
    virtual double& StopFreq(int row) = 0;
    // The value fields an editor adds below the frequencies.
    virtual void ShowValues(int row) = 0;
    virtual void SetValueFieldsEnabled(bool on) = 0;
    virtual bool WriteTable(const QString& path) const = 0;
    virtual bool ReadTable(const QString& path, QString& error) = 0;

    // Call once from the derived constructor, after the value rows are added:
    // fills the list and shows the first row.
    void Start();
    void AddValueRow(const QString& label, QWidget* field);
    // The list's current row when it names a range, otherwise -1.
    int CurrentRange() const;

private slots:
    void updateEntries();
    void typeChanged();
    void startFreqChanged(Frequency f);
    void stopFreqChanged(Frequency f);
    void addRange();
    void deleteRange();
    void saveRangeTable();
    void loadRangeTable();
    void clearRangeTable();

private:
    friend struct RangeTableEditorTestPeer;

    void SetEntriesEnabled(bool on);
    void FillList();

    FileTexts m_files;
    QListWidget* m_rangeList;
    KVLabel* m_rangeNumber;
    KVComboBox* m_typeBox;
    KVFrequencyLineEdit* m_startEdit;
    KVFrequencyLineEdit* m_stopEdit;
    QFormLayout* m_form;
};

// The rows of one table kind kept as the editor's copy.
template <typename Range>
class RangeTableEditorOf : public RangeTableEditor {
public:
    // After an accepted exec(): the edited table.
    QVector<Range> ranges;

protected:
    RangeTableEditorOf(const QVector<Range>& rows, const QList<TypeItem>& types, const FileTexts& files,
                       QWidget* parent)
        : RangeTableEditor(types, files, parent), ranges(rows)
    {
    }

    int RangeCount() const override { return ranges.size(); }
    void AppendDefaultRange() override { ranges.append(Range()); }
    void RemoveRange(int row) override { ranges.remove(row); }
    void ClearRanges() override { ranges.clear(); }
    int RangeType(int row) const override { return ranges.at(row).type; }
    void SetRangeType(int row, int type) override { ranges[row].type = static_cast<decltype(Range::type)>(type); }
    double& StartFreq(int row) override { return ranges[row].startFreq; }
    double& StopFreq(int row) override { return ranges[row].stopFreq; }
};

class LimitLineRangeEditor : public RangeTableEditorOf<VNALimitRange> {
    Q_OBJECT
public:
    // offsetUnit: the unit of the trace's format, shown beside both offsets.
    LimitLineRangeEditor(const QVector<VNALimitRange>& ranges, const QString& offsetUnit, QWidget* parent = nullptr);

private slots:
    void startOffsetChanged(double value);
    void stopOffsetChanged(double value);

private:
    friend struct RangeTableEditorTestPeer;

    void ShowValues(int row) override;
    void SetValueFieldsEnabled(bool on) override;
    bool WriteTable(const QString& path) const override;
    bool ReadTable(const QString& path, QString& error) override;

    KVDoubleUnitLineEdit* m_startOffsetEdit;
    KVDoubleUnitLineEdit* m_stopOffsetEdit;
};

class RippleLimitLineRangeEditor : public RangeTableEditorOf<VNARippleLimitRange> {
    Q_OBJECT
public:
    // rippleUnit: the unit of the trace's format, shown beside the ripple.
    RippleLimitLineRangeEditor(const QVector<VNARippleLimitRange>& ranges, const QString& rippleUnit,
                               QWidget* parent = nullptr);

private slots:
    void maxRippleChanged(double value);

private:
    friend struct RangeTableEditorTestPeer;

    void ShowValues(int row) override;
    void SetValueFieldsEnabled(bool on) override;
    bool WriteTable(const QString& path) const override;
    bool ReadTable(const QString& path, QString& error) override;

    KVDoubleUnitLineEdit* m_maxRippleEdit;
};
