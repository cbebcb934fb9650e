/*
 * Converts a segment list to and from table rows, one segment per row, through a TableFile that
 * handles the header and number parsing. Writing and reading share the type word and the column
 * order start, stop, points, so the two must change together.
 */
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
    QList<QVariantList> rows;
    for (const VNASweepSegment& seg : segments)
        rows.append({seg.StartFreq, seg.StopFreq, seg.Points});
    return TableFile(path, SWEEP_SEGMENT_FILE_TYPE_STR)
        .Write({QStringLiteral("StartFreq"), QStringLiteral("StopFreq"), QStringLiteral("Points")}, rows);
}

bool ReadSegmentTable(const QString& path, QVector<VNASweepSegment>& segments, QString& error)
{
    TableFile table(path, SWEEP_SEGMENT_FILE_TYPE_STR);
    const TableFile::ReadResult result = table.Read();
    if (result != TableFile::ReadResult::Ok) {
        error = TableFile::ErrorText(result, kMessageContext);
        return false;
    }

    // Work on a copy: the cell readers leave a value alone when its cell is missing, so old values
    // survive.
    QVector<VNASweepSegment> read = segments;
    read.resize(table.Entries());
    for (int k = 0; k < read.size(); ++k) {
        VNASweepSegment& seg = read[k];
        table.CellDouble(k, ColumnStart, seg.StartFreq);
        table.CellDouble(k, ColumnStop, seg.StopFreq);
        // The cap applies only to a count just read: 70000 becomes 64001.
        if (table.CellInt(k, ColumnPoints, seg.Points) && seg.Points > SegmentTableMaxPoints)
            seg.Points = SegmentTableMaxPoints;
    }
    segments.swap(read);
    return true;
}
