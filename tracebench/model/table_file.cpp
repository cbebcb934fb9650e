/*
 * Maps a typed table onto the cells of a KVCsv: three fixed header rows, then the entries. Write
 * fills the cells and then stores them in one call. Read must succeed before the entry and cell
 * methods are used, since they look only at what it loaded and check neither type nor version.
 */
#include "table_file.h"

#include <QCoreApplication>
#include <QLocale>

namespace {

enum HeaderRow : int { RowFileType = 0, RowVersion = 1, RowTitles = 2 };
enum HeaderColumn : int { ColumnName = 0, ColumnValue = 1 };
constexpr int kVersion = 1;

} // namespace

TableFile::TableFile(const QString& path, const char* typeWord) : m_table(path), m_typeWord(typeWord) {}

bool TableFile::Write(const QStringList& titles, const QList<QVariantList>& rows)
{
    // Checked before any cell is set; the last permitted entry lands exactly on row KVCsv::MaxRow.
    if (rows.size() > MaxEntries)
        return false;
    m_table.SetValue(RowFileType, ColumnName, QStringLiteral("FileType"));
    m_table.SetValue(RowFileType, ColumnValue, QString::fromLatin1(m_typeWord));
    m_table.SetValue(RowVersion, ColumnName, QStringLiteral("Version"));
    m_table.SetValue(RowVersion, ColumnValue, kVersion);
    for (int c = 0; c < titles.size(); ++c)
        m_table.SetValue(RowTitles, c, titles.at(c));
    for (int k = 0; k < rows.size(); ++k) {
        const QVariantList& cells = rows.at(k);
        for (int c = 0; c < cells.size(); ++c)
            m_table.SetValue(HeaderRows + k, c, cells.at(c));
    }
    return m_table.Write();
}

TableFile::ReadResult TableFile::Read()
{
    if (!m_table.Read())
        return ReadResult::Unreadable;
    // A missing version cell becomes empty text, which fails to convert and leaves versionOk
    // false.
    bool versionOk = false;
    const int version =
        QLocale::c().toInt(m_table.GetValue(RowVersion, ColumnValue, QVariant()).toString().trimmed(), &versionOk);
    if (m_table.GetValue(RowFileType, ColumnValue, QVariant()).toString() != QLatin1String(m_typeWord) ||
        !versionOk || version != kVersion || m_table.Rows() < HeaderRows + 1)
        return ReadResult::WrongType;
    return ReadResult::Ok;
}

// Five rows give two entries; a table shorter than its header gives 0, not a negative count.
int TableFile::Entries() const { return m_table.Rows() < HeaderRows ? 0 : m_table.Rows() - HeaderRows; }

bool TableFile::CellDouble(int entry, int column, double& value) const
{
    // The C locale keeps the decimal point a dot whatever the system's language.
    return CellNumber(entry, column, value,
                      [](const QString& text, bool* ok) { return QLocale::c().toDouble(text, ok); });
}

bool TableFile::CellInt(int entry, int column, int& value) const
{
    // Text such as "2.5" is not an integer, so it stores 0 and still returns true.
    return CellNumber(entry, column, value,
                      [](const QString& text, bool* ok) { return QLocale::c().toInt(text, ok); });
}

QString TableFile::CellText(int entry, int column, const QString& fallback) const
{
    const QVariant cell = m_table.GetValue(HeaderRows + entry, column, QVariant());
    return cell.isValid() ? cell.toString() : fallback;
}

QString TableFile::ErrorText(ReadResult result, const char* context)
{
    return result == ReadResult::Unreadable ? QCoreApplication::translate(context, "Unable to read file.")
                                            : QCoreApplication::translate(context, "Invalid file type.");
}
