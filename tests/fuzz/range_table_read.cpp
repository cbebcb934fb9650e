// Limit and ripple tables come from anywhere: any bytes must read without a
// crash in either reader, and a refused file must leave the ranges alone
// with a message.
#include "limit_table.h"
#include "scratch_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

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
    const QString path = fuzzinput::ScratchFile(data, size);
    Check(ReadLimitTable, path);
    Check(ReadRippleLimitTable, path);
    return 0;
}
