/*
 * Turns each limit or ripple-limit range into one row of cells and back, with TableFile doing the
 * file work. The column enums tie the two directions together: a reader picks cells by the
 * positions in which the writer lists them. Both readers go through OpenForReading first, fill a
 * local list row by row, and hand it to the caller only after the last row.
 */
#include "limit_table.h"

#include "table_file.h"

const char* const LIMIT_LINE_FILE_TYPE_STR = "LimitLineRangeTable";
const char* const RIPPLE_LIMIT_LINE_FILE_TYPE_STR = "RippleLimitLineRangeTable";

namespace {

// The messages belong to the range editors that show them.
const char* const kMessageContext = "RangeTableEditor";

// Positions in the row lists built by WriteLimitTable, so both must change together: with
// LimitStop at 2, the stop frequency has to be the third cell written.
enum LimitColumn : int { LimitType = 0, LimitStart, LimitStop, LimitStartOffset, LimitStopOffset };
// The same tie, to the rows of WriteRippleLimitTable.
enum RippleColumn : int { RippleType = 0, RippleStart, RippleStop, RippleMax };

// A row's stop frequency when its cell is missing.
constexpr double kDefaultStop = 40e9;
// A row's type word when its cell is missing: no type word, so Off.
const QString kDefaultType = QStringLiteral("0");

// Opens the table and reports a refusal; true when rows may be read.
bool OpenForReading(TableFile& table, QString& error)
{
    // error is written only on a refusal, so the caller's text stays as it was after a good read.
    const TableFile::ReadResult result = table.Read();
    if (result == TableFile::ReadResult::Ok)
        return true;
    error = TableFile::ErrorText(result, kMessageContext);
    return false;
}

// Both tables read their frequency cells the same way.
void ReadFrequencies(const TableFile& table, int k, int startColumn, int stopColumn, double& start, double& stop)
{
    // The defaults go in first because the results of the CellDouble calls are not looked at: a
    // row that ends after a start of 1e9 keeps a stop of 40e9.
    start = 0.0;
    stop = kDefaultStop;
    table.CellDouble(k, startColumn, start);
    table.CellDouble(k, stopColumn, stop);
}

} // namespace

bool WriteLimitTable(const QString& path, const QVector<VNALimitRange>& ranges)
{
    QList<QVariantList> rows;
    for (const VNALimitRange& r : ranges)
        rows.append({VNALimitTypeToString(r.type), r.startFreq, r.stopFreq, r.startOffset, r.stopOffset});
    return TableFile(path, LIMIT_LINE_FILE_TYPE_STR)
        .Write({QStringLiteral("Type"), QStringLiteral("StartFreq"), QStringLiteral("StopFreq"),
                QStringLiteral("StartOffset"), QStringLiteral("StopOffset")},
               rows);
}

bool WriteRippleLimitTable(const QString& path, const QVector<VNARippleLimitRange>& ranges)
{
    QList<QVariantList> rows;
    for (const VNARippleLimitRange& r : ranges)
        rows.append({VNARippleLimitTypeToString(r.type), r.startFreq, r.stopFreq, r.maxRipple});
    return TableFile(path, RIPPLE_LIMIT_LINE_FILE_TYPE_STR)
        .Write({QStringLiteral("Type"), QStringLiteral("StartFreq"), QStringLiteral("StopFreq"),
                QStringLiteral("MaxRipple")},
               rows);
}

bool ReadLimitTable(const QString& path, QVector<VNALimitRange>& ranges, QString& error)
{
    TableFile table(path, LIMIT_LINE_FILE_TYPE_STR);
    if (!OpenForReading(table, error))
        return false;
    QVector<VNALimitRange> read(table.Entries());
    for (int k = 0; k < read.size(); ++k) {
        VNALimitRange& r = read[k];
        r.type = StringToVNALimitType(table.CellText(k, LimitType, kDefaultType));
        ReadFrequencies(table, k, LimitStart, LimitStop, r.startFreq, r.stopFreq);
        r.startOffset = 0.0;
        r.stopOffset = 0.0;
        table.CellDouble(k, LimitStartOffset, r.startOffset);
        table.CellDouble(k, LimitStopOffset, r.stopOffset);
    }
    ranges.swap(read);
    return true;
}

bool ReadRippleLimitTable(const QString& path, QVector<VNARippleLimitRange>& ranges, QString& error)
{
    TableFile table(path, RIPPLE_LIMIT_LINE_FILE_TYPE_STR);
    if (!OpenForReading(table, error))
        return false;
    QVector<VNARippleLimitRange> read(table.Entries());
    for (int k = 0; k < read.size(); ++k) {
        VNARippleLimitRange& r = read[k];
        r.type = StringToVNARippleLimitType(table.CellText(k, RippleType, kDefaultType));
        ReadFrequencies(table, k, RippleStart, RippleStop, r.startFreq, r.stopFreq);
        // A row with just type, start and stop ends up with a ripple of 0.
        r.maxRipple = 0.0;
        table.CellDouble(k, RippleMax, r.maxRipple);
    }
    ranges.swap(read);
    return true;
}
