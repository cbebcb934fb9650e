#include "segment_table.h"

#include <QCoreApplication>
#include <QLocale>
#include <QVariant>

#include "kv_csv.h"

namespace {

const char* const SWEEP_SEGMENT_FILE_TYPE_STR = "SweepSegmentTable";
constexpr int kHeaderRows = 3;

// The messages belong to the editor dialog that shows them.
QString Tr(const char* text)
{
    return QCoreApplication::translate("SweepSegmentEditor", text);
}

// The cell's number, 0 when it is not one; false when the row lacks the cell.
bool CellDouble(const KVCsv& table, int row, int column, double& value)
{
    const QVariant cell = table.GetValue(row, column, QVariant());
    if (!cell.isValid())
        return false;
    bool ok = false;
    const double d = QLocale::c().toDouble(cell.toString().trimmed(), &ok);
    value = ok ? d : 0.0;
    return true;
}

bool CellInt(const KVCsv& table, int row, int column, int& value)
{
    const QVariant cell = table.GetValue(row, column, QVariant());
    if (!cell.isValid())
        return false;
    bool ok = false;
    const int n = QLocale::c().toInt(cell.toString().trimmed(), &ok);
    value = ok ? n : 0;
    return true;
}

} // namespace

bool WriteSegmentTable(const QString& path, const QVector<VNASweepSegment>& segments)
{
    // The table cannot hold more rows; writing a cut list would lose segments.
    if (segments.size() > KVCsv::MaxRow + 1 - kHeaderRows)
        return false;
    KVCsv table(path);
    table.SetValue(0, 0, QStringLiteral("FileType"));
    table.SetValue(0, 1, QString::fromLatin1(SWEEP_SEGMENT_FILE_TYPE_STR));
    table.SetValue(1, 0, QStringLiteral("Version"));
    table.SetValue(1, 1, 1);
    table.SetValue(2, 0, QStringLiteral("StartFreq"));
    table.SetValue(2, 1, QStringLiteral("StopFreq"));
    table.SetValue(2, 2, QStringLiteral("Points"));
    for (int k = 0; k < segments.size(); ++k) {
        const VNASweepSegment& seg = segments.at(k);
        table.SetValue(kHeaderRows + k, 0, seg.StartFreq);
        table.SetValue(kHeaderRows + k, 1, seg.StopFreq);
        table.SetValue(kHeaderRows + k, 2, seg.Points);
    }
    return table.Write();
}

bool ReadSegmentTable(const QString& path, QVector<VNASweepSegment>& segments, QString& error)
{
    KVCsv table(path);
    if (!table.Read()) {
        error = Tr("Unable to read file.");
        return false;
    }
    bool versionOk = false;
    const int version = QLocale::c().toInt(table.GetValue(1, 1, QVariant()).toString().trimmed(), &versionOk);
    if (table.GetValue(0, 1, QVariant()).toString() != QLatin1String(SWEEP_SEGMENT_FILE_TYPE_STR) ||
        !versionOk || version != 1 || table.Rows() < kHeaderRows + 1) {
        error = Tr("Invalid file type.");
        return false;
    }

    QVector<VNASweepSegment> result = segments;
    result.resize(table.Rows() - kHeaderRows);
    for (int r = kHeaderRows; r < table.Rows(); ++r) {
        VNASweepSegment& seg = result[r - kHeaderRows];
        CellDouble(table, r, 0, seg.StartFreq);
        CellDouble(table, r, 1, seg.StopFreq);
        if (CellInt(table, r, 2, seg.Points) && seg.Points > SegmentTableMaxPoints)
            seg.Points = SegmentTableMaxPoints;
    }
    segments.swap(result);
    return true;
}
