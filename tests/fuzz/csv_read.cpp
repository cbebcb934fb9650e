// Table files come from anywhere: any bytes must read without a crash, and
// every row must hold at least one cell.
#include "kv_csv.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QFile>
#include <QTemporaryFile>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryFile* file = [] {
        auto* f = new QTemporaryFile;
        if (!f->open())
            std::abort();
        return f;
    }();
    if (!file->resize(0) || !file->seek(0))
        std::abort();
    if (file->write(reinterpret_cast<const char*>(data), static_cast<qint64>(size)) != static_cast<qint64>(size) ||
        !file->flush())
        std::abort();

    KVCsv table(file->fileName());
    table.SetValue(0, 0, 1);
    if (!table.Read())
        std::abort();
    for (int r = 0; r < table.Rows(); ++r) {
        if (!table.GetValue(r, 0, QVariant()).isValid())
            std::abort();
        (void)table.GetValue(r, 1024, 0).toString();
    }
    (void)table.GetValue(-1, 0, 0);
    return 0;
}
