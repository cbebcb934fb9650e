// Feeds arbitrary bytes to the uCal driver's block reader: the text before
// the first line feed as a block header, everything after it as a payload.
#include <cstddef>
#include <cstdint>

#include "maury_ucal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    const int lf = bytes.indexOf('\n');
    qint64 count = 0;
    if (MauryUCalBlock::ParseHeader(bytes.left(lf < 0 ? bytes.size() : lf), count)
        && (count < 1 || count > MauryUCalBlock::MaxPayloadBytes)) {
        __builtin_trap();
    }
    QVector<double> freqs;
    QVector<QVector<std::complex<double>>> params;
    if (MauryUCalBlock::Parse(bytes.mid(lf + 1), freqs, params)) {
        if (freqs.isEmpty() || (params.size() != 2 && params.size() != 4))
            __builtin_trap();
        for (const auto& p : params)
            if (p.size() != freqs.size())
                __builtin_trap();
    }
    return 0;
}
