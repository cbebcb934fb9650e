#pragma once
// The segment table file: a small CSV file holding a segment list, three
// header rows and then one row per segment (start Hz, stop Hz, points).
#include <QString>
#include <QVector>

#include "vna_stimulus.h"

// Largest point count a segment read from a file keeps: a crafted table must
// not make the stimulus's frequency list allocate without bound.
constexpr int SegmentTableMaxPoints = 64001;

// Writes the list, in the order given, whole or not at all. False when the
// file could not be written (an earlier file stays as it was).
bool WriteSegmentTable(const QString& path, const QVector<VNASweepSegment>& segments);

// Reads a table into segments: the list takes the file's row count, a cell a
// row lacks keeps the segment's present value (a default segment's for a new
// one), a cell that is not a number reads 0. On failure returns false, error
// holds the operator's message and segments is unchanged.
bool ReadSegmentTable(const QString& path, QVector<VNASweepSegment>& segments, QString& error);
