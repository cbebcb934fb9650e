// Feeds arbitrary bytes to the Touchstone reader, as a one-port and as a
// two-port file, with and without the spacing check.
#include <cstddef>
#include <cstdint>

#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QVector>

#include "touchstone.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // One folder serves the whole run; the same two files in it are truncated and rewritten for
    // each input.
    static QTemporaryDir dir;
    if (!dir.isValid())
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    for (const char* name : {"input.s1p", "input.s2p"}) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(bytes);
        // Closing flushes QFile's write buffer; without it the reader could find a file that is
        // still short or empty.
        f.close();
        for (bool allowNonLinear : {false, true}) {
            // Declared inside the loop so that results of an earlier load cannot satisfy the
            // checks below.
            QVector<double> freqs;
            SParameters values;
            bool onePort = false;
            QString error;
            const bool ok = LoadS2PFile(path, allowNonLinear, freqs, values, onePort, error);
            // An accepted file must give one set of parameters per frequency.
            if (ok && (!values.ValidSize() || values.Size() != freqs.size()))
                __builtin_trap();
            // A refusal must say why.
            if (!ok && error.isEmpty())
                __builtin_trap();
        }
    }
    return 0;
}
