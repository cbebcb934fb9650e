#pragma once
// The limit-line and ripple-limit table files: the header rows of every
// editor table, then one row per range. The type words are the untranslated
// ones, so a table reads back the same under any language.
#include <QString>
#include <QVector>

#include "vna_meas.h"

extern const char* const LIMIT_LINE_FILE_TYPE_STR;        // "LimitLineRangeTable"
extern const char* const RIPPLE_LIMIT_LINE_FILE_TYPE_STR; // "RippleLimitLineRangeTable"

// Write the list in its order, whole or not at all; false when it could not
// be written (an earlier file stays as it was).
bool WriteLimitTable(const QString& path, const QVector<VNALimitRange>& ranges);
bool WriteRippleLimitTable(const QString& path, const QVector<VNARippleLimitRange>& ranges);

// Replace ranges by the file's rows. A cell a row lacks takes the new row's
// default (type Off, start 0, stop 40 GHz, offsets and ripple 0); a cell that
// is not a number reads 0. On failure: false, error holds the operator's
// message and ranges is unchanged. Each refuses the other's file.
bool ReadLimitTable(const QString& path, QVector<VNALimitRange>& ranges, QString& error);
bool ReadRippleLimitTable(const QString& path, QVector<VNARippleLimitRange>& ranges, QString& error);
