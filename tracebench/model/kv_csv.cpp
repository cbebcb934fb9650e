#include "kv_csv.h"

#include <QFile>
#include <QSaveFile>
#include <QTextStream>

KVCsv::KVCsv(const QString& fileName)
    : m_fileName(fileName)
{
}

QVariant KVCsv::GetValue(int row, int column, const QVariant& fallback) const
{
    if (row < 0 || row >= m_rows.size())
        return fallback;
    const QVector<QVariant>& cells = m_rows.at(row);
    if (column < 0 || column >= cells.size())
        return fallback;
    return cells.at(column);
}

void KVCsv::SetValue(int row, int column, const QVariant& value)
{
    if (row < 0 || row > MaxRow || column < 0 || column > MaxColumn)
        return;
    while (m_rows.size() <= row)
        m_rows.append(QVector<QVariant>());
    QVector<QVariant>& cells = m_rows[row];
    if (cells.size() <= column)
        cells.resize(column + 1);
    cells[column] = value;
}

bool KVCsv::Read()
{
    QFile file(m_fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QTextStream in(&file);
    QList<QVector<QVariant>> rows;
    while (!in.atEnd()) {
        const QStringList parts = in.readLine().split(QLatin1Char(','));
        QVector<QVariant> cells;
        cells.reserve(parts.size());
        for (const QString& p : parts)
            cells.append(p);
        rows.append(cells);
    }
    // A file that breaks off with a read error keeps the rows in memory.
    if (in.status() != QTextStream::Ok || file.error() != QFileDevice::NoError)
        return false;
    m_rows.swap(rows);
    return true;
}

bool KVCsv::Write()
{
    QSaveFile file(m_fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QTextStream out(&file);
    for (const QVector<QVariant>& cells : qAsConst(m_rows)) {
        for (int c = 0; c < cells.size(); ++c) {
            if (c > 0)
                out << QLatin1Char(',');
            out << cells.at(c).toString();
        }
        out << QLatin1Char('\n');
    }
    out.flush();
    // Qt 5's commit() does not notice bytes lost in the last flush, so every
    // write is checked here; without a commit the old file stays.
    if (out.status() != QTextStream::Ok || !file.flush() || file.error() != QFileDevice::NoError)
        return false;
    return file.commit();
}
