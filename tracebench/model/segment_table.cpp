#include "segment_table.h"

#include "table_file.h"

namespace {

const char* const SWEEP_SEGMENT_FILE_TYPE_STR = "SweepSegmentTable";
// The messages belong to the editor dialog that shows them.
const char* const kMessageContext = "SweepSegmentEditor";

enum SegmentColumn : int { ColumnStart = 0, ColumnStop, ColumnPoints };

} // namespace

bool WriteSegmentTable(const QString& path, const QVector<VNASweepSegment>& segments)
{
    TableFile table(path, SWEEP_SEGMENT_FILE_TYPE_STR);
    table.SetColumnTitles({QStringLiteral("StartFreq"), QStringLiteral("StopFreq"), QStringLiteral("Points")});
    if (segments.size() > TableFile::MaxEntries)
        return false;
    for (int k = 0; k < segments.size(); ++k) {
        const VNASweepSegment& seg = segments.at(k);
        table.SetCell(k, ColumnStart, seg.StartFreq);
        table.SetCell(k, ColumnStop, seg.StopFreq);
        table.SetCell(k, ColumnPoints, seg.Points);
    }
    return table.Write(segments.size());
}

bool ReadSegmentTable(const QString& path, QVector<VNASweepSegment>& segments, QString& error)
{
    TableFile table(path, SWEEP_SEGMENT_FILE_TYPE_STR);
    const TableFile::ReadResult result = table.Read();
    if (result != TableFile::ReadResult::Ok) {
        error = TableFile::ErrorText(result, kMessageContext);
        return false;
    }

    QVector<VNASweepSegment> read = segments;
    read.resize(table.Entries());
    for (int k = 0; k < read.size(); ++k) {
        VNASweepSegment& seg = read[k];
        table.CellDouble(k, ColumnStart, seg.StartFreq);
        table.CellDouble(k, ColumnStop, seg.StopFreq);
        if (table.CellInt(k, ColumnPoints, seg.Points) && seg.Points > SegmentTableMaxPoints)
            seg.Points = SegmentTableMaxPoints;
    }
    segments.swap(read);
    return true;
}
