// Limit and ripple tables come from anywhere: any bytes must read without a
// crash in either reader, and a refused file must leave the ranges alone
// with a message.
#include "limit_table.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QTemporaryFile>

namespace {

template <typename Range>
void Check(bool (*read)(const QString&, QVector<Range>&, QString&), const QString& path)
{
    const QVector<Range> before(2);
    QVector<Range> ranges = before;
    QString error;
    if (read(path, ranges, error)) {
        if (ranges.isEmpty())
            std::abort();
    } else if (error.isEmpty() || ranges.size() != before.size()) {
        std::abort();
    }
}

} // namespace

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

    Check(ReadLimitTable, file->fileName());
    Check(ReadRippleLimitTable, file->fileName());
    return 0;
}
