/*
 * Empties, refills and flushes one open temporary file per call, so a path returned earlier shows
 * the newest input.
 */
#include "scratch_file.h"

#include <cstdlib>

#include <QTemporaryFile>

namespace fuzzinput {

QString ScratchFile(const uint8_t* data, size_t size)
{
    static QTemporaryFile* file = [] {
        auto* f = new QTemporaryFile;
        if (!f->open())
            std::abort();
        return f;
    }();
    // Without the truncation, a shorter input would keep the previous one's tail.
    if (!file->resize(0) || !file->seek(0))
        std::abort();
    if (file->write(reinterpret_cast<const char*>(data), static_cast<qint64>(size)) != static_cast<qint64>(size) ||
        !file->flush())
        std::abort();
    return file->fileName();
}

} // namespace fuzzinput
