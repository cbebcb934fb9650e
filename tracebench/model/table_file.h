#pragma once
// The small CSV tables the range and segment editors keep: three header rows
// (the file type word, the version 1, the column titles), then one row per
// entry. One place holds what all of them share: the header, the version
// check and how a cell becomes a number.
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "kv_csv.h"

class TableFile {
public:
    static constexpr int HeaderRows = 3;
    // Most entries a table holds; a longer list is refused, not cut short.
    static constexpr int MaxEntries = KVCsv::MaxRow + 1 - HeaderRows;

    enum class ReadResult { Ok, Unreadable, WrongType };

    // typeWord is compared exactly (case and all) when reading.
    TableFile(const QString& path, const char* typeWord);

    // Writes the header with these column titles, then one row per entry,
    // whole or not at all. Numbers go in as QVariant: their text is the
    // C-locale shortest exact form. False when it could not be written or
    // for more than MaxEntries rows (the earlier file stays as it was).
    bool Write(const QStringList& titles, const QList<QVariantList>& rows);

    // Reading: refuses another type word, a version other than 1 and a table
    // without an entry row.
    ReadResult Read();
    int Entries() const;
    // The cell's number (0 when its text is not one); false when the row
    // lacks the cell, leaving value alone.
    bool CellDouble(int entry, int column, double& value) const;
    bool CellInt(int entry, int column, int& value) const;
    // The cell's text, or fallback when the row lacks the cell.
    QString CellText(int entry, int column, const QString& fallback) const;

    // "Unable to read file." or "Invalid file type.", translated in the
    // context of the dialog that shows it.
    static QString ErrorText(ReadResult result, const char* context);

private:
    template <typename T, typename Convert>
    bool CellNumber(int entry, int column, T& value, Convert convert) const
    {
        const QVariant cell = m_table.GetValue(HeaderRows + entry, column, QVariant());
        if (!cell.isValid())
            return false;
        bool ok = false;
        const T n = convert(cell.toString().trimmed(), &ok);
        value = ok ? n : T(0);
        return true;
    }

    KVCsv m_table;
    const char* m_typeWord;
};
