// Range tables come from anywhere: any bytes must read without a crash, and a
// refused file must leave the ranges alone with a message.
#include "limit_table.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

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

    const QVector<VNARippleLimitRange> before(2);
    QVector<VNARippleLimitRange> ranges = before;
    QString error;
    if (!ReadRippleLimitTable(file->fileName(), ranges, error)) {
        if (error.isEmpty() || ranges.size() != before.size())
            std::abort();
        return 0;
    }
    if (ranges.isEmpty())
        std::abort();
    return 0;
}
