#pragma once
// Switches what is connected at the emulated instrument's ports, as the
// operator swaps standards. A test program that sets KV7100_EMU_CONNECT (a
// program under test in another process) writes the description file whole
// and renames it into place, so the emulator never reads half a file; an
// in-process test gives the description directly (kvemu_connect).

#include <QFile>
#include <QSaveFile>
#include <QString>

#include <string>

#include "kvemu_client.h"

namespace kvemu {

// Replaces the description file at path by text; false when it could not be
// written.
inline bool WriteConnectionFile(const QString& path, const std::string& text)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(text.data(), qint64(text.size()));
    return file.commit();
}

// The description for every emulated instrument of this process.
inline bool ConnectInProcess(const std::string& text)
{
    return Connect(-1, text) == 0;
}

} // namespace kvemu
