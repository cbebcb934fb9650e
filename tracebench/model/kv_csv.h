#pragma once
// A table file: a grid of variant cells read and written whole as
// comma-separated text, one line a row, without quoting. What the rows mean is
// up to the caller.
#include <QList>
#include <QString>
#include <QVariant>
#include <QVector>

class KVCsv {
public:
    // Highest row and column a table may be written with.
    static constexpr int MaxRow = 16383;
    static constexpr int MaxColumn = 1023;

    explicit KVCsv(const QString& fileName);

    int Rows() const { return m_rows.size(); }
    // The cell, or fallback outside the table or beyond the end of a row.
    QVariant GetValue(int row, int column, const QVariant& fallback) const;
    // Grows the table as needed; ignored outside rows 0..MaxRow, columns 0..MaxColumn.
    void SetValue(int row, int column, const QVariant& value);

    // Replaces the rows by the file's; false (rows kept) when it cannot be read.
    bool Read();
    // Writes the whole file or, on any failure, leaves the old one as it was.
    bool Write();

private:
    QString m_fileName;
    QList<QVector<QVariant>> m_rows;
};
